// Printed forms of values shared by the commands of ortivex-cli.

#include "cli/value_text.h"

#include <cmath>
#include <cstdio>

namespace {
const char kHex[] = "0123456789abcdef";

std::string printed(const char* format, double value) {
    // NaN prints with its sign on some C libraries ("-nan"); the contract has one form.
    if (std::isnan(value)) return "nan";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}
}  // namespace

std::string quotedText(const char* bytes, size_t count) {
    std::string out = "\"";
    for (size_t i = 0; i < count; ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c >= 0x7F) {
                    out += "\\x";
                    out += kHex[c >> 4];
                    out += kHex[c & 15];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    return out;
}

std::string floatText(float value) { return printed("%.9g", static_cast<double>(value)); }

std::string doubleText(double value) { return printed("%.17g", value); }

std::string memoryText(const uint8_t* bytes, size_t count) {
    std::string out = "@";
    for (size_t i = 0; i < count; ++i) {
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 15];
    }
    out += '@';
    return out;
}

std::string intValueText(int32_t value) { return "int " + std::to_string(value); }

std::string floatValueText(float value) { return "float " + floatText(value); }

std::string stringValueText(const char* bytes, size_t count) {
    return "string " + quotedText(bytes, count);
}

std::string memoryValueText(const uint8_t* bytes, size_t count) {
    return "memory " + memoryText(bytes, count);
}

// Printed forms of values shared by the commands of ortivex-cli.

#include "cli/value_text.h"

#include <cmath>
#include <cstdio>

#include "script/machine/bytecode_image.h"

namespace {
// Turns bytes, floats and integers into the text the tool prints, and explains why a buffer is
// refused as an image. The typed forms put a word such as "int" or "memory" before a plain form;
// the plain forms share one digit table and one number formatter. Nothing is kept between calls.
// The refusal text runs the image check first and only then looks in the raw bytes for signs of
// source or assembly text.
const char kHex[] = "0123456789abcdef";

std::string printed(const char* format, double value) {
    // NaN prints with its sign on some C libraries ("-nan"); the contract has one form.
    if (std::isnan(value)) return "nan";
    // 64 bytes leave ample room: the longest "%.17g" result, such as -1.7976931348623157e+308, has
    // 24 characters.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}
}  // namespace

std::string quotedText(const char* bytes, size_t count) {
    std::string out = "\"";
    for (size_t i = 0; i < count; ++i) {
        // Where char is signed, a byte such as 0xE9 would be negative, pass the c < 0x20 test and
        // index before the digit table; the cast keeps it at 233.
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                // Works byte by byte without decoding UTF-8, so an é stored as C3 A9 prints as
                // \xc3\xa9.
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

std::string floatText(float value) {
    // Nine significant digits are enough to read the same float back; 0.1f prints as 0.100000001.
    return printed("%.9g", static_cast<double>(value));
}

std::string doubleText(double value) {
    return printed("%.17g", value);
}

std::string memoryText(const uint8_t* bytes, size_t count) {
    std::string out = "@";
    for (size_t i = 0; i < count; ++i) {
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 15];
    }
    out += '@';
    return out;
}

std::string intValueText(int32_t value) {
    return "int " + std::to_string(value);
}

std::string floatValueText(float value) {
    return "float " + floatText(value);
}

std::string stringValueText(const char* bytes, size_t count) {
    return "string " + quotedText(bytes, count);
}

std::string memoryValueText(const uint8_t* bytes, size_t count) {
    return "memory " + memoryText(bytes, count);
}

std::string imageRefusalText(const std::string& data) {
    ImageView view;
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
    // Must come before the cast below, which would cut a larger size down to its low 32 bits and
    // check only part of the data.
    if (data.size() > UINT32_MAX) return "larger than 4 GiB";
    if (view.open(bytes, static_cast<uint32_t>(data.size()))) return "";
    std::string reason = imageLoadFailureText(view.failure);
    if (view.failure == ImageTooShort) {
        reason +=
            data.empty() ? " (the file is empty)" : " (" + std::to_string(data.size()) + " bytes)";
    }
    if (view.failure == ImageBadMagic || view.failure == ImageTooShort) {
        // A source or assembly text handed over in place of its image.
        size_t at = data.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
        // Skips blanks so that text with leading empty lines is still recognised. If nothing else
        // follows, at ends at data.size(), where substr gives an empty head instead of throwing.
        while (at < data.size() &&
               (data[at] == ' ' || data[at] == '\t' || data[at] == '\r' || data[at] == '\n')) {
            ++at;
        }
        std::string head = data.substr(at, 5);
        for (char& c : head) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        // The head was upper-cased, so "#name" matches as well; the search for FUNCTION below
        // reads the data as it is and is case-sensitive.
        if (head == "#NAME") {
            reason += "; this is a QuarnScript source: build it first (ortivex-cli build FILE)";
        } else if (head.compare(0, 1, ".") == 0 || head.compare(0, 1, ";") == 0 ||
                   data.find("FUNCTION") != std::string::npos) {
            reason += "; this looks like assembly text: assemble it first (ortivex-cli asm FILE)";
        }
    }
    return reason;
}

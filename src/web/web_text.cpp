// JSON and HTML escaping, numbers, hex, base64 and the dates of the web answers.

#include "web/web_text.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// The length of the valid UTF-8 sequence at s (of at most left bytes), or 0.
size_t utf8Length(const unsigned char* s, size_t left) {
    const unsigned char c = s[0];
    // The leading bits give the length: 110 means two bytes, 1110 three, 11110 four. A
    // continuation byte or any other pattern gives 0. The caller guarantees at least one byte at
    // s.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || n > left) return 0;
    // 0xC0 and 0xC1 could only begin a two-byte form of a character that fits in one byte.
    if (n == 2 && c < 0xC2) return 0;
    for (size_t i = 1; i < n; ++i) {
        if ((s[i] & 0xC0) != 0x80) return 0;
    }
    if (n == 3) {
        // Decoded to refuse overlong forms and surrogates: E0 80 80 gives 0, below 0x800, and ED
        // A0 80 gives 0xD800.
        const unsigned v = (c & 15u) << 12 | (s[1] & 63u) << 6 | (s[2] & 63u);
        if (v < 0x800 || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    }
    if (n == 4) {
        // The last two bytes fill the low 12 bits and can't carry the value across either limit,
        // so they are left out. F4 90 gives 0x110000, which is too large.
        const unsigned v = (c & 7u) << 18 | (s[1] & 63u) << 12;
        if (v < 0x10000 || v > 0x10FFFF) return 0;
    }
    return n;
}

// The text with invalid UTF-8 replaced, so that an answer is always valid JSON and HTML.
std::string validUtf8(const std::string& text) {
    std::string out;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < text.size();) {
        size_t n = utf8Length(s + i, text.size() - i);
        if (n == 0) {
            // One U+FFFD for each bad byte, moving on by a single byte so that a good character
            // right after it survives: C3 41 becomes U+FFFD and "A".
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(text, i, n);
            i += n;
        }
    }
    return out;
}

// Fixed English names in the order of tm_mon and tm_wday, both counted from 0, so the dates don't
// depend on the process's locale.
const char* const monthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const dayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

}  // namespace

std::string jsonQuoted(const std::string& text) {
    std::string out = "\"";
    for (char ch : validUtf8(text)) {
        // Where char is signed, bytes from 0x80 up would be negative and pass the test for control
        // characters below; as unsigned they go through unchanged and UTF-8 stays whole.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                // '<' too, so that JSON placed inside a page's script can never close it.
                if (c < 0x20 || c == '<' || c == '>' || c == '&') {
                    // Six characters and the terminating zero fit in 8; '<' is written with the
                    // digits 003c.
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04x", c);
                    out += escape;
                } else {
                    out += ch;
                }
        }
    }
    return out + "\"";
}

// Each character is replaced once in a single pass, so the '&' of an entity just written is not
// escaped again.
std::string htmlEscaped(const std::string& text) {
    std::string out;
    for (char ch : validUtf8(text)) {
        switch (ch) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default:
                if (static_cast<unsigned char>(ch) < 0x20) {
                    // Control characters, line breaks and tabs among them, become spaces.
                    out += ' ';
                } else {
                    out += ch;
                }
        }
    }
    return out;
}

std::string jsonNumber(double value) {
    // JSON has no way to write NaN or infinity.
    if (!std::isfinite(value)) return "0";
    char text[32];
    // Tries more digits until the text reads back as the same float. 0.1 is done at 6 digits;
    // 16777216 needs 8, because 1.67772e+07 and 1.677722e+07 read back as other floats.
    for (int precision = 6; precision <= 17; ++precision) {
        std::snprintf(text, sizeof text, "%.*g", precision, value);
        if (static_cast<float>(std::strtod(text, nullptr)) == static_cast<float>(value)) break;
    }
    return text;
}

// Zero-padded to eight digits, so texts joined from several values keep a fixed layout.
std::string hexText(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

std::string base64Text(const std::string& bytes) {
    static const char digits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Written as i + 2 < size because size() - 2 would wrap around for inputs shorter than two
    // bytes. Three bytes become four digits: "Man" gives "TWFu".
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t v = static_cast<uint8_t>(bytes[i]) << 16 |
                           static_cast<uint8_t>(bytes[i + 1]) << 8 | static_cast<uint8_t>(bytes[i + 2]);
        out += digits[v >> 18];
        out += digits[(v >> 12) & 63];
        out += digits[(v >> 6) & 63];
        out += digits[v & 63];
    }
    // One byte left gives two digits and two pads, "M" becoming "TQ=="; two bytes left give three
    // digits and one pad, "Ma" becoming "TWE=". Empty input takes neither branch.
    if (i + 1 == bytes.size()) {
        const uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
        out += digits[v >> 18];
        out += digits[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        const uint32_t v = static_cast<uint8_t>(bytes[i]) << 16 | static_cast<uint8_t>(bytes[i + 1]) << 8;
        out += digits[v >> 18];
        out += digits[(v >> 12) & 63];
        out += digits[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::string httpDate(std::time_t when) {
    std::tm t{};
    gmtime_r(&when, &t);
    char text[96];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", dayNames[t.tm_wday],
                  t.tm_mday, monthNames[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min,
                  t.tm_sec);
    return text;
}

bool parseHttpDate(const std::string& text, std::time_t& when) {
    if (text.size() > 40) return false;
    char day[4] = {}, month[4] = {}, zone[4] = {};
    int mday = 0, year = 0, hour = 0, minute = 0, second = 0;
    // The widths of 3 leave room for the zero in the 4-byte arrays, and all eight fields must be
    // read for the text to count as a date.
    if (std::sscanf(text.c_str(), "%3s, %d %3s %d %d:%d:%d %3s", day, &mday, month, &year, &hour,
                    &minute, &second, zone) != 8 ||
        std::strcmp(zone, "GMT") != 0) {
        return false;
    }
    int m = 0;
    while (m < 12 && std::strcmp(month, monthNames[m]) != 0) ++m;
    // A second of 60 is let through for leap seconds. The output stays untouched on every failure.
    if (m == 12 || mday < 1 || mday > 31 || year < 1970 || year > 9999 || hour > 23 ||
        minute > 59 || second > 60 || hour < 0 || minute < 0 || second < 0) {
        return false;
    }
    std::tm t{};
    t.tm_mday = mday;
    t.tm_mon = m;
    t.tm_year = year - 1900;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // timegm reads the fields as UTC; mktime would shift them by the machine's time zone.
    when = timegm(&t);
    return true;
}

std::string isoDate(std::time_t when) {
    std::tm t{};
    gmtime_r(&when, &t);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

#pragma once
// Text helpers of the web pages and the JSON API: JSON and HTML escaping, numbers as JSON
// writes them, hex, base64, HTTP dates. Every text that came from a record goes through one of
// the escapes before it reaches an answer.

#include <cstdint>
#include <ctime>
#include <string>

// A JSON string literal, quotes included. Bytes that are not valid UTF-8 become U+FFFD.
std::string jsonQuoted(const std::string& text);
// Text safe inside HTML element content and double-quoted attribute values.
std::string htmlEscaped(const std::string& text);
// A finite number in the shortest form that reads back the same float; 0 for NaN or infinity.
std::string jsonNumber(double value);
std::string hexText(uint32_t value);
std::string base64Text(const std::string& bytes);
// "Sun, 06 Nov 1994 08:49:37 GMT"; and the reverse (false when the text is not such a date).
std::string httpDate(std::time_t when);
bool parseHttpDate(const std::string& text, std::time_t& when);
// "2024-01-31T12:00:00Z"
std::string isoDate(std::time_t when);

#pragma once
// The printed forms of values in ortivex-cli output: quoted, escaped byte strings, floats as
// C's %.9g of the float widened to double, memory bytes as hex between at-signs. The json
// command prints JSON values with them and the run command prints machine cells.

#include <cstddef>
#include <cstdint>
#include <string>

// The bytes in double quotes: backslash, quote, LF, CR and TAB as \\ \" \n \r \t; every other
// byte below 0x20 or from 0x7F up as \xHH with lowercase hex digits.
std::string quotedText(const char* bytes, size_t count);

// "%.9g" of the float as a double, with every NaN printed as "nan" ("1", "-0", "inf", "nan").
std::string floatText(float value);
// "%.17g" of the double, with every NaN printed as "nan".
std::string doubleText(double value);
// The bytes as lowercase hex pairs between "@" signs; "@@" when empty.
std::string memoryText(const uint8_t* bytes, size_t count);

// The value lines of the contract: "int 42", "float 3.5", "string \"a\\tb\"", "memory @6162@".
std::string intValueText(int32_t value);
std::string floatValueText(float value);
std::string stringValueText(const char* bytes, size_t count);
std::string memoryValueText(const uint8_t* bytes, size_t count);

// Why an image file was refused by the loader's checks, for standard error: the loader's reason
// with the numbers of this file ("shorter than the 84-byte image header (12 bytes)"), and a hint
// when the file is plainly a QuarnScript source or an assembly text instead of an image. Empty
// when the image passes the checks.
std::string imageRefusalText(const std::string& data);

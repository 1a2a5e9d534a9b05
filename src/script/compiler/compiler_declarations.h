#pragma once
// Identifiers and declared types of QuarnScript: the reserved words, the size and the value
// kind of each declared type. The declaration forms themselves (variables, structs,
// functions) and the table lookups are members of ScriptCompiler, in
// compiler_declarations.cpp.

#include <cstdint>

// After upper-casing: a non-empty word of letters, digits, "_" and ":", not starting with a
// digit, and none of the 18 reserved words.
bool isIdentifier(const char* word);
bool isReservedWord(const char* word);
// The declared type that the type word names when it stands alone ("INT" gives TypeInt);
// -1 for a word that is not one of INT, FLOAT, STRING, MEMORY and VOID.
int32_t basicTypeOfWord(const char* word);
// The pointer and array forms of a base type (TypeInt to TypeMemory, or TypeStruct).
int32_t pointerTypeOf(int32_t base);
int32_t arrayTypeOf(int32_t base);

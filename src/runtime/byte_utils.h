#pragma once
// Byte and string utilities on raw memory and zero-terminated byte strings; none allocates.

#include <cstdint>

bool memoryEqual(const void* a, const void* b, int32_t count);
void memoryMove(void* destination, const void* source, int32_t count);
void fillBytes(void* destination, uint8_t byte, int32_t count);
int32_t stringLength(const char* text);
bool stringEqual(const char* a, const char* b);
void stringConcat(char* destination, const char* text);
const char* stringFind(const char* text, const char* pattern);
void stringCut(char* text, int32_t a, int32_t b);
uint32_t packColor(uint8_t a, uint8_t b, uint8_t c, uint8_t d);

#pragma once
// Checksums: the CRC-32 that guards PNG chunks, bytecode images, program records and database
// files, and the plain byte sum with which clients tell whether the server's program table
// changed.

#include <cstdint>

// CRC-32 of the ISO-HDLC family (reflected, polynomial 0xEDB88320, initial and final
// complement); of no bytes, 0.
uint32_t crc32(const void* bytes, uint32_t length);

// Unsigned total of all byte values, wrapping at 2^32.
uint32_t byteSum(const void* bytes, uint32_t length);

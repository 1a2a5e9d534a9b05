#pragma once
// Inflate: the DEFLATE decompressor inside the zlib wrapper, as PNG stores its image data. The
// PNG decoder is its user. Output goes to a ByteBuffer, whose pool also holds the intermediate
// symbols of each compressed block; every check of the stream fails with false.

#include <cstdint>

#include "runtime/byte_buffer.h"

// DEFLATE block types (BTYPE).
enum InflateBlockType : int32_t { BlockStored = 0, BlockFixed = 1, BlockDynamic = 2 };

// Decodes one block whose BFINAL and BTYPE bits have been read: bitPosition is the next bit of
// data (size bytes) and is moved past the block. The block's bytes are appended to output, whose
// earlier bytes are the window that matches refer to. False on any error in the block.
bool inflateBlock(const uint8_t* data, int32_t size, int64_t& bitPosition, int32_t blockType,
                  ByteBuffer& output);

// Decodes the blocks from bitPosition on, in order, up to and including the one with BFINAL set.
bool inflateBlocks(const uint8_t* data, int32_t size, int64_t& bitPosition, ByteBuffer& output);

// Checks the two-byte zlib header: a multiple of 31, method 8, window exponent below 8, no
// preset dictionary.
bool zlibHeaderValid(const uint8_t* data, int32_t size);

// A whole zlib stream: the header check, then the blocks after it. The Adler-32 trailer is not
// checked.
bool inflateZlib(const uint8_t* data, int32_t size, ByteBuffer& output);

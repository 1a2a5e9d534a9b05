// The PNG writer of the pictures: signature, IHDR, one zlib stream of stored blocks, IEND.

#include "web/web_picture.h"

#include "runtime/checksum.h"

namespace {

// Encodes RGBA pixels as a PNG held in a string. picturePng puts a filter byte before each row,
// wraps the rows in uncompressed deflate blocks and lets putChunk frame each part. Numbers go
// through putU32, most significant byte first, as PNG and the zlib checksum require.
void putU32(std::string& out, uint32_t v) {
    out += static_cast<char>(v >> 24);
    out += static_cast<char>(v >> 16);
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v);
}

// The length counts the data alone, but the CRC covers the type as well. type must have four
// characters.
void putChunk(std::string& out, const char* type, const std::string& data) {
    putU32(out, static_cast<uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    putU32(out, crc32(body.data(), static_cast<uint32_t>(body.size())));
}

uint32_t adler32(const std::string& data) {
    uint32_t a = 1, b = 0;
    for (char c : data) {
        a = (a + static_cast<uint8_t>(c)) % 65521u;
        b = (b + a) % 65521u;
    }
    return b << 16 | a;
}

}  // namespace

std::string picturePng(const uint8_t* rgba, uint32_t width, uint32_t height) {
    std::string raw;
    for (uint32_t y = 0; y < height; ++y) {
        raw += '\0';  // filter: none
        raw.append(reinterpret_cast<const char*>(rgba + y * width * 4), width * 4);
    }
    std::string z = "\x78\x01";
    for (size_t at = 0; at < raw.size() || at == 0;) {
        // A stored block's length field has 16 bits, hence the limit. A 48 x 48 picture gives 48 *
        // 193 = 9264 bytes, so one block is enough.
        const size_t n = raw.size() - at < 65535 ? raw.size() - at : 65535;
        const bool last = at + n == raw.size();
        z += static_cast<char>(last ? 1 : 0);
        z += static_cast<char>(n & 0xFF);
        z += static_cast<char>(n >> 8);
        z += static_cast<char>(~n & 0xFF);
        z += static_cast<char>((~n >> 8) & 0xFF);
        z.append(raw, at, n);
        at += n;
        if (last) break;
    }
    putU32(z, adler32(raw));
    std::string header;
    putU32(header, width);
    putU32(header, height);
    header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no filter set
    std::string png = "\x89PNG\r\n\x1a\n";
    putChunk(png, "IHDR", header);
    putChunk(png, "IDAT", z);
    putChunk(png, "IEND", "");
    return png;
}

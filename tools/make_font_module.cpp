// Generates a font module file (assets/gbk_18.qnf by default): one glyph record per printable
// ASCII character 0x21 ... 0x7E in charset 0 (double-byte; ASCII codes are single bytes),
// rasterised anti-aliased with FreeType from DejaVu Sans (Debian package fonts-dejavu-core,
// free licence) at 18 pixels per em. The space needs no record: the game advances it by half
// the widest glyph. Only this generator uses FreeType; the game reads the file with its own
// reader.
//
// Build and run from the tree's root:
//   g++ -O2 -std=c++20 tools/make_font_module.cpp -o /tmp/make_font_module
//       $(pkg-config --cflags --libs freetype2)
//   /tmp/make_font_module [--font FONT.ttf] [--size PIXELS] [-o assets/gbk_18.qnf]
//
// Record layout (little-endian): "QNFM", charset, code, bearing x, bearing y, advance,
// bitmap width, bitmap height, then width x height coverage bytes, rows from the top.

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void putInt(std::vector<uint8_t>& out, int32_t v) {
    auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

}  // namespace

int main(int argc, char** argv) {
    std::string fontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    std::string outPath = "assets/gbk_18.qnf";
    int pixelSize = 18;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--font") == 0 && i + 1 < argc) {
            fontPath = argv[++i];
        } else if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
            pixelSize = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
            outPath = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--font FONT.ttf] [--size PIXELS] [-o OUT]\n", argv[0]);
            return 64;
        }
    }
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) || FT_New_Face(library, fontPath.c_str(), 0, &face) ||
        FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize))) {
        std::fprintf(stderr, "cannot open %s at %d pixels\n", fontPath.c_str(), pixelSize);
        return 2;
    }
    std::vector<uint8_t> out;
    for (int ch = 0x21; ch <= 0x7E; ++ch) {
        if (FT_Load_Char(face, static_cast<FT_ULong>(ch), FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT)) {
            std::fprintf(stderr, "no glyph for 0x%02X\n", ch);
            return 1;
        }
        FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || bitmap.num_grays != 256) {
            std::fprintf(stderr, "unexpected bitmap mode for 0x%02X\n", ch);
            return 1;
        }
        const char magic[4] = {'Q', 'N', 'F', 'M'};
        out.insert(out.end(), magic, magic + 4);
        putInt(out, 0);
        putInt(out, ch);
        putInt(out, slot->bitmap_left);
        putInt(out, slot->bitmap_top);
        putInt(out, static_cast<int32_t>((slot->advance.x + 32) >> 6));
        putInt(out, static_cast<int32_t>(bitmap.width));
        putInt(out, static_cast<int32_t>(bitmap.rows));
        for (unsigned y = 0; y < bitmap.rows; ++y) {
            const unsigned char* line = bitmap.buffer + static_cast<long>(y) * bitmap.pitch;
            out.insert(out.end(), line, line + bitmap.width);
        }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    FILE* file = std::fopen(outPath.c_str(), "wb");
    if (file == nullptr || std::fwrite(out.data(), 1, out.size(), file) != out.size() ||
        std::fclose(file) != 0) {
        std::fprintf(stderr, "cannot write %s\n", outPath.c_str());
        return 2;
    }
    std::printf("%s: %zu bytes, %d glyphs\n", outPath.c_str(), out.size(), 0x7E - 0x21 + 1);
    return 0;
}

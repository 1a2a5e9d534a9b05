// ortivex-make-pictures ASSETS_DIR: draws the game's pictures with the game's own primitives,
// fonts and texture drawing and writes them into ASSETS_DIR: "match.png" (the home picture),
// "gear.png" (the default program picture) and "rank1.png" ... "rank3.png" (the medals). The
// font module is read from ASSETS_DIR/gbk_18.qnf.

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "graphics/draw.h"
#include "graphics/font_module.h"
#include "graphics/text_draw.h"
#include "home_picture.h"
#include "picture_kit.h"
#include "png_writer.h"

namespace {

constexpr int32_t sub = 4;  // supersampling factor of the shapes

// Gear: twelve teeth round a body with a groove and a hub hole, in brushed steel.
Surface drawGear(MemoryPool* pool) {
    const int32_t size = 128 * sub;
    const float c = size / 2.0f;
    Surface big = kit::makeSurface(pool, size, size);
    const Color dark = 0xFF4A5058, light = 0xFFE8ECEF;
    Surface steel = kit::gradient(pool, size, size, light, dark, 0, 0, size, size);

    Surface shape = kit::makeSurface(pool, size, size);
    const int teeth = 12;
    const float rootRadius = 47 * sub, tipRadius = 61 * sub;
    for (int k = 0; k < teeth; ++k) {
        float a = 6.2831853f * k / teeth;
        float baseHalf = 0.15f, tipHalf = 0.095f;  // half widths in radians
        auto at = [&](float r, float angle) {
            return DrawPoint{c + r * std::cos(angle), c + r * std::sin(angle)};
        };
        kit::quad(shape, at(rootRadius - 6 * sub, a - baseHalf), at(tipRadius, a - tipHalf),
                  at(tipRadius, a + tipHalf), at(rootRadius - 6 * sub, a + baseHalf), 0xFFFFFFFF);
    }
    fillCircle(shape, static_cast<int32_t>(c), static_cast<int32_t>(c),
               static_cast<int32_t>(rootRadius), 0xFFFFFFFF);
    // The hub hole goes through: its pixels are cleared.
    const float hole = 15 * sub;
    for (int32_t y = 0; y < size; ++y) {
        for (int32_t x = 0; x < size; ++x) {
            float dx = x + 0.5f - c, dy = y + 0.5f - c;
            if (dx * dx + dy * dy < hole * hole) shape.row(y)[x] = 0;
        }
    }
    // Shadow, steel body, groove ring and highlights.
    kit::drawShape(big, shape, 2 * sub, 3 * sub, 0x50000000);
    drawMasked(big, shape, steel, 0, 0, 0);
    Surface ring = kit::makeSurface(pool, size, size);
    frameRoundedRect(ring, static_cast<int32_t>(c - 34 * sub), static_cast<int32_t>(c - 34 * sub),
                     static_cast<int32_t>(c + 34 * sub), static_cast<int32_t>(c + 34 * sub),
                     34 * sub, 6 * sub, 0xFFFFFFFF);
    kit::drawShape(big, ring, 0, 0, 0x70202428);
    frameRoundedRect(big, static_cast<int32_t>(c - 22 * sub), static_cast<int32_t>(c - 22 * sub),
                     static_cast<int32_t>(c + 22 * sub), static_cast<int32_t>(c + 22 * sub),
                     22 * sub, 3 * sub, 0x60FFFFFF);
    frameRoundedRect(big, static_cast<int32_t>(c - hole - sub),
                     static_cast<int32_t>(c - hole - sub), static_cast<int32_t>(c + hole + sub),
                     static_cast<int32_t>(c + hole + sub), hole + sub, 2.5f * sub, 0xA0202428);
    Surface picture = kit::shrink(pool, big, sub);
    kit::unpremultiply(picture);
    return picture;
}

struct MedalColours {
    Color light, dark, rim, ink;
    Color ribbonA, ribbonB;
};

// A medal of about 38 x 38: a ribbon, a rimmed disc and its place number.
Surface drawMedal(MemoryPool* pool, const FontModule* font, const MedalColours& m,
                  const char* number) {
    const int32_t size = 38 * sub;
    Surface big = kit::makeSurface(pool, size, size);
    const float cx = 19 * sub, cy = 23.5f * sub, r = 13.5f * sub;
    // Ribbon: two bands from the top edge down behind the disc.
    kit::quad(big, {7.0f * sub, 0}, {16.0f * sub, 0}, {22.0f * sub, 14.0f * sub},
              {15.0f * sub, 16.0f * sub}, m.ribbonA);
    kit::quad(big, {22.0f * sub, 0}, {31.0f * sub, 0}, {23.0f * sub, 16.0f * sub},
              {16.0f * sub, 14.0f * sub}, m.ribbonB);
    fillRect(big, 7 * sub, 0, 31 * sub, static_cast<int32_t>(1.5f * sub), 0x60000000);
    // Disc: shadow, rim, face with a gradient, inner line and a shine.
    Surface shape = kit::makeSurface(pool, size, size);
    fillCircle(shape, static_cast<int32_t>(cx), static_cast<int32_t>(cy), static_cast<int32_t>(r),
               0xFFFFFFFF);
    kit::drawShape(big, shape, sub, sub, 0x60000000);
    kit::drawShape(big, shape, 0, 0, m.rim);
    Surface face = kit::makeSurface(pool, size, size);
    fillCircle(face, static_cast<int32_t>(cx), static_cast<int32_t>(cy),
               static_cast<int32_t>(r - 2 * sub), 0xFFFFFFFF);
    Surface shade =
        kit::gradient(pool, size, size, m.light, m.dark, cx - r, cy - r, cx + r, cy + r);
    drawMasked(big, face, shade, 0, 0, 0);
    frameRoundedRect(big, static_cast<int32_t>(cx - r + 3.5f * sub),
                     static_cast<int32_t>(cy - r + 3.5f * sub),
                     static_cast<int32_t>(cx + r - 3.5f * sub),
                     static_cast<int32_t>(cy + r - 3.5f * sub), r - 3.5f * sub, 0.8f * sub, m.rim);
    Surface picture = kit::shrink(pool, big, sub);
    // The number at the picture's own size, so that the font stays crisp.
    drawText(picture, font, 20, 25, alignCentre, number, 0x90FFFFFF);
    drawText(picture, font, 19, 24, alignCentre, number, m.ink);
    kit::unpremultiply(picture);
    return picture;
}

bool readFile(const std::string& path, std::vector<uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool save(const std::string& path, const Surface& s) {
    pngw::Options o;
    o.deflate = pngw::Deflate::Dynamic;
    if (!pngw::writeSurface(path, s, o)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    std::printf("wrote %s (%dx%d)\n", path.c_str(), s.width, s.height);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ortivex-make-pictures ASSETS_DIR\n");
        return 64;
    }
    std::string dir = argv[1];
    kit::Pool pool;
    std::vector<uint8_t> fontData;
    FontModule font;
    font.init(pool.get());
    if (!readFile(dir + "/gbk_18.qnf", fontData) ||
        !font.load(fontData.data(), static_cast<int32_t>(fontData.size()))) {
        std::fprintf(stderr, "cannot load %s/gbk_18.qnf\n", dir.c_str());
        return 2;
    }
    const MedalColours gold{0xFF5CE6FF, 0xFF0B86B8, 0xFF0A6C96, 0xFF13456E, 0xFF3030C8, 0xFFB05020};
    const MedalColours silver{0xFFF4F2F0, 0xFF9A948E, 0xFF6E6A66,
                              0xFF3C3A38, 0xFF3030C8, 0xFFB05020};
    const MedalColours bronze{0xFF8CC4F0, 0xFF2B5A9C, 0xFF1E4478,
                              0xFF102A4A, 0xFF3030C8, 0xFFB05020};
    bool ok = save(dir + "/gear.png", drawGear(pool.get())) &&
              save(dir + "/rank1.png", drawMedal(pool.get(), &font, gold, "1")) &&
              save(dir + "/rank2.png", drawMedal(pool.get(), &font, silver, "2")) &&
              save(dir + "/rank3.png", drawMedal(pool.get(), &font, bronze, "3")) &&
              save(dir + "/match.png", drawHomePicture(pool.get(), &font));
    return ok ? 0 : 1;
}

// The home picture: a night-blue field, a 16 x 16 tile map in perspective painted by two units,
// their bullets, two small QuarnScript programs in the built-in font (home_picture_code.h), and the
// title in geometric capitals built from rectangles, rounded frames and strokes, supersampled and
// shrunk with the game's resample, filled with a gold gradient through a mask.

#include "home_picture.h"

#include <cmath>
#include <cstring>

#include "graphics/draw.h"
#include "graphics/text_draw.h"
#include "home_picture_code.h"
#include "picture_kit.h"

namespace {

constexpr int32_t width = 1200, height = 776;
constexpr int32_t sub = 4;

// Team colours: cyan and orange.
constexpr Color teamA = 0xFFE8C840, teamB = 0xFF2E8CFF;

void drawBackground(Surface& s) {
    const Color top = 0xFF2A1008, bottom = 0xFF401A12;
    for (int32_t y = 0; y < height; ++y) {
        fillRect(s, 0, y, width - 1, y, kit::mix(top, bottom, static_cast<float>(y) / height));
    }
    // Faint stars.
    uint32_t seed = 12345;
    for (int i = 0; i < 140; ++i) {
        seed = seed * 1103515245u + 12345u;
        int32_t x = static_cast<int32_t>(seed >> 16) % width;
        seed = seed * 1103515245u + 12345u;
        int32_t y = static_cast<int32_t>(seed >> 16) % 360;
        uint32_t a = 40 + (seed >> 8) % 120;
        fillCircle(s, x, y, 1, withAlpha(0xFFFFF0E0, a));
    }
}

// Screen position of map point (u, v), 0 ... 16 each, in a perspective looking down the map.
DrawPoint mapPoint(float u, float v) {
    const float nearY = 772, farY = 428;
    const float t = v / 16.0f;  // 0 far edge, 1 near edge
    const float depth = 1.0f / (1.0f + 1.6f * (1.0f - t));
    const float y = farY + (nearY - farY) * (depth - 1.0f / 2.6f) / (1.0f - 1.0f / 2.6f);
    const float halfWidth = 660 * depth;
    return {600 + (u / 16.0f - 0.5f) * 2 * halfWidth, y};
}

void drawMap(MemoryPool* pool, Surface& s) {
    // Tiles painted along each unit's path; the rest dark.
    int owner[16][16] = {};
    auto paint = [&](int team, std::initializer_list<std::pair<int, int>> path) {
        std::pair<int, int> last{-1, -1};
        for (auto p : path) {
            if (last.first >= 0) {
                int u = last.first, v = last.second;
                while (u != p.first || v != p.second) {
                    owner[v][u] = team;
                    u += (p.first > u) - (p.first < u);
                    v += (p.second > v) - (p.second < v);
                }
            }
            owner[p.second][p.first] = team;
            last = p;
        }
    };
    paint(1, {{1, 2}, {6, 2}, {6, 6}, {2, 6}, {2, 11}, {7, 11}, {7, 14}});
    paint(2, {{14, 1}, {14, 5}, {10, 5}, {10, 9}, {13, 9}, {13, 13}, {9, 13}});
    // Supersampled so that the slanted tile edges come out smooth.
    Surface big = kit::makeSurface(pool, width * 2, height * 2);
    for (int v = 0; v < 16; ++v) {
        for (int u = 0; u < 16; ++u) {
            // Opaque here, so that the two triangles of a tile may overlap unseen; the tiles
            // get their transparency when the shrunk map is drawn.
            Color c = owner[v][u] == 1 ? teamA : owner[v][u] == 2 ? teamB : 0xFF8C6A5A;
            const float inset = 0.08f;
            auto p = [&](float a, float b) {
                DrawPoint q = mapPoint(a, b);
                return DrawPoint{q.x * 2, q.y * 2};
            };
            kit::quad(big, p(u + inset, v + inset), p(u + 1 - inset, v + inset),
                      p(u + 1 - inset, v + 1 - inset), p(u + inset, v + 1 - inset), c);
        }
    }
    Surface shrunk = kit::shrink(pool, big, 2);
    kit::unpremultiply(shrunk);
    const ColorTransform translucent{1, 1, 1, 0.78f};
    drawTexture(s, shrunk, 0, 0, 0, &translucent);
    big.free();
    shrunk.free();

    // The two units, their glow and a few bullets in flight.
    auto unit = [&](float u, float v, Color c) {
        DrawPoint p = mapPoint(u, v);
        int32_t x = static_cast<int32_t>(p.x), y = static_cast<int32_t>(p.y);
        int32_t r = static_cast<int32_t>(22 * (p.y - 300) / 500);
        for (int k = 4; k >= 1; --k) fillCircle(s, x, y, r + 5 * k, withAlpha(c, 18));
        fillCircle(s, x, y, r, c);
        fillCircle(s, x - r / 3, y - r / 3, r / 3, 0x90FFFFFF);
    };
    unit(7.5f, 14.5f, teamA);
    unit(9.5f, 13.5f, teamB);
    auto bullet = [&](float u0, float v0, float u1, float v1, Color c) {
        DrawPoint p = mapPoint(u0, v0), q = mapPoint(u1, v1);
        for (int k = 0; k < 3; ++k) {
            drawLine(s, static_cast<int32_t>(p.x), static_cast<int32_t>(p.y) + k,
                     static_cast<int32_t>(q.x), static_cast<int32_t>(q.y) + k, withAlpha(c, 200));
        }
        fillCircle(s, static_cast<int32_t>(q.x), static_cast<int32_t>(q.y) + 1, 4, 0xFFFFFFFF);
    };
    bullet(7.5f, 13.0f, 7.5f, 9.5f, teamA);
    bullet(9.0f, 13.5f, 12.0f, 13.5f, teamB);
    bullet(10.5f, 8.0f, 10.5f, 4.5f, teamB);
}

// Draws one program line by line from (x, y), 19 pixels apart.
void drawCodeLines(Surface& s, int32_t x, int32_t y, const char* code) {
    char line[128];
    for (const char* p = code; *p != 0;) {
        size_t n = 0;
        while (p[n] != 0 && p[n] != '\n') ++n;
        const size_t kept = n < sizeof line - 1 ? n : sizeof line - 1;
        std::memcpy(line, p, kept);
        line[kept] = 0;
        drawText(s, nullptr, x, y, alignTopLeft, line, 0x50FFE0C0);
        y += 19;
        p += n;
        if (*p == '\n') ++p;
    }
}

// The widest line of a program in the built-in font.
int32_t codeWidth(const char* code) {
    int32_t widest = 0, column = 0;
    for (const char* p = code;; ++p) {
        if (*p == '\n' || *p == 0) {
            if (column > widest) widest = column;
            column = 0;
            if (*p == 0) break;
        } else {
            ++column;
        }
    }
    return widest * measureText(nullptr, "M").width;
}

// The two programs, above the title: the left one from the left margin, the right one ending
// at the right margin.
void drawCode(Surface& s) {
    drawCodeLines(s, 40, 36, homePictureLeftCode);
    drawCodeLines(s, 1160 - codeWidth(homePictureRightCode), 36, homePictureRightCode);
}

// The capitals O R T I V E X, drawn white into a mask at sub times the size. Letter height h,
// stroke width w, in picture pixels; returns the drawn width.
int32_t drawTitleMask(Surface& mask, float h, float w) {
    const float s = sub;
    const float gap = 0.26f * h;
    float x = 0.06f * h;
    const Color white = 0xFFFFFFFF;
    auto rect = [&](float x0, float y0, float x1, float y1) {
        fillRect(mask, static_cast<int32_t>(x0 * s), static_cast<int32_t>(y0 * s),
                 static_cast<int32_t>(x1 * s) - 1, static_cast<int32_t>(y1 * s) - 1, white);
    };
    auto ring = [&](float x0, float y0, float x1, float y1, float radius) {
        frameRoundedRect(mask, static_cast<int32_t>(x0 * s), static_cast<int32_t>(y0 * s),
                         static_cast<int32_t>(x1 * s) - 1, static_cast<int32_t>(y1 * s) - 1,
                         radius * s, w * s, white);
    };
    auto line = [&](float x0, float y0, float x1, float y1, float width) {
        // Cut at the letter's top and bottom so that the ends lie flat.
        mask.setClip(0, 0, mask.width - 1, static_cast<int32_t>(h * s) - 1);
        kit::stroke(mask, x0 * s, y0 * s, x1 * s, y1 * s, width * s, white);
        mask.setClip(0, 0, mask.width - 1, mask.height - 1);
    };
    // O
    float o = 0.92f * h;
    ring(x, 0, x + o, h, o / 2);
    x += o + gap;
    // R
    float rw = 0.74f * h, bowl = 0.56f * h;
    rect(x, 0, x + w, h);
    ring(x, 0, x + rw, bowl, bowl / 2);
    rect(x, 0, x + rw / 2, w);
    rect(x, bowl - w, x + rw / 2, bowl);
    line(x + rw * 0.42f, bowl - w / 2, x + rw + 0.02f * h, h + w, w * 1.08f);
    x += rw + gap;
    // T
    float tw = 0.8f * h;
    rect(x, 0, x + tw, w);
    rect(x + tw / 2 - w / 2, 0, x + tw / 2 + w / 2, h);
    x += tw + gap;
    // I
    rect(x, 0, x + w, h);
    x += w + gap;
    // V
    float vw = 0.86f * h;
    line(x + w * 0.55f, -w, x + vw / 2, h + w * 0.3f, w * 1.1f);
    line(x + vw - w * 0.55f, -w, x + vw / 2, h + w * 0.3f, w * 1.1f);
    x += vw + gap;
    // E
    float ew = 0.62f * h;
    rect(x, 0, x + w, h);
    rect(x, 0, x + ew, w);
    rect(x, h / 2 - w / 2, x + ew * 0.86f, h / 2 + w / 2);
    rect(x, h - w, x + ew, h);
    x += ew + gap;
    // X
    float xw = 0.84f * h;
    line(x + w * 0.5f, -w, x + xw - w * 0.5f, h + w, w * 1.1f);
    line(x + xw - w * 0.5f, -w, x + w * 0.5f, h + w, w * 1.1f);
    x += xw + 0.06f * h;
    return static_cast<int32_t>(x);
}

void drawTitle(MemoryPool* pool, Surface& s, const FontModule* font) {
    const float h = 132, w = 25;
    const int32_t margin = 24;
    Surface big = kit::makeSurface(pool, 1000 * sub, static_cast<int32_t>(h + 2 * margin) * sub);
    // Draw with the letters' top at the margin: shift by drawing into a clip-free offset copy.
    Surface letters = kit::makeSurface(pool, 1000 * sub, static_cast<int32_t>(h) * sub);
    int32_t titleWidth = drawTitleMask(letters, h, w);
    big.copyRaw(letters, margin * sub, margin * sub);
    letters.free();
    Surface mask = kit::shrinkMask(pool, big, sub);
    big.free();
    const int32_t left = (width - titleWidth) / 2 - margin;
    const int32_t top = 150 - margin;
    // Glow, drop shadow, gold fill, and a thin light line across the upper half.
    kit::drawGlow(s, mask, left, top, 14, 0x0A40B0FF);
    kit::drawShape(s, mask, left + 5, top + 7, 0x90000000);
    Surface gold = kit::gradient(pool, mask.width, mask.height, 0xFF8CF4FF, 0xFF1070E0, 0,
                                 static_cast<float>(margin), 0, margin + h);
    drawMasked(s, mask, gold, left, top, 0);
    gold.free();
    mask.free();

    // Subtitle and a rule between two diamonds.
    const int32_t y = 150 + static_cast<int32_t>(h) + 44;
    fillRect(s, 600 - 260, y, 600 - 40, y + 1, 0x80A0E0FF);
    fillRect(s, 600 + 40, y, 600 + 260, y + 1, 0x80A0E0FF);
    fillTriangle(s, {600, static_cast<float>(y) - 7}, {607, static_cast<float>(y) + 1},
                 {593, static_cast<float>(y) + 1}, 0xFF60D8FF);
    fillTriangle(s, {593, static_cast<float>(y) + 1}, {607, static_cast<float>(y) + 1},
                 {600, static_cast<float>(y) + 9}, 0xFF60D8FF);
    drawText(s, font, 601, y + 30, alignCentre, "Write a bot in QuarnScript. Paint the map. Win.",
             0x90000000);
    drawText(s, font, 600, y + 29, alignCentre, "Write a bot in QuarnScript. Paint the map. Win.",
             0xFFF0E8E0);
}

}  // namespace

Surface drawHomePicture(MemoryPool* pool, const FontModule* font) {
    Surface s = kit::makeSurface(pool, width, height);
    drawBackground(s);
    drawCode(s);
    drawMap(pool, s);
    // A dark veil behind the title keeps it readable over the stars.
    for (int32_t y = 100; y < 420; ++y) {
        float t = std::fabs((y - 260) / 160.0f);
        fillRect(s, 0, y, width - 1, y,
                 withAlpha(0xFF180804, static_cast<uint32_t>(90 * (1 - t * t))));
    }
    drawTitle(pool, s, font);
    return s;
}

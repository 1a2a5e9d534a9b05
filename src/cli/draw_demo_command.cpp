// ortivex-cli draw-demo OUT.png [--font FILE]: renders the drawing sheet, one 1200 x 800 picture
// that shows every drawing primitive at several sizes and alphas, clipped and unclipped, both
// fonts at all nine alignments and a texture drawn plain, colour transformed, masked, resampled
// and rotated, and writes it as a PNG file.

#include <cmath>
#include <cstdio>
#include <string>

#include "cli/command.h"
#include "cli/font_pool.h"
#include "cli/pool_region.h"
#include "graphics/draw.h"
#include "graphics/font_module.h"
#include "graphics/text_draw.h"
#include "graphics/texture_draw.h"
#include "png_writer.h"

namespace {

// Paints a fixed test picture and saves it. runDrawDemo checks the arguments, opens the font with
// its memory pool, creates the sheet in that pool, has it painted and writes it out. renderSheet
// clears the sheet, then frames one panel after another at fixed pixel positions and passes the
// content area to a routine for one family of primitives. The routines share the surface and its
// clip rectangle, so one that narrows the clip saves it first and puts it back.
constexpr int32_t sheetWidth = 1200, sheetHeight = 800;
constexpr Color background = 0xFF303030, panelColour = 0xFF3A3A3A, borderColour = 0xFF505050;
constexpr Color labelColour = 0xFFC0C0C0, guideColour = 0xFF00FF00;
const Color palette[6] = {0xFF3050F0, 0xFF30C0F0, 0xFF40D060, 0xFFE0C030, 0xFFE05090, 0xFFF0F0F0};
// Runs from opaque to about a quarter, 64 of 255. The loops pair entry i with one shape and entry
// 3 - i with its partner, so strong and faint colours meet.
const uint32_t alphas[4] = {255, 192, 128, 64};

// A panel: its frame, its title in the built-in font; (x, y) is the top-left of its content.
struct Panel {
    int32_t x, y, width, height;
};

Panel panel(Surface& s, int32_t left, int32_t top, int32_t width, int32_t height,
            const char* title) {
    // The far corner is inclusive, hence the - 1: left 10 and width 290 cover the columns 10 to
    // 299.
    fillRoundedRect(s, left, top, left + width - 1, top + height - 1, 6, panelColour);
    frameRoundedRect(s, left, top, left + width - 1, top + height - 1, 6, 1, borderColour);
    drawText(s, nullptr, left + 10, top + 6, alignTopLeft, title, labelColour);
    // The content keeps 10 pixels free at the sides and below, and 28 above for the title. A panel
    // of 290 x 250 leaves 270 x 212.
    return Panel{left + 10, top + 28, width - 20, height - 38};
}

void drawRectangles(Surface& s, Panel p) {
    for (int i = 0; i < 4; ++i) {
        // The sizes are 14, 24, 34 and 44. The second rectangle starts at the middle of the first,
        // so their overlap shows the blending.
        int32_t size = 14 + i * 10, x = p.x + i * 62, y = p.y;
        fillRect(s, x, y, x + size, y + size, withAlpha(palette[i], alphas[i]));
        fillRect(s, x + size / 2, y + size / 2, x + size + 12, y + size + 12,
                 withAlpha(palette[5 - i], alphas[3 - i]));
    }
    for (int b = 1; b <= 4; ++b) {
        int32_t x = p.x + (b - 1) * 66, y = p.y + 84;
        // In whole numbers the thickness comes to 1, 3, 5 and 9 for b from 1 to 4.
        frameRect(s, x, y, x + 52, y + 52, b * b / 2 + 1, withAlpha(palette[b], alphas[b - 1]));
    }
    fillRect(s, p.x, p.y + 150, p.x + p.width, p.y + 158, 0x80FFFFFF);
    // Reaches 8 pixels above and below the translucent bar, so the frame's sides cross it and
    // blend with it.
    frameRect(s, p.x + 40, p.y + 142, p.x + 200, p.y + 166, 3, 0xA03050F0);
}

void drawLines(Surface& s, Panel p) {
    const int32_t cx = p.x + 90, cy = p.y + 95;
    for (int k = 0; k < 32; ++k) {
        // Spreads 32 spokes over a full turn, 11.25 degrees apart, so that steep, flat and
        // diagonal lines run in both directions.
        float a = 6.2831853f * k / 32;
        int32_t r = 80;
        // Rounds to the nearest pixel. A bare cast would cut towards zero and pull the ends in
        // towards the centre.
        drawLine(s, cx, cy, cx + static_cast<int32_t>(std::lround(r * std::cos(a))),
                 cy + static_cast<int32_t>(std::lround(r * std::sin(a))),
                 withAlpha(palette[k % 6], alphas[k % 4]));
    }
    for (int i = 0; i < 8; ++i) {
        int32_t x = p.x + 190 + i * 9;
        drawLine(s, x, p.y, x + 20, p.y + 190, withAlpha(palette[i % 6], alphas[i % 4]));
    }
    // One exactly horizontal and one exactly vertical line from the same corner, beside the
    // slanted ones above.
    drawLine(s, p.x + 180, p.y + 200, p.x + p.width, p.y + 200, 0xFFF0F0F0);
    drawLine(s, p.x + 180, p.y + 200, p.x + 180, p.y + 150, 0xFFF0F0F0);
}

void drawCircles(Surface& s, Panel p) {
    int32_t x = p.x + 4;
    for (int r = 1; r <= 9; r += 2) {
        fillCircle(s, x + r, p.y + 10, r, palette[r % 6]);
        // x is the left edge of the next disc, so it moves on by the diameter and a gap of 8:
        // after radius 1 by 10, after radius 3 by 14.
        x += 2 * r + 8;
    }
    for (int i = 0; i < 4; ++i) {
        // The radii 34, 30, 26 and 22 exceed the half distance of 15 between the centres, so
        // neighbours overlap and their alphas mix.
        fillCircle(s, p.x + 40 + i * 30, p.y + 80, 34 - i * 4,
                   withAlpha(palette[i + 1], alphas[i]));
    }
    // Large discs mostly outside the panel's clip: the scan picks the per-pixel method.
    int32_t clip[4] = {s.clipLeft, s.clipTop, s.clipRight, s.clipBottom};
    s.setClip(p.x, p.y + 130, p.x + p.width, p.y + p.height);
    // The centre lies 60 right of and 40 below the clip's corner, about 72 pixels away. With a
    // radius of 130 a part of the disc still reaches into the panel.
    fillCircle(s, p.x + p.width + 60, p.y + p.height + 40, 130, 0xC040D060);
    fillCircle(s, p.x + 60, p.y + 175, 40, 0x80E05090);
    // Without this the panels drawn later would be cut to this strip.
    s.setClip(clip[0], clip[1], clip[2], clip[3]);
}

void drawRounded(Surface& s, Panel p) {
    const float radii[4] = {0, 4, 10, 20};
    for (int i = 0; i < 4; ++i) {
        int32_t x = p.x + i * 66;
        fillRoundedRect(s, x, p.y, x + 54, p.y + 48, radii[i], withAlpha(palette[i], alphas[i]));
        // The thickness grows by 1.5 from 1 to 5.5, so fractional widths are drawn as well. The
        // first radius is 0, which gives square corners.
        frameRoundedRect(s, x, p.y + 60, x + 54, p.y + 108, radii[i], 1.0f + i * 1.5f,
                         withAlpha(palette[5 - i], alphas[3 - i]));
    }
    for (int i = 0; i < 4; ++i) {
        float x = static_cast<float>(p.x + i * 66);
        float y = static_cast<float>(p.y + 122);
        // The shape changes with i: the apex moves right by 6 and the right corner rises by 15 a
        // step, from 60 below the top to 15.
        fillTriangle(s, {x, y + 60}, {x + 27 + i * 6.0f, y}, {x + 54, y + 60 - i * 15.0f},
                     withAlpha(palette[(i + 2) % 6], alphas[i]));
    }
    fillTriangle(s, {static_cast<float>(p.x + 240), static_cast<float>(p.y + 200)},
                 {static_cast<float>(p.x + 248), static_cast<float>(p.y + 192)},
                 {static_cast<float>(p.x + 256), static_cast<float>(p.y + 200)}, 0xFFF0F0F0);
}

// The same group of shapes unclipped and clipped to a narrower rectangle (outlined in green).
void drawClipGroup(Surface& s, int32_t x, int32_t y) {
    fillRect(s, x, y, x + 100, y + 60, 0xFF3050F0);
    fillCircle(s, x + 100, y + 60, 36, 0xB0E0C030);
    drawLine(s, x - 10, y + 120, x + 120, y - 10, 0xFFF0F0F0);
    fillRoundedRect(s, x + 20, y + 80, x + 110, y + 120, 12, 0xA0E05090);
    drawText(s, nullptr, x + 8, y + 20, alignTopLeft, "CLIPPED?", 0xFFFFFFFF);
}

void drawClipping(Surface& s, Panel p) {
    drawClipGroup(s, p.x + 10, p.y + 30);
    int32_t left = p.x + 160, top = p.y + 50, right = p.x + 250, bottom = p.y + 130;
    // Lies one pixel outside the clip and is drawn before the clip is set; afterwards it would be
    // cut away.
    frameRect(s, left - 1, top - 1, right + 1, bottom + 1, 1, guideColour);
    int32_t clip[4] = {s.clipLeft, s.clipTop, s.clipRight, s.clipBottom};
    s.setClip(left, top, right, bottom);
    // This copy starts 10 pixels left of the clip and 20 above it, and its disc and line run past
    // the far edges, so the shapes are cut on several sides.
    drawClipGroup(s, p.x + 150, p.y + 30);
    s.setClip(clip[0], clip[1], clip[2], clip[3]);
    drawText(s, nullptr, p.x + 10, p.y + p.height, alignBottomLeft, "unclipped    clipped",
             labelColour);
}

// The nine alignment codes, each in its own cell: the anchor (a green cross) at the cell's
// centre and the measured box of the text outlined.
void drawAlignments(Surface& s, Panel p, const FontModule* font) {
    const int32_t cellWidth = p.width / 3, cellHeight = p.height / 3;
    for (int a = 0; a < 9; ++a) {
        // The code gives the column as its remainder by 3 and the row as its quotient: 5 lands in
        // column 2 of row 1.
        int32_t left = p.x + (a % 3) * cellWidth, top = p.y + (a / 3) * cellHeight;
        frameRect(s, left, top, left + cellWidth - 2, top + cellHeight - 2, 1, 0xFF444444);
        int32_t x = left + cellWidth / 2, y = top + cellHeight / 2;
        char text[16];
        std::snprintf(text, sizeof text, "Align %d", a);
        TextSize size = measureText(font, text);
        int32_t boxX = x, boxY = y;
        // Turns the anchor into the top-left corner of the text box. It works on copies, because
        // drawText below needs the anchor itself.
        alignBox(a, size, boxX, boxY);
        frameRect(s, boxX, boxY, boxX + size.width - 1, boxY + size.height - 1, 1, 0x60FFFFFF);
        drawText(s, font, x, y, a, text, font ? 0xFFFFFFFF : 0xFFC0C0C0);
        // The cross comes after the text so that the anchor stays visible on top of it.
        drawLine(s, x - 5, y, x + 5, y, guideColour);
        drawLine(s, x, y - 5, x, y + 5, guideColour);
    }
}

// The demo texture: a gradient tile with a disc, a ring and a letter, translucent at one edge.
Surface makeTexture(MemoryPool* pool) {
    Surface t;
    t.create(pool, 64, 64);
    for (int32_t y = 0; y < 64; ++y) {
        for (int32_t x = 0; x < 64; ++x) {
            // Columns up to 47 are opaque. From 48 on the alpha falls by 12 a column, from 255 to
            // 75 at column 63.
            uint32_t alpha = x < 48 ? 255 : 255 - (x - 48) * 12;
            // The factors keep the channels within 0 to 255: at x = 63 and y = 63 they are 229,
            // 186 and 74.
            t.row(y)[x] = makeColor(40 + x * 3, 60 + y * 2, 200 - x * 2, alpha);
        }
    }
    fillCircle(t, 22, 22, 14, 0xFF30C0F0);
    frameRoundedRect(t, 30, 30, 60, 60, 15, 3, 0xFFF0F0F0);
    drawText(t, nullptr, 45, 45, alignCentre, "T", 0xFF202020);
    frameRect(t, 0, 0, 63, 63, 1, 0xFFFFFFFF);
    return t;
}

void drawTextures(Surface& s, MemoryPool* pool, int32_t top) {
    // One texture serves all three panels of this row, so it is freed at the very end.
    Surface tex = makeTexture(pool);
    Panel p = panel(s, 10, top, 380, 228, "texture: plain, transformed, masked");
    drawTexture(s, tex, p.x, p.y, alignTopLeft, nullptr);
    const ColorTransform transforms[3] = {
        {1.6f, 0.5f, 0.5f, 1}, {0.4f, 1.2f, 0.6f, 1}, {1, 1, 1, 0.4f}};
    for (int i = 0; i < 3; ++i) drawTexture(s, tex, p.x + 90 + i * 90, p.y, 0, &transforms[i]);
    Surface mask;
    mask.create(pool, 64, 64);
    for (int32_t y = 0; y < 64; ++y) {
        for (int32_t x = 0; x < 64; ++x) {
            // 31.5 is the middle of the pixel indexes 0 to 63, which makes the mask symmetric.
            float d = std::sqrt((x - 31.5f) * (x - 31.5f) + (y - 31.5f) * (y - 31.5f));
            // The alpha falls from nearly 255 in the middle to 0 at distance 32; at 16 it is 127.
            // The test comes first because beyond 32 the result would be negative, and converting
            // that to an unsigned number is undefined.
            uint32_t a = d >= 32 ? 0 : static_cast<uint32_t>(255 * (1 - d / 32));
            mask.row(y)[x] = makeColor(255, 255, 255, a);
        }
    }
    drawMasked(s, mask, tex, p.x + 32, p.y + 140, alignCentre);
    drawText(s, nullptr, p.x + 80, p.y + 140, alignMiddleLeft, "masked by a radial alpha",
             labelColour);
    mask.free();
    // The texture cut by a clip rectangle (outlined in green).
    int32_t cutLeft = p.x + 280, cutTop = p.y + 110, cutRight = p.x + 345, cutBottom = p.y + 160;
    frameRect(s, cutLeft - 1, cutTop - 1, cutRight + 1, cutBottom + 1, 1, guideColour);
    int32_t clip[4] = {s.clipLeft, s.clipTop, s.clipRight, s.clipBottom};
    s.setClip(cutLeft, cutTop, cutRight, cutBottom);
    // Placed 20 left of and 15 above the clip. The texture's 64 pixels end at 324, short of the
    // clip's right edge at 345, so the cut shows at the left and the top.
    drawTexture(s, tex, p.x + 260, p.y + 95, alignTopLeft, nullptr);
    s.setClip(clip[0], clip[1], clip[2], clip[3]);

    Panel r = panel(s, 400, top, 390, 228, "resampled: 16, 32, 100x64, 150x150");
    const int32_t sizes[4][2] = {{16, 16}, {32, 32}, {100, 64}, {150, 150}};
    int32_t x = r.x;
    for (int i = 0; i < 4; ++i) {
        Surface out;
        // A size that cannot be resampled is left out and takes no space, since x advances only
        // after a success.
        if (resampleTexture(pool, tex, sizes[i][0], sizes[i][1], out)) {
            // The pictures start at 0, 26, 68 and 178 from the left. The largest sits 40 lower,
            // and its 150 rows then just fill the content height of 190.
            drawTexture(s, out, x, r.y + (i == 3 ? 40 : 0), 0, nullptr);
            x += sizes[i][0] + 10;
            out.free();
        }
    }

    Panel t = panel(s, 800, top, 390, 228, "rotated and scaled");
    const float angles[5] = {0, 30, 45, 90, 160};
    const float scales[5] = {0.75f, 1, 1.25f, 1, 0.6f};
    const ColorTransform tint{1, 0.8f, 0.5f, 0.85f};
    for (int i = 0; i < 5; ++i) {
        // Alternates between two rows. At 45 degrees and scale 1.25 the tile is about 113 pixels
        // wide, more than the 74 between neighbouring centres.
        int32_t cx = t.x + 36 + i * 74, cy = t.y + 50 + (i % 2) * 90;
        drawRotated(s, tex, cx, cy, i == 4 ? &tint : nullptr, scales[i], angles[i]);
        char label[24];
        std::snprintf(label, sizeof label, "%g", static_cast<double>(angles[i]));
        drawText(s, nullptr, cx, cy + 48, alignTopCentre, label, labelColour);
    }
    tex.free();
}

void renderSheet(Surface& s, MemoryPool* pool, const FontModule* font) {
    // The background must come first, because translucent shapes blend with what is already on the
    // sheet.
    s.fillRaw(0, 0, sheetWidth - 1, sheetHeight - 1, background);
    drawText(s, font, 600, 8, alignTopCentre, "Ortivex drawing sheet", 0xFFFFFFFF);
    drawRectangles(s, panel(s, 10, 36, 290, 250, "fillRect, frameRect"));
    drawLines(s, panel(s, 310, 36, 290, 250, "drawLine"));
    drawCircles(s, panel(s, 610, 36, 280, 250, "fillCircle"));
    drawRounded(s, panel(s, 900, 36, 290, 250, "rounded rects, triangles"));
    drawClipping(s, panel(s, 10, 296, 290, 250, "clip rectangle"));
    // A null font selects the built-in one. The same routine runs again with the loaded font, so
    // the two panels can be compared cell by cell.
    drawAlignments(s, panel(s, 310, 296, 380, 250, "built-in font, nine alignments"), nullptr);
    drawAlignments(s, panel(s, 700, 296, 490, 250, "font module, nine alignments"), font);
    drawTextures(s, pool, 556);
}

int runDrawDemo(CliArgs& args) {
    // The default font is the tool's own asset, found beside the executable.
    std::string fontPath;
    // A --font without a value also returns false and takes the default here, but it sets bad, so
    // the next line still ends in the usage error.
    if (!args.option("--font", fontPath)) fontPath = cliAssetPath("assets/gbk_18.qnf");
    if (args.bad || !args.positional(1, 1)) return cliUsageError("draw-demo");
    const std::string& out = args.words[0];
    // Room for the sheet, the font's glyphs and the textures.
    PoolRegion region;
    FontModule font;
    // The exit codes for failures are not zero, so a non-zero result is passed on as it is. 64u <<
    // 20 asks for 64 MiB.
    if (const int failed = openFontPool(fontPath, 64u << 20, region, font)) return failed;
    MemoryPool& pool = region.pool;
    Surface sheet;
    if (!sheet.create(&pool, sheetWidth, sheetHeight)) return ExitUnreadable;
    renderSheet(sheet, &pool, &font);
    if (!pngw::writeSurface(out, sheet)) return cliCannotWrite(out);
    // Printed after the file has been written, so a script can take this line as the sign of
    // success.
    std::printf("ok\n");
    return ExitOk;
}

CliRegistration drawDemo{"draw-demo", "draw-demo OUT.png [--font FILE]",
                         "Renders the drawing sheet of every primitive, font and texture mode.",
                         runDrawDemo,
                         "options:\n"
                         "  --font FILE   the font module for the right-hand panel (default\n"
                         "                assets/gbk_18.qnf beside the executable)\n"
                         "\n"
                         "Writes a 1200 x 800 PNG to OUT.png and prints:\n"
                         "  ok            the sheet was written\n"};

}  // namespace

// Image box: the picture placed at the anchor of its alignment, clipped to the box.

#include "ui/image_box.h"

#include "graphics/texture_draw.h"

namespace {

// Turns the alignment code into an anchor point on the box and passes both on, so the draw call
// can place the picture relative to that point.
void render(Surface& s, UiObject* box, uint32_t) {
    const ImageBoxData* d = static_cast<const ImageBoxData*>(box->data);
    if (!d->picture || d->picture->empty()) return;
    const UiPoint a = box->absolutePosition();
    const int32_t x = static_cast<int32_t>(a.x), y = static_cast<int32_t>(a.y);
    const int32_t w = static_cast<int32_t>(box->width), h = static_cast<int32_t>(box->height);
    const int32_t saved[4] = {s.clipLeft, s.clipTop, s.clipRight, s.clipBottom};
    s.setClip(x, y, x + w - 1, y + h - 1);
    // Codes outside 1 to 8 fall back to 0, the top left corner.
    const int32_t code = d->alignment >= 1 && d->alignment <= 8 ? d->alignment : 0;
    // The codes number a grid of three by three, row by row. Code 5 gives column 2 and row 1: for
    // a box of 100 x 60 at (10, 20) the anchor is (110, 50).
    const int32_t column = code % 3, row = code / 3;
    const int32_t ax = column == 0 ? x : column == 1 ? x + w / 2 : x + w;
    const int32_t ay = row == 0 ? y : row == 1 ? y + h / 2 : y + h;
    // A box of no size draws nothing: its clip rectangle would be turned inside out.
    if (w > 0 && h > 0) {
        if (d->mask && !d->mask->empty()) {
            drawMasked(s, *d->mask, *d->picture, ax, ay, code);
        } else {
            drawTexture(s, *d->picture, ax, ay, code, nullptr);
        }
    }
    // Stands outside the size test because the clip was already replaced above it.
    s.setClip(saved[0], saved[1], saved[2], saved[3]);
}

}  // namespace

// The box keeps only the pointer and has no free callback, so the picture stays the caller's and
// must outlive its use here.
UiObject* createImageBox(MemoryPool* pool, UiObject* parent, const Surface* picture) {
    ImageBoxData initial;
    initial.picture = picture;
    return UiObject::createWith(pool, parent, 0, 0, 0, 128, 128, UiImageBoxKind, nullptr, render,
                                nullptr, &initial, sizeof initial);
}

ImageBoxData* imageBoxData(UiObject* box) {
    return box && box->kind == UiImageBoxKind ? static_cast<ImageBoxData*>(box->data) : nullptr;
}

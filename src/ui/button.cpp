// Push button and bracket button: hover, press and execute, fills, pictures, icons, brackets.

#include "ui/button.h"

#include <cmath>
#include <cstring>
#include <new>

#include "graphics/draw.h"
#include "graphics/text_draw.h"
#include "graphics/texture_draw.h"
#include "ui/canvas.h"

namespace {

// Turns cursor events into a button state and paints from it. The cursor handlers write the state
// and raise CursorOver, CursorLeave and Execute, while renderButton reads it each frame to choose
// the fill. The bracket button keeps a separate hover flag on a wrapper object, and its renderer
// moves an offset towards a target and derives the brackets' opacity from that offset. The text
// copy is allocated before the object exists, so creation has to give it back itself if the object
// cannot be made.
PushButtonData* dataOf(UiObject* o) {
    return static_cast<PushButtonData*>(o->data);
}

// A text block of the text's length plus one, rounded up to a multiple of 8.
char* copyText(MemoryPool* pool, const char* text) {
    const size_t length = std::strlen(text);
    // Keeps the 32-bit size below from wrapping round to a small block.
    if (length > 0x7FFFFFF0u) return nullptr;
    // Five characters give 13 & ~7 = 8 bytes, and eight characters give 16, so the terminator has
    // room.
    const uint32_t size = (static_cast<uint32_t>(length) + 1 + 7) & ~7u;
    char* block = static_cast<char*>(pool->allocate(size));
    if (block) std::memcpy(block, text, length + 1);
    return block;
}

// CursorLeave is raised while the state still holds its old value, and not at all from
// ButtonNormal, so further moves outside stay silent.
void leave(UiObject* o, PushButtonData* d) {
    if (d->state != ButtonNormal) o->raise(UiEvent::of(CursorLeave));
    d->state = ButtonNormal;
}

void onCursorMove(UiObject* o, UiEvent e, void*) {
    PushButtonData* d = dataOf(o);
    if (o->contains(e.x(), e.y())) {
        // A press survives movement inside the button; changing to hover here would make
        // onCursorUp ignore the release.
        if (d->state == ButtonPressed) return;
        if (d->state == ButtonNormal) o->raise(UiEvent::of(CursorOver));
        d->state = ButtonHover;
    } else {
        leave(o, d);
    }
}

void onCursorDown(UiObject* o, UiEvent e, void*) {
    PushButtonData* d = dataOf(o);
    if (o->contains(e.x(), e.y())) {
        d->state = ButtonPressed;
    } else {
        leave(o, d);
    }
}

// A press dragged outside has already been reset by leave, so coming back before the release does
// not raise Execute.
void onCursorUp(UiObject* o, UiEvent e, void*) {
    PushButtonData* d = dataOf(o);
    if (!o->contains(e.x(), e.y()) || d->state != ButtonPressed) return;
    // Set before the raise, so Execute handlers find the button hovered, and the data is not
    // touched after them.
    d->state = ButtonHover;
    o->raise(UiEvent::cursor(Execute, e.x(), e.y()));
}

void renderButton(Surface& s, UiObject* o, uint32_t) {
    PushButtonData* d = dataOf(o);
    // An inactive button drops its hover or pressed look here without raising CursorLeave.
    if (!o->active) d->state = ButtonNormal;
    const UiPoint a = o->absolutePosition();
    const int32_t w = static_cast<int32_t>(o->width), h = static_cast<int32_t>(o->height);
    const int32_t left = static_cast<int32_t>(a.x), top = static_cast<int32_t>(a.y);
    // Edges are inclusive: a button at 10 with width 100 ends at 109.
    const int32_t right = left + w - 1, bottom = top + h - 1;
    const Color stateColor = d->state == ButtonHover     ? d->hoverColor
                             : d->state == ButtonPressed ? d->pressedColor
                                                         : d->normalColor;
    if (d->style == ButtonRectangle) {
        // The normal colour goes under the state colour in every state.
        fillRect(s, left, top, right, bottom, d->normalColor);
        fillRect(s, left, top, right, bottom, stateColor);
    } else if (d->style == ButtonRounded) {
        fillRoundedRect(s, left, top, right, bottom, d->radius, d->normalColor);
        fillRoundedRect(s, left, top, right, bottom, d->radius, stateColor);
    }
    const int32_t cx = left + w / 2, cy = top + h / 2;
    // An empty picture counts as none and lets the icon show.
    if (d->picture && !d->picture->empty()) {
        drawTexture(s, *d->picture, cx - d->picture->width / 2, cy - d->picture->height / 2,
                    alignTopLeft, nullptr);
    } else if (d->icon && d->icon->data) {
        drawIcon(s, *d->icon, cx - d->icon->width / 2, cy - d->icon->height / 2, d->textColor);
    }
    if (d->border) {
        if (d->style == ButtonRectangle) {
            frameRect(s, left, top, right, bottom, 1, d->borderColor);
        } else if (d->style == ButtonRounded) {
            frameRoundedRect(s, left, top, right, bottom, d->radius, 0.6f, d->borderColor);
        }
    }
    if (d->text) {
        drawText(s, d->font, static_cast<int32_t>(o->width * 0.5f + a.x),
                 static_cast<int32_t>(o->height * 0.5f + a.y), alignCentre, d->text, d->textColor);
    }
}

// Only the text belongs to the button; font, picture and icon are left to whoever set them.
void freeButton(UiObject* o) {
    PushButtonData* d = dataOf(o);
    if (d->text) o->pool->free(d->text);
    d->text = nullptr;
}

BracketButtonData* bracketOf(UiObject* o) {
    return static_cast<BracketButtonData*>(o->data);
}

void onBracketMove(UiObject* o, UiEvent e, void*) {
    bracketOf(o)->hover = o->contains(e.x(), e.y()) ? 1 : 0;
}

void renderBracket(Surface& s, UiObject* o, uint32_t elapsed) {
    BracketButtonData* d = bracketOf(o);
    // The inner button is pinned to the wrapper's origin every frame, so move the wrapper, not the
    // button.
    if (d->button) {
        d->button->x = 0;
        d->button->y = 0;
        d->button->z = 0;
    }
    const float target = d->hover ? d->nearOffset : d->farOffset;
    // The glide covers a fraction of the remaining distance, so it is ended by snapping once less
    // than a pixel is left. With 50 ms elapsed the step is 0.25, and an offset of 8 heading for 3
    // becomes 6.75.
    if (std::fabs(d->offset - target) >= 1) {
        // A long frame moves the brackets all the way, never past their target.
        float step = static_cast<float>(elapsed) / 200.0f;
        if (step > 1) step = 1;
        d->offset += step * (target - d->offset);
    } else {
        d->offset = target;
    }
    // Opacity follows the distance from farOffset: at 6.75 between 8 and 3 it is 1.25 / 5 * 255,
    // cut to 63. Equal offsets would divide by zero, so then hover alone switches it.
    const float span = std::fabs(d->farOffset - d->nearOffset);
    float alpha =
        span > 0 ? std::fabs(d->offset - d->farOffset) / span * 255.0f : (d->hover ? 255.0f : 0.0f);
    // An offset nearer than nearOffset overshoots: 1 gives 7 / 5 * 255 = 357.
    if (alpha > 255) alpha = 255;
    d->color = withAlpha(d->color, static_cast<uint32_t>(alpha));
    // The offset and colour are already updated, so the animation carries on while nothing is
    // drawn.
    if (colorAlpha(d->color) == 0) return;

    const UiPoint p = o->absolutePosition();
    const float g = d->offset;
    const int32_t a = static_cast<int32_t>(o->width / 4), b = static_cast<int32_t>(o->height / 4);
    const int32_t t = d->thickness;
    // The extra 1 makes the gaps equal: for x 100, width 80 and offset 3, the outer edges are 96
    // and 183, three pixels clear of 100 and 179.
    const int32_t l = static_cast<int32_t>(p.x - g - 1), tp = static_cast<int32_t>(p.y - g - 1);
    const int32_t r = static_cast<int32_t>(p.x + o->width + g);
    const int32_t bt = static_cast<int32_t>(p.y + o->height + g);
    const Color c = d->color;
    fillRect(s, l, tp, l + a, tp + t, c);
    // Vertical arms start one row past the horizontal bar, so the two fills do not overlap in the
    // corner.
    fillRect(s, l, tp + t + 1, l + t, tp + b, c);
    fillRect(s, l, bt - t, l + a, bt, c);
    fillRect(s, l, bt - b, l + t, bt - t - 1, c);
    fillRect(s, r - a, tp, r, tp + t, c);
    fillRect(s, r - t, tp + t + 1, r, tp + b, c);
    fillRect(s, r - a, bt - t, r, bt, c);
    fillRect(s, r - t, bt - b, r, bt - t - 1, c);
}

}  // namespace

UiObject* createPushButton(MemoryPool* pool, UiObject* parent, int32_t x, int32_t y, int32_t width,
                           int32_t height, const char* text, const FontModule* font) {
    char* copy = nullptr;
    if (text && !(copy = copyText(pool, text))) return nullptr;
    PushButtonData initial;
    initial.text = copy;
    initial.font = font;
    UiObject* o = UiObject::createWith(pool, parent, static_cast<float>(x), static_cast<float>(y),
                                       0, static_cast<float>(width), static_cast<float>(height),
                                       UiPushButtonKind, nullptr, renderButton, freeButton,
                                       &initial, sizeof initial);
    // Without an object there is no freeButton to release the copy, so it is freed here.
    if (!o) {
        if (copy) pool->free(copy);
        return nullptr;
    }
    // Drag shares the move handler, which is how dragging off the button cancels a press.
    if (!o->addHandler(CursorMove, onCursorMove, nullptr) ||
        !o->addHandler(CursorDrag, onCursorMove, nullptr) ||
        !o->addHandler(CursorDown, onCursorDown, nullptr) ||
        !o->addHandler(CursorUp, onCursorUp, nullptr)) {
        UiObject::destroy(o);
        return nullptr;
    }
    return o;
}

PushButtonData* pushButtonData(UiObject* button) {
    // The kind check protects the cast, since the data block of another kind has a different
    // layout.
    return button && button->kind == UiPushButtonKind ? dataOf(button) : nullptr;
}

void setButtonText(UiObject* button, const char* text) {
    PushButtonData* d = pushButtonData(button);
    if (!d || !text) return;
    // Compares with the current text, not the block's size: after shrinking from 10 characters to
    // 3, a text of 5 takes a new block. The memmove allows a text that points into the button's
    // own copy.
    if (d->text && std::strlen(text) <= std::strlen(d->text)) {
        std::memmove(d->text, text, std::strlen(text) + 1);
        return;
    }
    if (d->text) button->pool->free(d->text);
    // If the pool fails, the text becomes null and the button is drawn without one.
    d->text = copyText(button->pool, text);
}

UiObject* createBracketButton(MemoryPool* pool, UiObject* parent, int32_t width, const char* text,
                              const FontModule* font) {
    BracketButtonData initial;
    // Narrow buttons get a smaller travel: width 20 gives 5, while 32 and above give 8.
    initial.farOffset = width <= 32 ? static_cast<float>(width / 4) : 8.0f;
    initial.offset = 0;
    UiObject* o = UiObject::createWith(pool, parent, 0, 0, 0, static_cast<float>(width), 32,
                                       UiBracketButtonKind, nullptr, renderBracket, nullptr,
                                       &initial, sizeof initial);
    if (!o) return nullptr;
    UiObject* button = createPushButton(pool, o, 0, 0, width, 32, text, font);
    if (!button || !o->addHandler(CursorMove, onBracketMove, nullptr)) {
        UiObject::destroy(o);
        return nullptr;
    }
    bracketOf(o)->button = button;
    return o;
}

BracketButtonData* bracketButtonData(UiObject* wrapper) {
    return wrapper && wrapper->kind == UiBracketButtonKind ? bracketOf(wrapper) : nullptr;
}

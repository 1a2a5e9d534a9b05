// Text block, text box and labelled field.

#include "ui/text_widgets.h"

#include <cstring>
#include <new>

#include "graphics/builtin_font.h"
#include "graphics/draw.h"
#include "graphics/text_draw.h"
#include "ui/edit_box.h"

namespace {

// A copy of the text in a block of its length plus two, rounded up to a multiple of 8, the rest
// zero. A two-byte font reads the text in pairs, so it needs a whole zero pair after the text:
// the block always has one.
char* copyText(MemoryPool* pool, const char* text) {
    const size_t length = std::strlen(text);
    if (length > 0x7FFFFFF0u) return nullptr;
    // Adding 9 and clearing the low three bits leaves room for at least two zeros: length 0 or 6
    // gives 8 bytes, length 7 gives 16.
    const uint32_t size = (static_cast<uint32_t>(length) + 9) & ~7u;
    char* block = static_cast<char*>(pool->allocate(size));
    if (!block) return nullptr;
    std::memcpy(block, text, length);
    std::memset(block + length, 0, size - length);
    return block;
}

TextBlockData* blockOf(UiObject* o) {
    return static_cast<TextBlockData*>(o->data);
}

void renderTextBlock(Surface& s, UiObject* o, uint32_t) {
    layoutTextBlock(&s, o);
}

void freeTextBlock(UiObject* o) {
    // The data block goes back to the pool without a destructor running, so the string has to
    // release its own storage here first.
    blockOf(o)->text.free();
}

TextBoxData* boxOf(UiObject* o) {
    return static_cast<TextBoxData*>(o->data);
}

void renderTextBox(Surface& s, UiObject* o, uint32_t) {
    TextBoxData* d = boxOf(o);
    if (!o->visible || !d) return;
    const UiPoint a = o->absolutePosition();
    const int32_t l = static_cast<int32_t>(a.x), t = static_cast<int32_t>(a.y);
    const int32_t w = static_cast<int32_t>(o->width), h = static_cast<int32_t>(o->height);
    fillRect(s, l, t, l + w, t + h - 1, d->background);
    if (d->border) {
        if (d->borderStyle == TextBoxRounded) {
            frameRoundedRect(s, l, t, l + w, t + h - 1, static_cast<float>(h / 2 - 2), 1,
                             d->borderColor);
        } else {
            frameRect(s, l, t, l + w, t + h - 1, 1, d->borderColor);
        }
    }
    if (!d->text) return;
    // The clip rectangle belongs to the surface, so it is saved here and put back after the text;
    // otherwise later objects would be cut to this box.
    const int32_t clip[4] = {s.clipLeft, s.clipTop, s.clipRight, s.clipBottom};
    s.setClip(l, t, l + w - 1, t + h - 1);
    // Alignment codes run row by row through a 3 x 3 grid: 3 gives column 0, row 1, so the anchor
    // is the left edge at half height, and 8 gives the bottom right corner. A code outside 1 to 8
    // anchors at the top left, though drawText still gets it unchanged.
    const int32_t column = d->alignment >= 1 && d->alignment <= 8 ? d->alignment % 3 : 0;
    const int32_t row = d->alignment >= 1 && d->alignment <= 8 ? d->alignment / 3 : 0;
    const int32_t x = column == 0 ? l : column == 1 ? l + w / 2 : l + w;
    const int32_t y = row == 0 ? t : row == 1 ? t + h / 2 : t + h;
    drawText(s, d->font, x, y, d->alignment, d->text, d->textColor);
    s.setClip(clip[0], clip[1], clip[2], clip[3]);
}

void freeTextBox(UiObject* o) {
    TextBoxData* d = boxOf(o);
    if (d->text) o->pool->free(d->text);
    d->text = nullptr;
}

LabelledFieldData* fieldOf(UiObject* o) {
    return static_cast<LabelledFieldData*>(o->data);
}

void renderField(Surface&, UiObject* o, uint32_t) {
    // drawNode renders an object before its children, so the caption and edit box are drawn in the
    // same frame at the places set here.
    layoutLabelledField(o);
}

void onEditChanged(UiObject*, UiEvent, void* user) {
    // The user pointer is the field, so listeners on the field hear of an edit without knowing the
    // edit box. The event carries 0, not the text, which they can read with fieldValue.
    static_cast<UiObject*>(user)->raise(UiEvent::withValue(ValueChanged, 0));
}

}  // namespace

UiObject* createTextBlock(MemoryPool* pool, UiObject* parent, int32_t width,
                          const FontModule* font) {
    if (width <= 0) return nullptr;
    UiObject* o = UiObject::createWith(pool, parent, 0, 0, 0, static_cast<float>(width), 0,
                                       UiTextBlockKind, nullptr, renderTextBlock, freeTextBlock,
                                       nullptr, sizeof(TextBlockData));
    if (!o) return nullptr;
    // createWith only zeroed the block; constructing the record in place sets its default colour
    // and makes the string a real object before init.
    TextBlockData* d = new (o->data) TextBlockData;
    d->font = font;
    if (!d->text.init(pool)) {
        UiObject::destroy(o);
        return nullptr;
    }
    return o;
}

TextBlockData* textBlockData(UiObject* block) {
    return block && block->kind == UiTextBlockKind ? blockOf(block) : nullptr;
}

void setTextBlockText(UiObject* block, const char* text) {
    TextBlockData* d = textBlockData(block);
    if (!d || !text) return;
    d->text.set(text);
    // A null surface measures without drawing, so the new height is ready at once rather than
    // after the next frame.
    layoutTextBlock(nullptr, block);
}

void layoutTextBlock(Surface* surface, UiObject* block) {
    TextBlockData* d = textBlockData(block);
    if (!d) return;
    const UiPoint a = block->absolutePosition();
    const int32_t left = static_cast<int32_t>(a.x), width = static_cast<int32_t>(block->width);
    const FontModule* font = d->font;
    const int32_t step = font ? font->lineHeight + 2 : 17;
    // A line ends once x has passed this point. With no font, left 0 and width 100 the limit is
    // 84, so the last glyph of a line starts at 84 at the latest.
    const int32_t limit = left + width - (font ? 2 * font->maxWidth : 16);
    int32_t x = left + 5, y = static_cast<int32_t>(a.y), lines = 0;
    // How far below its line's top a glyph can reach.
    const int32_t reach = font ? font->ascent + font->lineHeight + 2 : 17;
    if (surface) {
        // A block wholly above or below the clip rectangle draws nothing; its height is the
        // one the layout after its last text change gave.
        const int64_t bottom = static_cast<int64_t>(y) + uiToInt(block->height) + reach;
        if (y > surface->clipBottom || bottom < surface->clipTop) return;
    }
    const char* text = d->text.text();
    const int32_t length = d->text.length;
    for (int32_t i = 0; i < length;) {
        uint32_t code = static_cast<uint8_t>(text[i]);
        int32_t bytes = 1, advance = builtinGlyphWidth;
        const FontGlyph* glyph = nullptr;
        if (font) {
            DecodedCharacter c;
            bytes = font->decodeCharacter(text + i, c);
            // A decoder result of zero or less still advances one byte, or the loop would never
            // end.
            if (bytes <= 0) bytes = 1;
            code = c.code;
            advance = c.advance;
            glyph = c.glyph;
        }
        i += bytes;
        if (code == '\r') continue;
        if (code == '\n') {
            x = left;
            y += step;
            ++lines;
            continue;
        }
        // Lines outside the clip are still walked, since the height depends on all of them; only
        // their drawing is skipped.
        if (surface && y <= surface->clipBottom && y + reach >= surface->clipTop) {
            if (font) {
                if (glyph) drawFontGlyph(*surface, *font, x, y, code, d->textColor);
            } else {
                drawBuiltinGlyph(*surface, x, y, static_cast<uint8_t>(code), d->textColor);
            }
        }
        x += advance;
        // The break comes after whichever character crosses the limit, not at a space, so a word
        // can be split between lines.
        if (x > limit) {
            x = left;
            y += step;
            ++lines;
        }
    }
    // The number of breaks plus one gives the lines: without a font, two short rows split by a
    // newline are 2 * 17 = 34 high, and empty text is 17 high.
    block->height = static_cast<float>((lines + 1) * step);
}

UiObject* createTextBox(MemoryPool* pool, UiObject* parent, const char* text,
                        const FontModule* font, Color textColor) {
    char* copy = nullptr;
    if (text && !(copy = copyText(pool, text))) return nullptr;
    TextBoxData initial;
    initial.textColor = textColor;
    initial.font = font;
    initial.text = copy;
    UiObject* o = UiObject::createWith(pool, parent, 0, 0, 0, 1, 1, UiTextBoxKind, nullptr,
                                       renderTextBox, freeTextBox, &initial, sizeof initial);
    if (!o) {
        // Until createWith succeeds the copy belongs to this function; afterwards freeTextBox
        // releases it.
        if (copy) pool->free(copy);
        return nullptr;
    }
    o->receivesEvents = 0;
    return o;
}

TextBoxData* textBoxData(UiObject* box) {
    return box && box->kind == UiTextBoxKind ? boxOf(box) : nullptr;
}

void setTextBoxText(UiObject* box, const char* text) {
    TextBoxData* d = textBoxData(box);
    if (!d || !text) return;
    // Text no longer than the old one reuses the block. A pointer into the box's own text also
    // comes this way, as it can't be longer, and memmove copes with the overlap; the other path
    // would free it before copying.
    if (d->text && std::strlen(text) <= std::strlen(d->text)) {
        std::memmove(d->text, text, std::strlen(text) + 1);
        return;
    }
    if (d->text) box->pool->free(d->text);
    d->text = copyText(box->pool, text);
}

UiObject* createLabelledField(MemoryPool* pool, UiObject* parent, const char* caption,
                              const FontModule* font) {
    UiObject* o = UiObject::createWith(pool, parent, 0, 0, 0, 328, 24, UiLabelledFieldKind, nullptr,
                                       renderField, nullptr, nullptr, sizeof(LabelledFieldData));
    if (!o) return nullptr;
    LabelledFieldData* d = new (o->data) LabelledFieldData;
    d->caption = createTextBox(pool, o, caption, font, 0xFFC0C0C0);
    d->edit = createEditBox(pool, o, 0, 0, 1, 1, font);
    if (!d->caption || !d->edit || !d->edit->addHandler(ValueChanged, onEditChanged, o)) {
        UiObject::destroy(o);
        return nullptr;
    }
    textBoxData(d->caption)->alignment = 3;
    layoutLabelledField(o);
    return o;
}

LabelledFieldData* labelledFieldData(UiObject* field) {
    return field && field->kind == UiLabelledFieldKind ? fieldOf(field) : nullptr;
}

const char* fieldValue(UiObject* field) {
    LabelledFieldData* d = labelledFieldData(field);
    if (!d) return nullptr;
    if (d->valueSource == 0) {
        const TextBoxData* caption = textBoxData(d->caption);
        return caption && caption->text ? caption->text : "";
    }
    return editText(d->edit);
}

void layoutLabelledField(UiObject* field) {
    LabelledFieldData* d = labelledFieldData(field);
    if (!d) return;
    TextBoxData* caption = textBoxData(d->caption);
    // The caption gets a quarter of the field or its text plus 16, whichever is wider, and the
    // edit box the rest: at 328 wide the quarter is 82, so text measuring 90 takes 106 and leaves
    // 222.
    float captionWidth = static_cast<float>(static_cast<int32_t>(field->width) / 4);
    if (caption && caption->text) {
        const float measured =
            static_cast<float>(measureText(caption->font, caption->text).width + 16);
        if (measured > captionWidth) captionWidth = measured;
    }
    d->caption->x = 0;
    d->caption->y = 0;
    d->caption->width = captionWidth;
    d->caption->height = field->height;
    d->edit->x = captionWidth;
    d->edit->y = 0;
    d->edit->width = field->width - captionWidth;
    d->edit->height = field->height;
    // A value written straight to the edit box's active flag lasts only until the next layout;
    // enabled is the one to change.
    d->edit->active = d->enabled;
}

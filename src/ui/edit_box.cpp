// Edit box: focus, typing with filters and case folding, backspace per charset, the pen walk
// shared by drawing, caret placement and scrolling, and the canvas render.

#include "ui/edit_box.h"

#include <cstring>
#include <new>

#include "graphics/builtin_font.h"
#include "graphics/draw.h"
#include "graphics/text_draw.h"
#include "ui/canvas.h"

namespace {

// Edits a byte string with a caret held as a byte index, and draws it through an off-screen
// canvas. One pen walk gives character positions to the renderer, to caret placement by cursor and
// to scrolling, so the three agree on line breaks and spacing. Key and string events change text
// or caret and then call updateEditScroll, which remembers the pen at the caret so that typing
// need not measure from the start. An edit to the text before that pen must reset penIndex to -1.
EditBoxData* dataOf(UiObject* o) {
    return static_cast<EditBoxData*>(o->data);
}

int32_t lineHeight(const EditBoxData& d) {
    return d.font ? d.font->lineHeight : builtinInkHeight;
}

// One character of the pen walk: where the pen stands before it is laid out.
struct PenStep {
    int32_t index;  // byte index of the character; the text's length for the end position
    // Pen position in canvas pixels, with scrolling subtracted only if the walk was asked for it.
    int32_t x, y;
    uint32_t code;
    // Excludes the box's characterSpacing, which the walk adds itself.
    int32_t advance;
};

// Walks the layout of the text: visit(step) is called before each character and once for the
// end position; it returns false to stop the walk.
// The walk may start at a character boundary `from` whose pen position (unscrolled) is known.
template <class Visit>
void walkLayoutFrom(const EditBoxData& d, int32_t width, bool scrolled, int32_t from,
                    int32_t fromX, int32_t fromY, Visit visit) {
    // Every new line restarts here, so it must carry the same scroll shift as the starting pen.
    const int32_t startX = d.leftMargin - (scrolled ? d.scrollX : 0);
    int32_t x = fromX - (scrolled ? d.scrollX : 0), y = fromY - (scrolled ? d.scrollY : 0);
    const int32_t lineStep = lineHeight(d) + d.lineSpacing;
    const char* text = d.text.text();
    const int32_t length = d.text.length;
    int32_t i = from;
    while (i < length) {
        // Preset for the built-in font, where one byte is one character of fixed width. The
        // unsigned cast keeps bytes from 0x80 up out of the negative range.
        PenStep step{i, x, y, static_cast<uint8_t>(text[i]), builtinGlyphWidth};
        int32_t bytes = 1;
        if (d.font) {
            DecodedCharacter c;
            bytes = d.font->decodeCharacter(text + i, c);
            // A byte that cannot be decoded still counts as one, otherwise the loop would never
            // advance.
            if (bytes <= 0) bytes = 1;
            step.code = c.code;
            step.advance = c.advance;
        }
        // Stopping early also skips the end position.
        if (!visit(step)) return;
        if (step.code == '\n') {
            // A carriage return falls through both branches and takes no room.
            x = startX;
            y += lineStep;
        } else if (step.code != '\r') {
            x += step.advance + d.characterSpacing;
            // Wrapping is tested after the advance, so the character that crosses the margin stays
            // on its line and the next one starts the new line.
            if (d.wrap && x > width - d.rightMargin) {
                x = startX;
                y += lineStep;
            }
        }
        i += bytes;
    }
    // Gives a caret behind the last character a position, also in an empty text.
    visit(PenStep{length, x, y, 0, 0});
}

template <class Visit>
void walkLayout(const EditBoxData& d, int32_t width, bool scrolled, Visit visit) {
    walkLayoutFrom(d, width, scrolled, 0, d.leftMargin, d.topMargin, visit);
}

// Bytes of the character that starts at index (1 past the end is 0).
int32_t characterAt(const EditBoxData& d, int32_t index) {
    if (index >= d.text.length) return 0;
    if (!d.font) return 1;
    DecodedCharacter c;
    const int32_t bytes = d.font->decodeCharacter(d.text.text() + index, c);
    return bytes > 0 ? bytes : 1;
}

// Appending first makes room, then the tail shifts over the appended byte. Putting 'c' at 2 in
// "abd" goes through "abdc" and "abdd" to "abcd". Callers detect a failed append by the unchanged
// length.
void insertByte(DynString& s, int32_t at, char c) {
    if (!s.appendChar(c)) return;
    std::memmove(s.buffer + at + 1, s.buffer + at, static_cast<size_t>(s.length - 1 - at));
    s.buffer[at] = c;
}

void eraseBytes(DynString& s, int32_t first, int32_t count) {
    if (count <= 0 || !s.buffer) return;
    // The extra byte is the terminator: erasing 2 bytes at 1 from "abcd" moves 'd' and the
    // terminator, leaving "ad". The range must lie inside the text.
    std::memmove(s.buffer + first, s.buffer + first + count,
                 static_cast<size_t>(s.length - first - count + 1));
    s.length -= count;
}

// The bytes of the character that ends at the caret (0 when nothing is deleted).
int32_t characterBeforeCaret(const EditBoxData& d) {
    const int32_t caret = d.caret;
    if (caret <= 0) return 0;
    const uint8_t* t = reinterpret_cast<const uint8_t*>(d.text.text());
    if (!d.font) return 1;
    // A second byte may look like a plain character, so the previous boundary is found only by
    // walking from the start. For bytes 41 88 41 and caret 3, the walk stops at 1 and returns 2.
    if (d.font->charset == fontCharsetDoubleByte) {
        int32_t p = 0;
        for (;;) {
            const int32_t bytes = t[p] >= 0x80 ? 2 : 1;
            if (p + bytes >= caret) return caret - p;
            p += bytes;
        }
    }
    if (d.font->charset == fontCharsetUtf8) {
        int32_t k = 0;
        // Steps back over continuation bytes to the lead byte. For 61 C3 A9 and caret 3, A9 is
        // skipped, C3 ends the loop and the result is 2.
        while (k < 6 && caret - k - 1 > 0 && t[caret - k - 1] >= 0x80 && t[caret - k - 1] <= 0xBF) {
            ++k;
        }
        return k + 1 <= caret ? k + 1 : caret;
    }
    return 0;
}

void deleteBeforeCaret(UiObject* o) {
    EditBoxData* d = dataOf(o);
    if (!d->focused) return;
    const int32_t bytes = characterBeforeCaret(*d);
    if (bytes > 0) {
        eraseBytes(d->text, d->caret - bytes, bytes);
        d->caret -= bytes;
    }
    // Raised even when the caret was at the start and nothing went; insertEditText counts on this
    // for its backspaces.
    o->raise(UiEvent::withValue(ValueChanged, 0));
}

void onCursorMove(UiObject* o, UiEvent e, void*) {
    dataOf(o)->cursorAway = o->contains(e.x(), e.y()) ? 0 : 1;
}

void onCursorDown(UiObject* o, UiEvent e, void*) {
    EditBoxData* d = dataOf(o);
    if (!o->contains(e.x(), e.y())) {
        // FocusOut goes out only when focus is really lost, not on every press elsewhere.
        if (d->focused) {
            d->focused = 0;
            uiDispatch(o, UiEvent::of(FocusOut));
        }
        return;
    }
    focusEditBox(o);
    const UiPoint a = o->absolutePosition();
    // The caret routine expects coordinates relative to the box and accounts for scrolling itself.
    placeEditCaret(o, e.x() - a.x, e.y() - a.y);
}

void onKeyDown(UiObject* o, UiEvent e, void*) {
    EditBoxData* d = dataOf(o);
    // Stops the Tab that moved focus here from moving it on if the same event reaches this box
    // too; the next render clears the flag.
    if (e.value() == 9 && d->tabbedIn) return;
    if (d->focused) editBoxKey(o, e.value(), e.modifiers());
}

// The page an edit box belongs to for Tab: its nearest modal ancestor, else the ancestor just
// below the root.
UiObject* tabScope(UiObject* box) {
    UiObject* scope = box;
    while (scope->parent && !scope->modal && scope->parent->parent) scope = scope->parent;
    return scope;
}

bool takesTab(UiObject* o) {
    return o->kind == UiEditBoxKind && o->visible && o->active && o->receivesEvents;
}

// The edit boxes of the scope in tree order (parents before children), with the box's place.
struct TabOrder {
    // Boxes past the 64th take no part in Tab order. If the current box is one of them, its place
    // stays -1 and moveFocus does nothing.
    UiObject* boxes[64];
    int32_t count = 0;
    int32_t at = -1;
    void collect(UiObject* o, UiObject* box) {
        for (UiObject* c = o->firstChild; c; c = c->nextSibling) {
            // Skips the whole subtree, so a visible box inside a hidden parent is not reached.
            if (!c->visible) continue;
            if (takesTab(c) && count < 64) {
                if (c == box) at = count;
                boxes[count++] = c;
            }
            collect(c, box);
        }
    }
};

void moveFocus(UiObject* box, bool backward) {
    TabOrder order;
    order.collect(tabScope(box), box);
    if (order.count < 2 || order.at < 0) return;
    // Going back adds count - 1 instead of subtracting 1, which avoids a negative remainder: from
    // 0 of 3 it gives 2, and forward from 2 gives 0.
    const int32_t next = (order.at + (backward ? order.count - 1 : 1)) % order.count;
    UiObject* target = order.boxes[next];
    // Must be set before the key event can reach the target.
    dataOf(target)->tabbedIn = 1;
    dataOf(box)->focused = 0;
    uiDispatch(box, UiEvent::of(FocusOut));
    focusEditBox(target);
    EditBoxData* t = dataOf(target);
    t->caret = t->text.length;
    updateEditScroll(target);
}

void onStringInput(UiObject* o, UiEvent e, void*) {
    if (dataOf(o)->focused && e.text()) insertEditText(o, e.text());
}

void drawGlyph(Surface& s, const EditBoxData& d, int32_t x, int32_t y, uint32_t code) {
    // The walk visits line breaks too, but they have no glyph.
    if (code == '\n' || code == '\r') return;
    if (d.font) {
        drawFontGlyph(s, *d.font, x, y, code, d.textColor);
    } else {
        drawBuiltinGlyph(s, x, y, static_cast<uint8_t>(code), d.textColor);
    }
}

void renderEditBox(Surface& s, UiObject* o, uint32_t elapsed) {
    EditBoxData* d = dataOf(o);
    d->tabbedIn = 0;
    const int32_t w = static_cast<int32_t>(o->width), h = static_cast<int32_t>(o->height);
    Surface& c = d->canvas;
    // The canvas is kept between frames and made anew only when the box changes size.
    if (c.width != w || c.height != h || c.empty()) {
        c.free();
        if (!c.create(o->pool, w, h)) return;
    }
    const Color border = d->cursorAway ? d->borderColor : d->hoverBorderColor;
    if (d->style == EditRounded) {
        // Clears to alpha 0, so compositing leaves the target untouched outside the rounded
        // corners.
        c.fillRaw(0, 0, w - 1, h - 1, 0);
        fillRoundedRect(c, 0, 0, w - 1, h - 1, static_cast<float>(h / 2), d->background);
        if (d->border) {
            frameRoundedRect(c, 0, 0, w - 1, h - 1, static_cast<float>(h / 2), 1, border);
        }
    } else {
        c.fillRaw(0, 0, w - 1, h - 1, d->background);
        if (d->border) {
            fillRect(c, 0, 0, w - 1, 0, border);
            fillRect(c, 0, h - 1, w - 1, h - 1, border);
            // The sides skip the first and last rows, which the horizontal lines already cover.
            fillRect(c, 0, 1, 0, h - 2, border);
            fillRect(c, w - 1, 1, w - 1, h - 2, border);
        }
    }
    const int32_t caretBottom = d->font ? d->font->lineHeight - 2 : 14;
    walkLayout(*d, w, true, [&](const PenStep& step) {
        if (step.index == d->caret && d->focused) {
            // At most one step of the walk matches the caret, so the timer gains the elapsed time
            // once per frame.
            d->caretTimer += elapsed;
            // The caret is hidden for timer values 0 to 199, shown for 200 to 399, and so on.
            // Setting the timer to 200 therefore starts a visible phase.
            if ((d->caretTimer / 200) % 2 == 1) {
                fillRect(c, step.x, step.y, step.x + 1, step.y + caretBottom, d->textColor);
            }
        }
        // The end position exists for the caret alone and has no character to draw.
        if (step.index < d->text.length) drawGlyph(c, *d, step.x, step.y, step.code);
        return true;
    });
    const UiPoint a = o->absolutePosition();
    compositeCanvas(s, c, static_cast<int32_t>(a.x), static_cast<int32_t>(a.y));
}

void freeEditBox(UiObject* o) {
    EditBoxData* d = dataOf(o);
    d->text.free();
    d->canvas.free();
}

}  // namespace

UiObject* createEditBox(MemoryPool* pool, UiObject* parent, int32_t x, int32_t y, int32_t width,
                        int32_t height, const FontModule* font) {
    UiObject* o =
        UiObject::createWith(pool, parent, static_cast<float>(x), static_cast<float>(y), 0,
                             static_cast<float>(width), static_cast<float>(height), UiEditBoxKind,
                             nullptr, renderEditBox, freeEditBox, nullptr, sizeof(EditBoxData));
    if (!o) return nullptr;
    // The block came without initial data, so its defaults are constructed here before the string
    // is initialised.
    EditBoxData* d = new (o->data) EditBoxData;
    d->font = font;
    if (!d->text.init(pool) || !o->addHandler(CursorMove, onCursorMove, nullptr) ||
        !o->addHandler(CursorDown, onCursorDown, nullptr) ||
        !o->addHandler(StringInput, onStringInput, nullptr) ||
        !o->addHandler(KeyDown, onKeyDown, nullptr)) {
        UiObject::destroy(o);
        return nullptr;
    }
    return o;
}

EditBoxData* editBoxData(UiObject* box) {
    return box && box->kind == UiEditBoxKind ? dataOf(box) : nullptr;
}

const char* editText(UiObject* box) {
    EditBoxData* d = editBoxData(box);
    return d ? d->text.text() : "";
}

// Bypasses the filter, length limit and case folding of typed input and raises no ValueChanged.
void setEditText(UiObject* box, const char* text) {
    EditBoxData* d = editBoxData(box);
    if (!d || !text) return;
    d->text.set(text);
    d->caret = d->text.length;
    // The remembered pen was measured on the replaced text.
    d->penIndex = -1;
    updateEditScroll(box);
}

void insertEditText(UiObject* box, const char* text) {
    EditBoxData* d = editBoxData(box);
    if (!d || !text) return;
    const int32_t n = static_cast<int32_t>(std::strlen(text));
    bool onlyBackspaces = true;
    if (d->caret < 0) d->caret = 0;
    // The caret is a plain field that may lie outside the text by now, and it is used as an index
    // below.
    if (d->caret > d->text.length) d->caret = d->text.length;
    // Typing at the caret leaves the text before it, and so the pen at it, as it was.
    const bool penKnown = d->penIndex == d->caret && d->penWidth == static_cast<int32_t>(box->width);
    // Works byte by byte, so a multi-byte character goes in as successive single insertions.
    for (int32_t i = 0; i < n; ++i) {
        if (d->caret < 0) d->caret = 0;
        if (d->caret > d->text.length) d->caret = d->text.length;
        char b = text[i];
        if (b == KeyBackspace) {
            deleteBeforeCaret(box);
            // Text before the pen may have gone, so the next measurement starts from the
            // beginning.
            d->penIndex = -1;
            continue;
        }
        onlyBackspaces = false;
        if (!d->multiLine && (b == '\r' || b == '\n') && i == n - 1) return;
        // An empty list admits everything. The test precedes case folding, so under EditUpperCase
        // an 'a' must itself be listed to end up as 'A'.
        if (d->allowed[0] && !std::memchr(d->allowed, b, std::strlen(d->allowed))) continue;
        // The limit counts bytes, not characters, and values below 1 mean no limit.
        if (d->maxLength >= 1 && d->text.length >= d->maxLength) continue;
        // The pen walk breaks lines only at '\n'.
        if (b == '\r') b = '\n';
        if (d->caseMode == EditLowerCase && b >= 'A' && b <= 'Z') b = static_cast<char>(b + 32);
        if (d->caseMode == EditUpperCase && b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
        const int32_t before = d->text.length;
        insertByte(d->text, d->caret, b);
        // The caret moves only if the byte really went in.
        if (d->text.length > before) ++d->caret;
    }
    // A kept pen stands before the new bytes, so one letter typed at byte 500 is measured from 500
    // instead of 0.
    if (!penKnown || d->penIndex < 0) d->penIndex = -1;
    updateEditScroll(box);
    // A backspace raised its own ValueChanged already.
    if (!onlyBackspaces) box->raise(UiEvent::withValue(ValueChanged, 0));
}

void focusEditBox(UiObject* box) {
    EditBoxData* d = editBoxData(box);
    // Focusing twice raises FocusIn once. Other boxes keep their focus here; they lose it through
    // a press outside them or moveFocus.
    if (!d || d->focused) return;
    d->focused = 1;
    uiDispatch(box, UiEvent::withValue(FocusIn, 1));
}

void placeEditCaret(UiObject* box, float px, float py) {
    EditBoxData* d = editBoxData(box);
    if (!d) return;
    const int32_t half = d->characterSpacing / 2, lineHalf = d->lineSpacing / 2;
    const int32_t h = lineHeight(*d);
    // A point beyond every character puts the caret at the end.
    int32_t found = d->text.length;
    walkLayout(*d, static_cast<int32_t>(box->width), true, [&](const PenStep& step) {
        if (step.index >= d->text.length) return false;
        const int32_t centre = d->font ? step.advance / 2 : builtinGlyphWidth / 2;
        // Takes the first character whose middle is not left of the point and whose line does not
        // end above it. Without spacing, characters 10 wide at 3 and 13 have middles 8 and 18, so
        // a press at 10 puts the caret before the second.
        if (static_cast<float>(step.x + half + centre) >= px &&
            static_cast<float>(step.y + lineHalf + h) >= py) {
            found = step.index;
            return false;
        }
        return true;
    });
    // The scroll is left alone, so the view does not shift under the cursor.
    d->caret = found;
}

void updateEditScroll(UiObject* box) {
    EditBoxData* d = editBoxData(box);
    if (!d) return;
    if (d->caret < 0) d->caret = 0;
    if (d->caret > d->text.length) d->caret = d->text.length;
    int32_t cx = 0, cy = 0;
    const int32_t width = static_cast<int32_t>(box->width);
    // From the last measured pen when it stands at or before the caret, else from the start.
    const bool resume = d->penIndex >= 0 && d->penIndex <= d->caret && d->penWidth == width;
    const int32_t from = resume ? d->penIndex : 0;
    // Measured unscrolled, so the stored pen stays valid when the scroll offsets change.
    walkLayoutFrom(*d, width, false, from, resume ? d->penX : d->leftMargin,
                   resume ? d->penY : d->topMargin, [&](const PenStep& step) {
                       if (step.index < d->caret) return true;
                       cx = step.x;
                       cy = step.y;
                       return false;
                   });
    d->penIndex = d->caret;
    d->penX = cx;
    d->penY = cy;
    d->penWidth = width;
    const int32_t w = static_cast<int32_t>(box->width), h = static_cast<int32_t>(box->height);
    // Keeps the caret 8 pixels from the right edge: with width 100 and a pen at 120, the scroll is
    // 28 and the caret shows at 92.
    d->scrollX = cx > w - 8 ? cx - w + 8 : 0;
    const int32_t line = lineHeight(*d);
    // Leaves 2 pixels under the caret's line: height 40, pen 30 and line height 16 scroll by 8, so
    // the line ends at 38.
    d->scrollY = h - 2 < cy + line ? cy + line - h + 2 : 0;
}

void editBoxKey(UiObject* box, int32_t key, int32_t modifiers) {
    EditBoxData* d = editBoxData(box);
    if (!d || !d->focused) return;
    if (d->caret < 0) d->caret = 0;
    if (d->caret > d->text.length) d->caret = d->text.length;
    const char* text = d->text.text();
    switch (key) {
        case 37:  // Left
            // Where the charset yields no character length, the caret steps back a single byte,
            // but not past 0.
            d->caret -= characterBeforeCaret(*d) > 0 ? characterBeforeCaret(*d) : (d->caret > 0);
            break;
        case 39:  // Right
            d->caret += characterAt(*d, d->caret);
            break;
        case 36:  // Home: the start of the caret's line
            while (d->caret > 0 && text[d->caret - 1] != '\n') --d->caret;
            break;
        case 35:  // End: the end of the caret's line
            while (d->caret < d->text.length && text[d->caret] != '\n') ++d->caret;
            break;
        case 46: {  // Delete
            const int32_t bytes = characterAt(*d, d->caret);
            // At the end of the text the count is 0 and nothing is erased. The caret and the text
            // before it stay, so the remembered pen needs no reset.
            eraseBytes(d->text, d->caret, bytes);
            updateEditScroll(box);
            box->raise(UiEvent::withValue(ValueChanged, 0));
            return;
        }
        case 9:  // Tab, Shift+Tab
            moveFocus(box, (modifiers & keyModifierShift) != 0);
            return;
        default:
            // Other keys leave the scroll and the blink phase as they are.
            return;
    }
    // A moved caret shows at once.
    d->caretTimer = 200;
    updateEditScroll(box);
}

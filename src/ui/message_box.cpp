// Message box: showing, closing through OK, Cancel or Enter, and the band animation.

#include "ui/message_box.h"

#include <cstring>
#include <new>

#include "graphics/draw.h"
#include "graphics/text_draw.h"
#include "ui/button.h"
#include "ui/edit_box.h"

namespace {

// Runs a full-window banner from one progress counter, which renderBox moves up by the frame time
// while the box is open and down while it closes. showMessage and showNotice reset the state and
// make the box modal; the buttons, Enter and Esc lead to finish, which starts the closing and then
// calls the owner. The box becomes invisible only when renderBox has run the counter below zero,
// so it must go on being rendered after closeMessageBox. The box has no size of its own: each
// frame places the children from the size of the target surface.
MessageBoxData* dataOf(UiObject* o) {
    return static_cast<MessageBoxData*>(o->data);
}

// Null gives an empty message, and longer text is cut to 255 bytes. The terminator is written each
// time, because an earlier, longer text may still be in the buffer.
void copyMessage(MessageBoxData* d, const char* text) {
    size_t n = text ? std::strlen(text) : 0;
    if (n > sizeof d->text - 1) n = sizeof d->text - 1;
    if (n) std::memcpy(d->text, text, n);
    d->text[n] = 0;
}

void finish(UiObject* box, MessageBoxCallback callback) {
    // Closing comes before the callback so that the callback can show the same box again; in the
    // other order the new message would be closed at once.
    closeMessageBox(box);
    MessageBoxData* d = dataOf(box);
    if (callback) callback(box, UiEvent::of(Execute), d->user, box);
}

void onOk(UiObject*, UiEvent, void* user) {
    UiObject* box = static_cast<UiObject*>(user);
    finish(box, dataOf(box)->okCallback);
}

void onCancel(UiObject*, UiEvent, void* user) {
    UiObject* box = static_cast<UiObject*>(user);
    finish(box, dataOf(box)->cancelCallback);
}

void onInputKey(UiObject*, UiEvent e, void* user) {
    if (e.value() != KeyEnter) return;
    UiObject* box = static_cast<UiObject*>(user);
    finish(box, dataOf(box)->okCallback);
}

// Enter is the box's OK button, Esc its close (Cancel when it has one). The input closes the box
// on Enter itself, and a notice (no buttons) is closed only by its owner.
void onBoxKey(UiObject* box, UiEvent e, void*) {
    MessageBoxData* d = dataOf(box);
    // OK is hidden both in a notice and during closing, so neither reacts to keys.
    if (!box->visible || d->closing || !d->okButton->visible) return;
    if (e.value() == KeyEnter && !d->input->visible) {
        finish(box, d->okCallback);
    } else if (e.value() == KeyEscape) {
        // Without a visible Cancel, Esc closes the box and calls nobody.
        finish(box, d->cancelButton->visible ? d->cancelCallback : nullptr);
    }
}

// Puts a child at an absolute position, in the box's coordinates.
void place(UiObject* child, const UiPoint& origin, int32_t x, int32_t y) {
    // Child coordinates are relative to the box, so its absolute origin is taken off.
    child->x = static_cast<float>(x) - origin.x;
    child->y = static_cast<float>(y) - origin.y;
}

void renderBox(Surface& s, UiObject* box, uint32_t elapsed) {
    // A frame longer than 2000 ms is dropped whole: nothing is drawn, placed or advanced.
    if (elapsed > 2000) return;
    MessageBoxData* d = dataOf(box);
    const int32_t W = s.width, H = s.height;
    if (colorAlpha(d->overlay) != 0) s.fillRaw(0, 0, W - 1, H - 1, d->overlay);

    const UiPoint origin = box->absolutePosition();
    UiObject* ok = d->okButton;
    UiObject* cancel = d->cancelButton;
    int32_t okX = W / 2 + 200, okY = H / 2 + 150;
    int32_t cancelX = W / 2 + 300, cancelY = H / 2 + 150;
    const int32_t okW = static_cast<int32_t>(ok->width), okH = static_cast<int32_t>(ok->height);
    const int32_t cancelW = static_cast<int32_t>(cancel->width);
    const int32_t cancelH = static_cast<int32_t>(cancel->height);
    // Narrow windows pull the buttons back inside. At width 800 Cancel, 84 wide, moves from 700 to
    // 686, while OK stays at 600, below its limit of 616.
    if (okX > W - okW - 100) okX = W - okW - 100;
    if (cancelX > W - cancelW - 30) cancelX = W - cancelW - 30;
    if (okY > H - okH - 1) okY = H - okH - 1;
    if (cancelY > H - cancelH - 1) cancelY = H - cancelH - 1;
    place(ok, origin, okX, okY);
    place(cancel, origin, cancelX, cancelY);
    place(d->input, origin, W / 2 - 100, H / 2 - 12);
    EditBoxData* input = editBoxData(d->input);
    // Checked each frame, so an input that the owner makes visible after showMessage gets the
    // focus at the next render.
    if (d->input->visible && input && !input->focused) focusEditBox(d->input);

    const int32_t t = static_cast<int32_t>(elapsed);
    if (d->closing) {
        d->progress -= t;
        // Zero still draws; only a negative value hides the box. At 16 ms a frame, 15 frames take
        // 240 down to 0 and the 16th hides it.
        if (d->progress < 0) {
            d->progress = 0;
            box->visible = 0;
            return;
        }
    } else {
        d->progress = d->progress + t > messageBoxOpenTime ? messageBoxOpenTime : d->progress + t;
    }

    const Color band = d->inverted ? 0xFFFFFFFF : 0xFF000000;
    const Color ink = d->inverted ? 0xFF000000 : 0xFFFFFFFF;
    const int64_t p = d->progress;
    if (p < 60) {
        // The line grows with the square of the time: at 30 ms and width 1200 it is 900 * 1200 /
        // 3600 = 300 wide, a quarter of the window at half of this phase.
        const int32_t n = static_cast<int32_t>(p * p * W / 3600);
        fillRect(s, (W - n) / 2, (H - d->lineHeight) / 2, (W + n) / 2, (H + d->lineHeight) / 2,
                 band);
    } else if (p < messageBoxOpenTime) {
        // The height is 12 at 60 ms, close to the default line height of 10, then 50 at 120 ms and
        // nearly 200 at the end. The 200 equals the default bandHeight, so change the two
        // together.
        const int32_t m = static_cast<int32_t>(p * p * 200 / 57600);
        fillRect(s, 0, (H - m) / 2, W - 1, (H + m) / 2, band);
    } else {
        // The message appears only in the fully open state, with a stripe 20 pixels high above and
        // below the band.
        const int32_t top = (H - d->bandHeight) / 2, bottom = (H + d->bandHeight) / 2;
        fillRect(s, 0, top, W - 1, bottom, band);
        fillRect(s, 0, top - 30, W - 1, top - 10, band);
        fillRect(s, 0, bottom + 10, W - 1, bottom + 30, band);
        if (d->input->visible) {
            // The text ends 8 pixels left of the input, which starts at W / 2 - 100.
            drawText(s, d->font, W / 2 - 108, H / 2, alignMiddleRight, d->text, ink);
        } else {
            drawText(s, d->font, W / 2, H / 2, alignCentre, d->text, ink);
        }
    }
}

}  // namespace

UiObject* createMessageBox(MemoryPool* pool, UiObject* parent, const FontModule* font) {
    UiObject* o = UiObject::createWith(pool, parent, 0, 0, 0, 0, 0, UiMessageBoxKind, nullptr,
                                       renderBox, nullptr, nullptr, sizeof(MessageBoxData));
    if (!o) return nullptr;
    MessageBoxData* d = new (o->data) MessageBoxData;
    // The box itself is handed to the handlers as user value, since the button and input events
    // arrive with another object.
    d->font = font;
    d->okButton = createPushButton(pool, o, 0, 0, 84, 28, "OK", font);
    d->cancelButton = createPushButton(pool, o, 0, 0, 84, 28, "Cancel", font);
    d->input = createEditBox(pool, o, 0, 0, 256, 32, font);
    // The null tests stand first, because the later terms call through these pointers.
    if (!d->okButton || !d->cancelButton || !d->input ||
        !d->okButton->addHandler(Execute, onOk, o) ||
        !d->cancelButton->addHandler(Execute, onCancel, o) ||
        !d->input->addHandler(KeyDown, onInputKey, o) || !o->addHandler(KeyDown, onBoxKey, o)) {
        UiObject::destroy(o);
        return nullptr;
    }
    d->input->visible = 0;
    o->visible = 0;
    return o;
}

MessageBoxData* messageBoxData(UiObject* box) {
    return box && box->kind == UiMessageBoxKind ? dataOf(box) : nullptr;
}

void showMessage(UiObject* box, const char* text) {
    MessageBoxData* d = messageBoxData(box);
    if (!d) return;
    // Restarts from zero even when the box is already showing.
    d->progress = 0;
    d->closing = 0;
    copyMessage(d, text);
    d->okButton->visible = 1;
    d->cancelButton->visible = 0;
    d->input->visible = 0;
    // Callbacks and user value must be set after this call, which clears okCallback and user.
    // cancelCallback keeps its old value, unreachable while Cancel is hidden.
    d->okCallback = nullptr;
    d->user = nullptr;
    box->visible = 1;
    box->makeModal();
}

void showNotice(UiObject* box, const char* text) {
    MessageBoxData* d = messageBoxData(box);
    if (!d) return;
    // An owner can thus replace the text of a visible notice repeatedly without replaying the
    // opening. A box caught while closing opens again from where it stands.
    if (!box->visible) d->progress = 0;
    d->closing = 0;
    copyMessage(d, text);
    d->okButton->visible = 0;
    d->cancelButton->visible = 0;
    d->input->visible = 0;
    d->okCallback = nullptr;
    box->visible = 1;
    box->makeModal();
}

void closeMessageBox(UiObject* box) {
    MessageBoxData* d = messageBoxData(box);
    if (!d) return;
    box->clearModalScope();
    // The box stays visible for the closing animation. Hiding the buttons at once keeps a second
    // press from reaching the callbacks meanwhile.
    d->closing = 1;
    d->okButton->visible = 0;
    d->cancelButton->visible = 0;
    d->input->visible = 0;
}

#pragma once
// Edit box (kind 9): the one-line (optionally multi-line) text input of the join page, the
// message box, the console and the file browser. It takes typed text (StringInput) while it has
// the focus, filters and folds characters, shows a caret blinking 200 ms on and 200 ms off,
// scrolls its text to keep the caret in view and draws into an off-screen canvas of its own
// size. A press inside focuses it (FocusIn) and places the caret; a press outside takes the
// focus away (FocusOut). Every change raises ValueChanged on the box.

#include <cstdint>

#include "graphics/font_module.h"
#include "graphics/surface.h"
#include "runtime/dyn_string.h"
#include "ui/ui_object.h"

enum EditCaseMode : int32_t { EditAsTyped = 0, EditLowerCase = 1, EditUpperCase = 2 };
enum EditBoxStyle : int32_t { EditRectangle = 0, EditRounded = 1 };

struct EditBoxData {
    DynString text;
    uint32_t focused = 0;  // typed text goes in only while set
    uint32_t border = 1;
    Color textColor = 0xFFC0C0C0;  // text and caret
    Color borderColor = 0xFFC0C0C0;
    Color hoverBorderColor = 0xFFFFFFFF;  // border while the cursor is over the box
    Color background = 0xFF303030;
    uint32_t caretTimer = 0;  // milliseconds accumulated for blinking
    uint32_t wrap = 0;        // wrap lines at the right margin
    int32_t rightMargin = 10;
    int32_t scrollX = 0, scrollY = 0;  // how far the text is shifted to keep the caret visible
    int32_t topMargin = 3, leftMargin = 3;
    int32_t characterSpacing = 0, lineSpacing = 0;
    int32_t caret = 0;       // byte index before which the caret stands
    int32_t maxLength = -1;  // >= 1: typed characters are refused once the text is this long
    uint32_t multiLine = 0;  // Enter inserts a line break instead of being ignored
    Surface canvas;
    const FontModule* font = nullptr;
    char allowed[128] = {};  // when non-empty, only these characters can be typed
    int32_t caseMode = EditAsTyped;
    uint32_t cursorAway = 1;
    int32_t style = EditRectangle;
    // The pen at the caret (unscrolled) as last measured, so that typing at the caret measures
    // only the typed characters and not the whole text again; penIndex -1 when unknown.
    int32_t penIndex = -1;
    int32_t penX = 0, penY = 0, penWidth = 0;
    // Set when Tab brought the focus here, until the box's next render: the same Tab reaches
    // this box later in its dispatch and must not move the focus on again.
    uint32_t tabbedIn = 0;
};

UiObject* createEditBox(MemoryPool* pool, UiObject* parent, int32_t x, int32_t y, int32_t width,
                        int32_t height, const FontModule* font);
// The box's data, null for another kind.
EditBoxData* editBoxData(UiObject* box);
// The box's text ("" for another kind).
const char* editText(UiObject* box);
// Replaces the text, puts the caret after it and updates the scroll offsets; raises nothing.
void setEditText(UiObject* box, const char* text);
// The typing operation: each byte in turn, backspace (8) deleting the character before the
// caret; a lone Enter is ignored by a one-line box. Raises ValueChanged afterwards.
void insertEditText(UiObject* box, const char* text);
// Gives the box the focus (dispatching FocusIn with payload 1) unless it has it.
void focusEditBox(UiObject* box);
// Places the caret for a click at (px, py) relative to the box's top-left corner.
void placeEditCaret(UiObject* box, float px, float py);
// Recomputes scroll x and y from the caret's position.
void updateEditScroll(UiObject* box);
// The keys of a focused box: Left and Right move the caret by one character, Home and End to
// the start and end of its line, Delete removes the character after the caret (ValueChanged);
// Tab and Shift+Tab move the focus to the next or previous edit box of the same page (the
// nearest modal ancestor or child of the root), in tree order, wrapping around.
void editBoxKey(UiObject* box, int32_t key, int32_t modifiers);

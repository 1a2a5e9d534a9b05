#pragma once
// The static text widgets and the labelled field. A text block (kind 11) is a word-wrapping,
// multi-line text whose height follows its content (the console's lines). A text box (kind 1)
// is a caption drawn inside its own rectangle at one of the nine alignments, with an optional
// background and border, clipped to the rectangle; it takes no events. A labelled field
// (kind 33) puts a text box caption left of an edit box and raises ValueChanged when the text
// changes.

#include <cstdint>

#include "graphics/font_module.h"
#include "graphics/surface.h"
#include "runtime/dyn_string.h"
#include "ui/ui_object.h"

struct TextBlockData {
    Color textColor = 0xFFC0C0C0;
    const FontModule* font = nullptr;
    DynString text;
};

enum TextBoxBorderStyle : int32_t { TextBoxRectangle = 0, TextBoxRounded = 1 };

struct TextBoxData {
    int32_t alignment = 3;  // alignment code (text_align.h)
    Color borderColor = 0xFF000000;
    Color textColor = 0xFFC0C0C0;
    Color background = 0;  // alpha 0: nothing is filled
    uint32_t border = 0;
    int32_t borderStyle = TextBoxRectangle;
    const FontModule* font = nullptr;
    char* text = nullptr;  // own copy, from the pool
};

struct LabelledFieldData {
    UiObject* caption = nullptr;  // text box
    UiObject* edit = nullptr;     // edit box
    uint32_t enabled = 1;         // copied into the edit box's active flag every frame
    int32_t valueSource = 1;      // 1: the edit box's text is the value; 0: the caption's
};

// A text block of the given width and height 0 (set by layout); null when width <= 0.
UiObject* createTextBlock(MemoryPool* pool, UiObject* parent, int32_t width,
                          const FontModule* font);
TextBlockData* textBlockData(UiObject* block);
// Sets the text and recomputes the height.
void setTextBlockText(UiObject* block, const char* text);
// Lays the text out from the block's absolute position, drawing into surface when it is not
// null, and sets the block's height to the lines taken plus one.
void layoutTextBlock(Surface* surface, UiObject* block);

// A 1 x 1 text box that does not receive events; the caller sets position and size.
UiObject* createTextBox(MemoryPool* pool, UiObject* parent, const char* text,
                        const FontModule* font, Color textColor);
TextBoxData* textBoxData(UiObject* box);
void setTextBoxText(UiObject* box, const char* text);

// A 328 x 24 field at (0, 0) with its caption and edit box.
UiObject* createLabelledField(MemoryPool* pool, UiObject* parent, const char* caption,
                              const FontModule* font);
LabelledFieldData* labelledFieldData(UiObject* field);
// The text named by the value source; null for another kind.
const char* fieldValue(UiObject* field);
// Places caption and edit box from the field's size (done every frame by its render).
void layoutLabelledField(UiObject* field);

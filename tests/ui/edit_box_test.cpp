// Edit box, text block, text box and labelled field: focus, typing rules, backspace per charset,
// caret placement, scrolling, blinking, layout and clipping.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "graphics/font_module.h"
#include "ui/edit_box.h"
#include "ui/text_widgets.h"
#include "ui_test_support.h"

namespace {

using uitest::EventLog;
using uitest::UiTest;

// A font module of 5 x 8 glyphs advancing 7 pixels for the printable ASCII codes.
bool makeFont(FontModule& font, MemoryPool* pool) {
    // The font is built in memory: one 72-byte record per code from 33 to 126, with a 4-byte tag,
    // seven 32-bit numbers and 40 bytes of 0xFF, one for each pixel of the 5 x 8 glyph. The space,
    // code 32, gets no glyph.
    font.init(pool);
    std::string file;
    for (uint32_t code = 33; code < 127; ++code) {
        const int32_t fields[7] = {fontCharsetUtf8, static_cast<int32_t>(code), 0, 9, 7, 5, 8};
        file.append("QNFM");
        file.append(reinterpret_cast<const char*>(fields), sizeof fields);
        file.append(40, '\xff');
    }
    // The buffer is a local string that ends with this call, so the font cannot rely on these
    // bytes afterwards.
    return font.load(reinterpret_cast<const uint8_t*>(file.data()),
                     static_cast<int32_t>(file.size()));
}

// Fixture with one box covering x 100 to 299 and y 100 to 131. It has no font, so characters
// advance 8 pixels, and the text starts 3 pixels in, at x = 103. Click and pixel positions in the
// tests follow from these numbers.
class EditBoxTest : public UiTest {
protected:
    void SetUp() override {
        // The base set-up has to come first, because the pool and the root used below belong to
        // it.
        UiTest::SetUp();
        box = createEditBox(&pool, root, 100, 100, 200, 32, nullptr);
        ASSERT_NE(box, nullptr);
        log.watch(box);
    }
    EditBoxData* data() { return editBoxData(box); }
    // Gives the box the focus and empties the log, so later counts start at zero. The click also
    // moves the caret: x = 150 is 47 pixels into the text, past the centre of the sixth character
    // at 44, so an unscrolled text of up to six characters gets the caret at its end. A test that
    // needs the caret elsewhere must set it after this call.
    void focus() {
        click(150, 110);
        log.events.clear();
    }
    UiObject* box = nullptr;
    EventLog log;
};

TEST_F(EditBoxTest, TypingNeedsTheFocusWhichComesAndGoesWithPresses) {
    type("abc");
    EXPECT_STREQ(editText(box), "");
    click(150, 110);
    EXPECT_EQ(log.count(FocusIn), 1);
    EXPECT_TRUE(data()->focused);
    type("abc");
    EXPECT_STREQ(editText(box), "abc");
    // One event for each typed byte, not one for each call of type.
    EXPECT_EQ(log.count(ValueChanged), 3);
    // A press on a box that already has the focus raises no second FocusIn; likewise, the two
    // presses outside below give a single FocusOut.
    click(150, 110);
    EXPECT_EQ(log.count(FocusIn), 1);
    click(50, 50);
    click(50, 50);
    EXPECT_EQ(log.count(FocusOut), 1);
    EXPECT_FALSE(data()->focused);
    type("d");
    EXPECT_STREQ(editText(box), "abc");
}

TEST_F(EditBoxTest, TypingRules) {
    // An empty allowed list admits every character and a maxLength of -1 sets no limit. In the
    // multi-line row the typed carriage return is stored as a newline, while a one-line box drops
    // both kinds of Enter.
    struct Case {
        const char* name;
        const char* allowed;
        int32_t maxLength;
        int32_t caseMode;
        uint32_t multiLine;
        const char* typed;  // sent one byte per event
        const char* text;
    } cases[] = {
        {"plain", "", -1, EditAsTyped, 0, "Hello, World", "Hello, World"},
        {"digits only", "0123456789", -1, EditAsTyped, 0, "a1b2c3-4", "1234"},
        {"max length", "", 4, EditAsTyped, 0, "abcdefg", "abcd"},
        {"lower case", "", -1, EditLowerCase, 0, "AbC-Z", "abc-z"},
        {"upper case", "", -1, EditUpperCase, 0, "AbC-z", "ABC-Z"},
        {"enter ignored", "", -1, EditAsTyped, 0, "ab\rc\n", "abc"},
        {"multi-line enter", "", -1, EditAsTyped, 1, "ab\rc\n", "ab\nc\n"},
        {"backspace", "", -1, EditAsTyped, 0, "abc\b\bd", "ad"},
    };
    for (const Case& c : cases) {
        setEditText(box, "");
        // Each row writes all four settings, so none carries over from the row before.
        std::snprintf(data()->allowed, sizeof data()->allowed, "%s", c.allowed);
        data()->maxLength = c.maxLength;
        data()->caseMode = c.caseMode;
        data()->multiLine = c.multiLine;
        focus();
        type(c.typed);
        EXPECT_STREQ(editText(box), c.text) << c.name;
    }
}

TEST_F(EditBoxTest, EnterIntoAOneLineBoxRaisesNothing) {
    focus();
    type("\r");
    type("\n");
    EXPECT_EQ(log.count(ValueChanged), 0);
    EXPECT_STREQ(editText(box), "");
}

TEST_F(EditBoxTest, BackspaceAtTheStartDeletesNothingButRaisesValueChanged) {
    focus();
    type("\b");
    // The event is raised even though the text was empty and stays so; a handler cannot take
    // ValueChanged as proof that the text differs.
    EXPECT_EQ(log.count(ValueChanged), 1);
    setEditText(box, "xy");
    // setEditText leaves the caret at the end, so it is moved to the start by hand, after the text
    // is set.
    data()->caret = 0;
    type("\b");
    EXPECT_STREQ(editText(box), "xy");
    EXPECT_EQ(log.count(ValueChanged), 2);
}

TEST_F(EditBoxTest, BackspaceRemovesWholeCharactersOfTheFontsCharset) {
    FontModule font;
    font.init(&pool);
    data()->font = &font;
    // The double-byte character ends in 0x40, which alone would be an ASCII "@", so the last byte
    // does not tell how much to delete. The literal before "b" is split because a hex escape would
    // otherwise take the b as a further digit. In the UTF-16 row the text stays as it was.
    struct Case {
        int32_t charset;
        const char* text;
        const char* after;
    } cases[] = {
        {fontCharsetDoubleByte, "a\x81\x40", "a"},
        {fontCharsetDoubleByte,
         "\x81\x40"
         "b",
         "\x81\x40"},
        {fontCharsetUtf8, "a\xC3\xA9", "a"},
        {fontCharsetUtf8, "a\xE2\x82\xAC", "a"},
        {fontCharsetUtf8, "ab", "a"},
        {fontCharsetUtf16, "ab", "ab"},
    };
    for (const Case& c : cases) {
        // The box holds a pointer to this font, so changing the charset here takes effect without
        // setting the font again.
        font.charset = c.charset;
        setEditText(box, c.text);
        focus();
        type("\b");
        EXPECT_STREQ(editText(box), c.after) << c.charset << " " << c.text;
        EXPECT_EQ(data()->caret, static_cast<int32_t>(std::strlen(c.after)));
    }
    // The box outlives this local font, so it is detached before the font is released and goes out
    // of scope.
    data()->font = nullptr;
    font.release();
}

TEST_F(EditBoxTest, SetTextPutsTheCaretAtTheEndWithoutValueChanged) {
    setEditText(box, "hello");
    EXPECT_EQ(data()->caret, 5);
    EXPECT_EQ(log.count(ValueChanged), 0);
    // The root is not an edit box. Nothing is checked afterwards: the line passes if the call
    // returns.
    setEditText(root, "ignored");
}

TEST_F(EditBoxTest, TwentyCharactersInAHundredPixelBoxScrollToKeepTheCaretInside) {
    // At this width the box still covers x = 150, where focus() clicks.
    box->width = 100;
    focus();
    type("abcdefghijklmnopqrst");
    // The text ends at 3 + 160 = 163; scrolled by 71, the caret stands at 92, which is 8 pixels
    // inside the right edge.
    EXPECT_EQ(data()->scrollX, 71);  // 3 + 160 - 100 + 8
    EXPECT_EQ(data()->scrollY, 0);
    // Replacing the text measures the scroll again, so a short text does not stay shifted out of
    // view.
    setEditText(box, "abc");
    EXPECT_EQ(data()->scrollX, 0);
}

TEST_F(EditBoxTest, CaretKeysMoveAndDeleteAtTheCaret) {
    // Each row starts from "hello" with the caret at 5. For "LL{X}" the caret goes 5, 4, 3, the X
    // goes in at 3 and the caret ends at 4.
    struct Case {
        const char* name;
        const char* keys;  // L left, R right, H home, E end, D delete, {text} typed
        const char* text;
        int32_t caret;
    };
    const Case cases[] = {
        {"left then type", "LL{X}", "helXlo", 4},
        {"left stops at the start", "LLLLLLLL{X}", "Xhello", 1},
        {"right stops at the end", "HRRRRRRR", "hello", 5},
        {"home and end", "H{<}E{>}", "<hello>", 7},
        {"delete after the caret", "HD", "ello", 0},
        {"delete at the end deletes nothing", "D", "hello", 5},
        {"left then delete", "LLD", "helo", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setEditText(box, "hello");
        focus();
        data()->caret = 5;
        for (const char* k = c.keys; *k; ++k) {
            switch (*k) {
                case 'L': key(37); break;
                case 'R': key(39); break;
                case 'H': key(36); break;
                case 'E': key(35); break;
                case 'D': key(46); break;
                case '{': {
                    // Every opening brace in the table needs its closing one. Setting k to the
                    // closing brace lets the loop's ++k continue with the key after it.
                    const char* end = std::strchr(k, '}');
                    type(std::string(k + 1, end));
                    k = end;
                    break;
                }
            }
        }
        EXPECT_STREQ(editText(box), c.text);
        EXPECT_EQ(data()->caret, c.caret);
    }
    // Delete raises ValueChanged; keys do nothing without the focus.
    setEditText(box, "ab");
    // Focusing again clears the events of the rows above, so the single Delete below gives a count
    // of exactly 1.
    focus();
    data()->caret = 0;
    key(46);
    EXPECT_EQ(log.count(ValueChanged), 1);
    click(50, 50);
    key(46);
    key(37);
    EXPECT_STREQ(editText(box), "b");
    EXPECT_EQ(data()->caret, 0);
}

TEST_F(EditBoxTest, LeftAndRightStepOverWholeUtf8Characters) {
    FontModule font;
    ASSERT_TRUE(makeFont(font, &pool));
    font.charset = fontCharsetUtf8;
    EditBoxData* d = data();
    d->font = &font;
    // The caret counts bytes: "a" is byte 0, the two-byte character is bytes 1 and 2, and "b" is
    // byte 3, so 2 is never a valid caret position here. The literal is split to keep the b out of
    // the hex escape.
    setEditText(box, "a\xC3\xA9" "b");
    focus();
    d->caret = 4;
    key(37);
    EXPECT_EQ(d->caret, 3);
    key(37);
    EXPECT_EQ(d->caret, 1);  // before the two-byte character
    key(39);
    EXPECT_EQ(d->caret, 3);
    key(46);
    EXPECT_STREQ(editText(box), "a\xC3\xA9");
    d->font = nullptr;
    font.release();
}

// Tab moves the focus to the next edit box of the page, Shift+Tab to the one before; both wrap
// around and stay inside the page.
TEST_F(EditBoxTest, TabAndShiftTabMoveBetweenThePagesFields) {
    UiObject* page = UiObject::createWith(&pool, root, 0, 300, 0, 400, 200, UiPlainKind, nullptr,
                                          nullptr, nullptr, nullptr, 0);
    UiObject* other = UiObject::createWith(&pool, root, 500, 300, 0, 100, 100, UiPlainKind,
                                           nullptr, nullptr, nullptr, nullptr, 0);
    ASSERT_NE(page, nullptr);
    ASSERT_NE(other, nullptr);
    UiObject* boxes[3];
    for (int i = 0; i < 3; ++i) {
        boxes[i] = createEditBox(&pool, page, 10, 10 + 40 * i, 200, 30, nullptr);
        ASSERT_NE(boxes[i], nullptr);
    }
    UiObject* outside = createEditBox(&pool, other, 0, 0, 50, 30, nullptr);
    ASSERT_NE(outside, nullptr);
    // Returns the index of the focused box, -1 for none and 99 for more than one, so comparing
    // with 0, 1 or 2 also proves that no second box of the page kept the focus.
    auto focusedIndex = [&]() {
        int found = -1;
        for (int i = 0; i < 3; ++i) {
            if (editBoxData(boxes[i])->focused) found = found == -1 ? i : 99;
        }
        return found;
    };
    // The event is built by hand because it has to carry the Shift modifier. Key code 9 is Tab.
    auto tab = [&](bool shift) {
        UiEvent e = UiEvent::withValue(KeyDown, 9);
        e.setModifiers(shift ? keyModifierShift : 0);
        uiDispatch(root, e);
        frame();
    };
    // The first box lies at (10, 310) on the surface: its own (10, 10) plus the page's (0, 300).
    click(20, 315);  // the first field
    ASSERT_EQ(focusedIndex(), 0);
    setEditText(boxes[1], "abc");
    tab(false);
    EXPECT_EQ(focusedIndex(), 1);
    EXPECT_EQ(editBoxData(boxes[1])->caret, 3);  // at the end of its text
    tab(false);
    EXPECT_EQ(focusedIndex(), 2);
    tab(false);
    EXPECT_EQ(focusedIndex(), 0);
    tab(true);
    EXPECT_EQ(focusedIndex(), 2);
    tab(true);
    EXPECT_EQ(focusedIndex(), 1);
    EXPECT_FALSE(editBoxData(outside)->focused);
    // Shows that typed text follows the focus, and goes in at the end of the text set earlier.
    type("d");
    EXPECT_STREQ(editText(boxes[1]), "abcd");
}

// Typing at the caret measures only what was typed: the offsets stay those of a full walk, in
// one-line and wrapping boxes, after clicks and deletions in between.
TEST_F(EditBoxTest, IncrementalScrollMatchesAFullMeasurement) {
    // Both modes have to agree: without wrapping a long line moves scrollX, with wrapping the text
    // grows downwards instead.
    for (uint32_t wrap : {0u, 1u}) {
        SCOPED_TRACE(wrap);
        EditBoxData* d = data();
        d->wrap = wrap;
        d->multiLine = 1;
        box->height = 60;
        setEditText(box, "");
        focus();
        // The pieces cover plain growth, new lines and deletion. After the two backspaces the
        // second line holds 18 characters; the 26 capitals make it 44, or 352 pixels, well beyond
        // the 200-pixel box.
        const std::string pieces[] = {"abc", "defghijklmnop", "\n", "qrstuvwxyz0123456789", "\b\b",
                                      "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "\n\n", "end"};
        for (const std::string& piece : pieces) {
            type(piece);
            // The offsets reached by typing must be saved first, since updateEditScroll overwrites
            // them.
            const int32_t x = d->scrollX, y = d->scrollY;
            d->penIndex = -1;  // forget the measured pen: a full walk
            updateEditScroll(box);
            EXPECT_EQ(d->scrollX, x) << piece;
            EXPECT_EQ(d->scrollY, y) << piece;
        }
        // Home takes the caret away from the place last measured, so the next insertion cannot
        // simply carry on from there.
        key(36);
        type("<");
        const int32_t x = d->scrollX, y = d->scrollY;
        d->penIndex = -1;
        updateEditScroll(box);
        EXPECT_EQ(d->scrollX, x);
        EXPECT_EQ(d->scrollY, y);
        d->wrap = 0;
        d->multiLine = 0;
        box->height = 32;
    }
}

TEST_F(EditBoxTest, ClickPlacesTheCaretBeforeTheCharacterWhoseCentreIsAtOrRightOfIt) {
    setEditText(box, "abcdef");
    // Character i has its centre 8 * i + 4 pixels after x = 103. A click 7 pixels in is past "a"
    // (4) but not "b" (12), giving 1; 20 is exactly the centre of "c", giving 2; 43 is just before
    // the centre of "f" (44), giving 5. Beyond the last centre the caret goes to the end.
    struct Case {
        float x;
        int32_t caret;
    } cases[] = {{100, 0}, {103 + 7, 1}, {103 + 20, 2}, {103 + 43, 5}, {290, 6}};
    for (const Case& c : cases) {
        click(c.x, 110);
        EXPECT_EQ(data()->caret, c.caret) << c.x;
    }
    // Typing goes in at the caret.
    click(103 + 20, 110);
    type("X");
    EXPECT_STREQ(editText(box), "abXcdef");
}

TEST_F(EditBoxTest, CaretBlinksTwoHundredMillisecondsOnAndOff) {
    focus();
    // With no border, the pixels read below show either the caret or the background.
    data()->border = 0;
    // Caret at the end of an empty text: the column at x = 103, rows 103 ... 117.
    frame(100);  // timer 100: off
    EXPECT_EQ(at(103, 110), 0xFF303030u);
    frame(150);  // timer 250: on
    EXPECT_EQ(at(103, 110), 0xFFC0C0C0u);
    // Columns 103 and 104 are lit and 105 is not, so the caret is two pixels wide; row 117 is its
    // last.
    EXPECT_EQ(at(104, 117), 0xFFC0C0C0u);
    EXPECT_EQ(at(105, 110), 0xFF303030u);
    frame(200);  // timer 450: off
    EXPECT_EQ(at(103, 110), 0xFF303030u);
}

TEST_F(EditBoxTest, BorderTurnsWhiteWhileTheCursorIsOverTheBox) {
    frame();
    EXPECT_EQ(at(100, 100), 0xFFC0C0C0u);
    // The last pixel of the box: 100 + 200 - 1 across and 100 + 32 - 1 down.
    EXPECT_EQ(at(299, 131), 0xFFC0C0C0u);
    EXPECT_EQ(at(150, 115), 0xFF303030u);
    move(150, 115);
    frame();
    EXPECT_EQ(at(100, 100), 0xFFFFFFFFu);
    data()->style = EditRounded;
    frame();
    EXPECT_EQ(at(100, 100), 0xFF303030u);  // the rounded corner leaves the pixel alone
}

TEST_F(EditBoxTest, AFontsAdvancesDriveScrollingAndCaretPlacement) {
    FontModule font;
    ASSERT_TRUE(makeFont(font, &pool));
    data()->font = &font;
    box->width = 100;
    focus();
    type("abcdefghijklmnopqrst");
    EXPECT_EQ(data()->scrollX, 51);  // 3 + 20 * 7 - 100 + 8
    // The short text also brings the scroll back to 0, so the click positions below count from the
    // unscrolled text start.
    setEditText(box, "abcdef");
    click(100 + 3 + 7 + 4, 110);  // the centre of "b" is 3 + 7 + 3 = 13 from the left
    EXPECT_EQ(data()->caret, 2);
    click(100 + 3 + 7 + 3, 110);
    EXPECT_EQ(data()->caret, 1);
    data()->font = nullptr;
    font.release();
}

using TextWidgetTest = UiTest;

TEST_F(TextWidgetTest, TextBlockHeightFollowsLinesAndWrapping) {
    // A block of width 0 is refused with a null pointer.
    EXPECT_EQ(createTextBlock(&pool, root, 0, nullptr), nullptr);
    UiObject* block = createTextBlock(&pool, root, 100, nullptr);
    ASSERT_NE(block, nullptr);
    // A line is 17 pixels high. "\r\n" counts as one break and a final newline opens another,
    // empty line, so "a\r\nb\n" has three lines, 51 pixels. Nine characters fit a line here, so 25
    // letters split into 9 + 9 + 7.
    struct Case {
        const char* text;
        float height;
    } cases[] = {
        {"", 17},
        {"hello", 17},
        {"a\nb", 34},
        {"a\r\nb\n", 51},
        {"abcdefghij", 34},  // the tenth character passes x + 84
        {"abcdefghijklmnopqrstuvwxy", 51},
    };
    for (const Case& c : cases) {
        setTextBlockText(block, c.text);
        EXPECT_EQ(block->height, c.height) << c.text;
    }
}

TEST_F(TextWidgetTest, TextBlockWithAFontWrapsBeforeTwiceTheWidestGlyph) {
    FontModule font;
    ASSERT_TRUE(makeFont(font, &pool));
    UiObject* block = createTextBlock(&pool, root, 100, &font);
    // Wrap limit x + 100 - 10; the pen starts at x + 5 and advances 7: the 13th glyph passes it.
    setTextBlockText(block, "abcdefghijkl");
    EXPECT_EQ(block->height, 10.0f);  // line height 8 + 2
    // Twelve glyphs end at 5 + 84 = 89, within the limit of 90; a thirteenth would end at 96.
    setTextBlockText(block, "abcdefghijklm");
    EXPECT_EQ(block->height, 20.0f);
    // The block uses the font, so it is destroyed before the font is released.
    UiObject::destroy(block);
    font.release();
}

TEST_F(TextWidgetTest, TextBoxDrawsAlignedAndClippedToItsRectangle) {
    UiObject* box = createTextBox(&pool, root, "WWWWWWWWWWWWWWWWWWWW", nullptr, 0xFFFFFFFF);
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->receivesEvents);
    box->x = 100;
    box->y = 100;
    box->width = 60;
    box->height = 20;
    TextBoxData* d = textBoxData(box);
    d->background = 0xFF000000;
    // The twenty characters need 160 pixels in a box of 60, so the text overflows and has to be
    // clipped.
    d->alignment = 4;
    frame();
    EXPECT_EQ(at(100, 100), 0xFF000000u);
    EXPECT_EQ(at(160, 119), 0xFF000000u);  // the fill reaches one column past the width
    bool inkInside = false;
    for (int32_t x = 100; x < 160; ++x) inkInside |= at(x, 110) == 0xFFFFFFFFu;
    EXPECT_TRUE(inkInside);
    // Column 160 is left out of both scans because the fill still covers it. The clip checks after
    // them show that drawing put the full surface's clip rectangle back.
    for (int32_t x = 0; x < 100; ++x) EXPECT_NE(at(x, 110), 0xFFFFFFFFu);
    for (int32_t x = 161; x < 400; ++x) EXPECT_NE(at(x, 110), 0xFFFFFFFFu);
    EXPECT_EQ(surface.clipLeft, 0);
    EXPECT_EQ(surface.clipRight, 1199);
    setTextBoxText(box, "Hi");
    EXPECT_STREQ(d->text, "Hi");
    // This text is longer than the one it replaces, so the stored copy cannot be limited to the
    // room "Hi" needed.
    setTextBoxText(box, "A longer caption");
    EXPECT_STREQ(d->text, "A longer caption");
}

// A two-byte font reads the text in pairs: a text whose copy would end exactly at its one zero
// byte is still read only inside its block (the sanitizer build sees the pool's block ends).
TEST_F(TextWidgetTest, TextBoxOfATwoByteFontReadsOnlyItsOwnText) {
    FontModule font;
    font.init(&pool);
    font.charset = fontCharsetUtf16;
    // Seven letters and one zero byte make four pairs, the last being "g" with the zero. No pair
    // is zero throughout, so a reader looking for a zero pair would go on past byte 7. Lengths 15
    // and 1 have the same odd form.
    for (const char* text : {"abcdefg", "abcdefghijklmno", "a"}) {
        UiObject* box = createTextBox(&pool, root, text, &font, 0xFFFFFFFF);
        ASSERT_NE(box, nullptr);
        box->width = 200;
        box->height = 20;
        frame();
        // Setting the text makes a copy by a separate call from creation, so each is followed by a
        // frame that draws it.
        setTextBoxText(box, text);
        frame();
        UiObject::destroy(box);
    }
    font.release();
}

TEST_F(TextWidgetTest, LabelledFieldSplitsItsWidthAndRaisesValueChanged) {
    UiObject* field = createLabelledField(&pool, root, "Name", nullptr);
    ASSERT_NE(field, nullptr);
    LabelledFieldData* d = labelledFieldData(field);
    frame();
    // The field is 82 + 246 = 328 wide and the caption takes a quarter. "Name" would need only 4 *
    // 8 + 16 = 48, so the quarter decides; the longer caption at the end of the test needs more
    // than 82 and gets its own width.
    EXPECT_EQ(d->caption->width, 82.0f);
    EXPECT_EQ(d->edit->x, 82.0f);
    EXPECT_EQ(d->edit->width, 246.0f);
    EXPECT_EQ(d->edit->height, 24.0f);

    EventLog log;
    // The log watches the field, not the edit box inside it, so the counted events are those
    // raised on the field itself.
    log.watch(field, ValueChanged);
    click(200, 10);
    type("bot");
    EXPECT_EQ(log.count(ValueChanged), 3);
    EXPECT_STREQ(fieldValue(field), "bot");
    // With valueSource 0 the field's value is its caption instead of the typed text. An object
    // that is no labelled field gives null.
    d->valueSource = 0;
    EXPECT_STREQ(fieldValue(field), "Name");
    EXPECT_EQ(fieldValue(root), nullptr);

    d->enabled = 0;
    // The edit box is checked only after a frame has passed with the field disabled.
    frame();
    EXPECT_FALSE(d->edit->active);
    UiObject* wide = createLabelledField(&pool, root, "A much longer caption", nullptr);
    // 21 characters of 8 pixels plus 16.
    EXPECT_EQ(labelledFieldData(wide)->caption->width, 184.0f);
}

}  // namespace

// Message box: modality, OK, Cancel and Enter with their callbacks, the animation and its band.

#include <gtest/gtest.h>

#include <string>

#include "ui/button.h"
#include "ui/edit_box.h"
#include "ui/message_box.h"
#include "ui_test_support.h"

namespace {

using uitest::EventLog;
using uitest::UiTest;

// Reached through the box's user pointer, so a test has to set data()->user to its own Calls
// before a callback may run.
struct Calls {
    int ok = 0;
    int cancel = 0;
    void* user = nullptr;
};

// Clicking OK and pressing Enter both lead here, and in either case the event must be Execute.
void okCalled(UiObject*, UiEvent e, void* user, UiObject*) {
    EXPECT_EQ(e.type, static_cast<uint32_t>(Execute));
    static_cast<Calls*>(user)->ok++;
}
void cancelCalled(UiObject*, UiEvent, void* user, UiObject*) {
    static_cast<Calls*>(user)->cancel++;
}

class MessageBoxTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // The button fills the whole window beneath the box and its log takes every event type, so
        // anything that gets past the modal box leaves an entry.
        under = createPushButton(&pool, root, 0, 0, 1200, 800, "page", nullptr);
        underLog.watch(under);
        box = createMessageBox(&pool, root, nullptr);
        ASSERT_NE(box, nullptr);
        EXPECT_FALSE(box->visible);
    }
    MessageBoxData* data() { return messageBoxData(box); }
    void clickOk() { click(800 + 40, 550 + 14); }  // OK sits at (800, 550), 84 x 28
    void clickCancel() { click(900 + 40, 550 + 14); }
    // The opening animation takes 240 ms. Twenty frames of 16 ms make 320 ms, enough to finish it
    // or the closing one.
    void run(int frames, uint32_t t = 16) {
        for (int i = 0; i < frames; ++i) frame(t);
    }
    UiObject* under = nullptr;
    EventLog underLog;
    UiObject* box = nullptr;
};

TEST_F(MessageBoxTest, ShownBoxIsModalAndOkHidesItAfterTheClosingAnimation) {
    showMessage(box, "Program stored");
    EXPECT_TRUE(box->visible && box->modal);
    run(20);
    EXPECT_EQ(data()->progress, 240);
    // Emptied so that the check below sees only the move made while the box is modal.
    underLog.events.clear();
    move(10, 10);
    EXPECT_TRUE(underLog.events.empty());
    clickOk();
    EXPECT_TRUE(data()->closing);
    // Closing gives up modality and hides the button at once, while the box itself stays visible
    // until its animation has run back to 0.
    EXPECT_FALSE(box->onModalPath);
    EXPECT_FALSE(data()->okButton->visible);
    EXPECT_TRUE(box->visible);
    run(20);
    EXPECT_FALSE(box->visible);
    EXPECT_EQ(data()->progress, 0);
    move(10, 10);
    EXPECT_FALSE(underLog.events.empty());
}

TEST_F(MessageBoxTest, ShowClearsTheCallbackWhichTheOwnerSetsAfterwards) {
    Calls calls;
    // Set before showMessage, which clears it, so the click on OK calls nothing.
    data()->okCallback = okCalled;
    showMessage(box, "first");
    run(20);
    clickOk();
    EXPECT_EQ(calls.ok, 0);
    run(20);

    showMessage(box, "second");
    // Callbacks, user pointer and the extra button all have to be set after showMessage. Setting
    // them earlier would have no lasting effect on the callback.
    data()->okCallback = okCalled;
    data()->cancelCallback = cancelCalled;
    data()->user = &calls;
    data()->cancelButton->visible = 1;
    run(20);
    clickCancel();
    EXPECT_EQ(calls.cancel, 1);
    EXPECT_EQ(calls.ok, 0);
    run(20);

    showMessage(box, "Name?");
    data()->okCallback = okCalled;
    data()->user = &calls;
    data()->okButton->visible = 0;
    data()->input->visible = 1;
    // Nobody clicks the input: a few frames with it visible are enough to give it the focus that
    // typing needs.
    run(3);
    EXPECT_TRUE(editBoxData(data()->input)->focused);
    type("bob");
    key(KeyEnter);
    EXPECT_EQ(calls.ok, 1);
    // The input is hidden once Enter has been handled but keeps its text, so the owner can still
    // read the answer.
    EXPECT_STREQ(editText(data()->input), "bob");
    EXPECT_FALSE(data()->input->visible);
}

TEST_F(MessageBoxTest, EnterIsOkAndEscapeClosesAsCancel) {
    struct Case {
        int32_t key;
        bool withCancel;
        int ok;
        int cancel;
    };
    const Case cases[] = {
        {KeyEnter, false, 1, 0},
        {KeyEnter, true, 1, 0},
        {KeyEscape, false, 0, 0},  // closes without calling back
        {KeyEscape, true, 0, 1},
    };
    for (const Case& c : cases) {
        Calls calls;
        showMessage(box, "Overwrite?");
        data()->okCallback = okCalled;
        data()->cancelCallback = cancelCalled;
        // Calls is local to the loop body, so the pointer is renewed for each case. Otherwise it
        // would refer to the object of the previous round.
        data()->user = &calls;
        data()->cancelButton->visible = c.withCancel ? 1 : 0;
        run(20);
        key(c.key);
        EXPECT_TRUE(data()->closing) << c.key;
        EXPECT_FALSE(box->onModalPath);
        EXPECT_EQ(calls.ok, c.ok) << c.key;
        EXPECT_EQ(calls.cancel, c.cancel) << c.key;
        // The box is still visible and closing at this point, so a callback could run twice if the
        // key were handled again.
        key(c.key);  // a second press while closing does nothing more
        EXPECT_EQ(calls.ok, c.ok);
        run(20);
        EXPECT_FALSE(box->visible);
    }
    // A notice has no buttons: its owner closes it, never a key.
    showNotice(box, "Connecting");
    run(20);
    key(KeyEnter);
    key(KeyEscape);
    EXPECT_TRUE(box->visible);
    EXPECT_FALSE(data()->closing);
}

TEST_F(MessageBoxTest, BandOpensInTwoPhasesAndIsFullAt240Milliseconds) {
    showMessage(box, "");
    // Progress is the sum of the elapsed times and stops at 240. Up to 60 a centre line grows in
    // width, and from then on a band grows in height, both with the square of the progress.
    struct Step {
        uint32_t elapsed;
        int32_t progress;
        int32_t blackRows;  // rows of column 0 that are black
    } steps[] = {
        {30, 30, 0},      // the centre line: 30 * 30 * 1200 / 3600 = 300 wide, not at x = 0
        {30, 60, 12},     // band of 60 * 60 * 200 / 57600 = 12 (13 rows, centre included)
        {3000, 60, -1},   // a frame over two seconds draws nothing and does not advance
        {180, 240, 243},  // band 201 rows and two stripes of 21
        {500, 240, 243},
    };
    for (const Step& s : steps) {
        frame(s.elapsed);
        EXPECT_EQ(data()->progress, s.progress) << s.elapsed;
        // A negative count marks the frame that draws nothing, where the pixels have no meaning.
        if (s.blackRows < 0) continue;
        int32_t black = 0;
        for (int32_t y = 0; y < 800; ++y) black += at(0, y) == 0xFF000000u;
        // The table holds the band's height of 12. The centre row is drawn as well, which makes 13
        // black rows.
        if (s.progress == 60) {
            EXPECT_EQ(black, 13);
        } else {
            EXPECT_EQ(black, s.blackRows) << s.elapsed;
        }
    }
    // The full band covers rows 300 to 500, both included. Row 299 is background again, and row
    // 280 belongs to the upper stripe.
    EXPECT_EQ(at(600, 300), 0xFF000000u);
    EXPECT_EQ(at(600, 500), 0xFF000000u);
    EXPECT_EQ(at(600, 299), 0xFF303030u);
    EXPECT_EQ(at(600, 280), 0xFF000000u);
    // Inverting turns the band white, seen at its middle row.
    data()->inverted = 1;
    frame(16);
    EXPECT_EQ(at(0, 400), 0xFFFFFFFFu);
}

TEST_F(MessageBoxTest, LongTextIsCutAndNoticeShowsNoButton) {
    std::string text(400, 'x');
    showMessage(box, text.c_str());
    // The text is cut to 255 characters without an error.
    EXPECT_EQ(std::strlen(data()->text), 255u);
    run(20);
    showNotice(box, "Connecting");
    EXPECT_EQ(data()->progress, 240);  // already visible: the animation keeps its state
    EXPECT_FALSE(data()->okButton->visible);
    EXPECT_STREQ(data()->text, "Connecting");
    frame();
    // The white text is drawn centred on the band.
    int white = 0;
    // Counting pixels on two rows around the centre, with a low threshold, keeps the check
    // independent of the exact glyph shapes.
    for (int32_t x = 500; x < 700; ++x)
        white += at(x, 400) == 0xFFFFFFFFu || at(x, 398) == 0xFFFFFFFFu;
    EXPECT_GT(white, 5);
    closeMessageBox(box);
    run(30);
    EXPECT_FALSE(box->visible);
    showNotice(box, "again");
    // The box was hidden in between, so this time the animation starts from the beginning.
    EXPECT_EQ(data()->progress, 0);
}

}  // namespace

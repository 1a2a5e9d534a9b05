// The join page: loading and compiling through the code browser, the size and limit refusals,
// the field checks of simulate and publish, the hidden key, and publishing to a real server.

#include "game/join_page.h"

#include <thread>

#include "contest/test_server.h"
#include "game/application.h"
#include "game/game_fixture.h"
#include "game/sync_object.h"
#include "game/compile_report.h"
#include "ui/button.h"
#include "ui/console.h"
#include "ui/edit_box.h"
#include "ui/message_box.h"
#include "ui/text_widgets.h"

namespace {

using gametest::GameFixture;

// The name starts after the last slash or backslash and ends at the first dot after it. So
// "bot.alpha.c" gives "bot" rather than "bot.alpha", the dot in the directory "c.d" cuts nothing,
// and a path that ends in a separator gives an empty name.
TEST(JoinBaseName, CutsDirectoriesAndExtensions) {
    struct Case {
        const char* path;
        const char* name;
    };
    const Case cases[] = {{"/home/p/bots/bot.alpha.c", "bot"},
                          {"C:\\bots\\hunter.qs", "hunter"},
                          {"walker", "walker"},
                          {"dir/", ""},
                          {"a/b\\c.d/e.f", "e"}};
    for (const Case& c : cases) {
        char out[96];
        sourceBaseName(c.path, out);
        EXPECT_STREQ(out, c.name) << c.path;
    }
    // A name longer than the buffer is cut: 200 letters into 96 bytes leave 95 and the terminating
    // zero.
    std::string longName(200, 'x');
    char out[96];
    sourceBaseName(longName.c_str(), out);
    EXPECT_EQ(std::string(out), std::string(95, 'x'));
}

// A test calls startWith before anything else, because page stays null until then. SetUp can't
// fill it: the port goes into the configuration, and PublishStoresTheProgramOnTheServer knows its
// port only once its server runs.
struct JoinPage : GameFixture {
    JoinPageData* page = nullptr;

    void startWith(int32_t port) {
        ASSERT_TRUE(start(gametest::clientConfig(port)));
        // Looked up after start, which destroys the Application and builds a new one in the same
        // place; a pointer taken earlier would refer to the old page's data.
        page = joinPageData(app.joinPage);
        showJoinPage(app);
        frame();
    }
    void SetUp() override { GameFixture::SetUp(); }

    // Reads the box's text whether or not the box is showing, so a test can still check a result
    // after loadSource has dismissed it.
    std::string message() { return messageBoxData(page->messageBox)->text; }
    // Each result takes all input until its OK is pressed.
    void dismiss() { pressOk(page->messageBox); }
    // Expected texts are looked up by key in the application's own language table, so the checks
    // don't depend on the wording.
    std::string text(const char* key) { return lookupText(app.language, key); }
    UiObject* edit(UiObject* field) { return labelledFieldData(field)->edit; }

    // Clicks into a field's edit box and types.
    void typeInto(UiObject* field, const std::string& text) {
        // A result still showing would take the click and the letters meant for the field.
        if (page->messageBox->visible) dismiss();
        frame();
        // A click at the right end puts the caret after the text.
        const UiPoint at = edit(field)->absolutePosition();
        click(at.x + edit(field)->width - 5, at.y + 5);
        // Characters go in one event at a time, after what the field already holds. A "\b" in the
        // text erases the character before the caret, which is how tests clear a field.
        type(text);
    }

    // Hands the file straight to the page without the code browser, then closes whatever the load
    // opened, so that the next click or key reaches the page. A test that checks whether the
    // report or the box is visible calls joinLoadSource itself.
    void loadSource(const std::string& name, const std::string& source) {
        writeFile(name, source);
        joinLoadSource(app.joinPage, (dir / name).c_str());
        if (page->messageBox->visible) dismiss();
        if (page->reportPanel->visible) closeReport();
    }
    // The report's lines as the panel shows them.
    std::vector<std::string> reportLines() {
        std::vector<std::string> lines;
        ConsoleData* console = consoleData(compileReportConsole(page->reportPanel));
        for (int32_t i = 0; i < console->lines.count; ++i) {
            lines.push_back(textBlockData(console->lines.item<ConsoleLine>(i)->block)->text.text());
        }
        return lines;
    }
    void closeReport() {
        frame();
        // The key is followed by one long frame of 300 ms, as in pressOk, so the panel has
        // finished closing before its visibility is checked.
        key(27);  // Escape
        frame(300);
    }
    std::string label() {
        return pushButtonData(bracketButtonData(page->loadButton)->button)->text;
    }

    // Puts two lines before the body, so line n of a body is line n + 2 of the file. The line
    // numbers expected from the compile report count on this.
    static std::string program(const std::string& body) {
        return "#name \"main\"\n#include \"stdlib.h\"\n" + body;
    }
};

TEST_F(JoinPage, ASourceOf16384BytesIsRefusedOneByteLessIsCompiled) {
    startWith(1);
    std::string source = program("int main() { MoveLeft(); return 0; }\n");
    // The filler comment brings the file to 16383 bytes whatever the program's length: size + 2
    // for the slashes + (16384 - size - 4) + 1 for the newline. The second load adds one newline
    // and reaches 16384, the first size refused.
    std::string padded = source + "//" + std::string(16384 - source.size() - 4, 'x') + "\n";
    ASSERT_EQ(padded.size(), 16383u);
    loadSource("ok.qs", padded);
    EXPECT_EQ(message(), text("join.compile done"));
    EXPECT_GT(page->imageSize, 0u);
    loadSource("big.qs", padded + "\n");
    EXPECT_EQ(message(), text("size too large(>32kb)"));
}

TEST_F(JoinPage, CompileResultsInTheirOrder) {
    startWith(1);
    struct Case {
        const char* body;
        const char* key;
    };
    const Case cases[] = {
        {"int main() { MoveLeft(); return 0; }\n", "join.compile done"},
        {"int main() { MoveLeft( return 0; }\n", "join.compile failed"},
        {"string s; int main() { s = \"hello\"; return 0; }\n", "join.quarnscript limit"},
        {"int big[2000]; int main() { big[1] = 2; return 0; }\n", "join.heap overflow"},
    };
    // Calls joinLoadSource directly, since loadSource would close the report before its visibility
    // is checked. Whatever opened is closed at the end of the round, so the next case starts with
    // neither showing.
    for (const Case& c : cases) {
        writeFile("case.qs", program(c.body));
        joinLoadSource(app.joinPage, (dir / "case.qs").c_str());
        EXPECT_STREQ(page->lastMessage, c.key) << c.body;
        const bool failed = std::string(c.key) == "join.compile failed";
        // A failed compile shows its report instead of the one-line message.
        EXPECT_EQ(page->reportPanel->visible != 0, failed) << c.body;
        if (!failed) {
            EXPECT_EQ(message(), text(c.key)) << c.body;
        }
        // The limit and heap refusals leave no image either, just like a failed compile; a
        // non-zero imageSize therefore means a program that can be used.
        EXPECT_EQ(page->imageSize != 0, std::string(c.key) == "join.compile done") << c.body;
        if (page->messageBox->visible) dismiss();
        if (page->reportPanel->visible) closeReport();
    }
}

// The report names the file and the line, shows the line and puts a caret under the token, as
// ortivex-cli build does; it takes all input until the player closes it.
TEST_F(JoinPage, AFailedCompileShowsItsReportUntilClosed) {
    startWith(1);
    struct Case {
        const char* body;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"int main() {\n  int a;\n  a = b + 1;\n  return a;\n}\n",
         {"bad.qs:5: Function error.", " 5 |   a = b + 1;", "   |       ^"}},
        {"int main() {\n  int a = 1\n  return a;\n}\n",
         {"bad.qs:4: Unexpected opcode.", " 4 |   int a = 1",
          "   |            ^ a ';' is missing here: the statement runs on into the next line"}},
        {"int main() {\n  MoveLeft( return 0; }\n",
         {"bad.qs:4: the compiler stopped here", " 4 |   MoveLeft( return 0; }"}},
    };
    for (const Case& c : cases) {
        writeFile("bots/bad.qs", program(c.body));
        joinLoadSource(app.joinPage, (dir / "bots" / "bad.qs").c_str());
        ASSERT_TRUE(page->reportPanel->visible) << c.body;
        std::vector<std::string> lines = reportLines();
        EXPECT_EQ(lines, c.lines);
        EXPECT_TRUE(page->reportPanel->onModalPath);
        closeReport();
        EXPECT_FALSE(page->reportPanel->visible);
    }
    // A program without its name line says what it must begin with.
    writeFile("bots/bad.qs", "int main() { return 0; }\n");
    joinLoadSource(app.joinPage, (dir / "bots" / "bad.qs").c_str());
    ASSERT_TRUE(page->reportPanel->visible);
    EXPECT_EQ(reportLines(),
              std::vector<std::string>{"bad.qs:1: the program must begin with the line #name \"main\""});
    // OK closes it too.
    frame();
    UiObject* ok = nullptr;
    // The panel's button is found by its kind among the children, as the test has no named pointer
    // to it.
    for (UiObject* child = page->reportPanel->firstChild; child; child = child->nextSibling) {
        if (child->kind == UiPushButtonKind) ok = child;
    }
    ASSERT_NE(ok, nullptr);
    const UiPoint at = ok->absolutePosition();
    click(at.x + ok->width / 2, at.y + ok->height / 2);
    frame(300);
    EXPECT_FALSE(page->reportPanel->visible);
}

TEST_F(JoinPage, ACompiledProgramNamesItselfOnTheLoadButton) {
    startWith(1);
    loadSource("bots/bot.alpha.c", program("int main() { MoveUp(); return 0; }\n"));
    ASSERT_EQ(message(), text("join.compile done"));
    char expected[256];
    // Built from the same language text as the page uses, with "bot" put in: the file's name up to
    // its first dot.
    formatInto(expected, sizeof expected, lookupText(app.language, "join.code loaded"), "bot");
    EXPECT_STREQ(pushButtonData(bracketButtonData(page->loadButton)->button)->text, expected);
}

TEST_F(JoinPage, AFailedLoadForgetsTheProgram) {
    startWith(1);
    loadSource("good.qs", program("int main() { MoveUp(); return 0; }\n"));
    // The label must end with the program's name: "good" is first found four characters before the
    // end.
    EXPECT_EQ(label().find("good"), label().size() - 4);
    loadSource("bad.qs", program("int main( {\n"));
    EXPECT_EQ(page->imageSize, 0u);
    EXPECT_EQ(label(), text("join.load"));  // the button no longer names a loaded program
    // With a name in the field, the missing program is what is left for simulate to refuse.
    typeInto(page->nameField, "mine");
    joinSimulate(app.joinPage);
    EXPECT_EQ(message(), text("join.invalid code"));
    dismiss();
    // A file that cannot be read says so and forgets the program as well.
    loadSource("good.qs", program("int main() { MoveUp(); return 0; }\n"));
    ASSERT_GT(page->imageSize, 0u);
    // An unreadable file is told in the message box, not in the report, and clears the program
    // loaded just before.
    joinLoadSource(app.joinPage, (dir / "missing.qs").c_str());
    EXPECT_EQ(message(), text("join.cannot read"));
    EXPECT_EQ(page->imageSize, 0u);
    EXPECT_EQ(label(), text("join.load"));
}

TEST_F(JoinPage, ALoadedProgramNamesAnEmptyNameField) {
    startWith(1);
    loadSource("bots/spiral.v2.qs", program("int main() { MoveUp(); return 0; }\n"));
    EXPECT_STREQ(fieldValue(page->nameField), "spiral");
    // A name the player gave stays.
    loadSource("bots/walker.qs", program("int main() { MoveUp(); return 0; }\n"));
    EXPECT_STREQ(fieldValue(page->nameField), "spiral");
    // A failed load names nothing.
    typeInto(page->nameField, std::string(6, '\b'));
    // Six backspaces remove the six letters of "spiral"; the field must be empty here, or the
    // failed load would have nothing to fill and the next check would prove nothing.
    ASSERT_STREQ(fieldValue(page->nameField), "");
    loadSource("bots/broken.qs", program("int main( {\n"));
    EXPECT_STREQ(fieldValue(page->nameField), "");
}

TEST_F(JoinPage, SimulateNeedsANameButNoAuthor) {
    startWith(1);
    loadSource("good.qs", program("int main() { MoveUp(); return 0; }\n"));
    typeInto(page->nameField, "\b\b\b\b");  // the load named it after its file
    joinSimulate(app.joinPage);
    EXPECT_EQ(message(), text("join.invalid name"));
    EXPECT_FALSE(app.battlePage->visible);
    typeInto(page->nameField, "mine");
    joinSimulate(app.joinPage);
    EXPECT_TRUE(app.battlePage->visible);
    EXPECT_FALSE(app.joinPage->visible);
    // The simulated program reaches the battle page through the major slot, which now holds its
    // name and its image.
    EXPECT_STREQ(majorSlot().name().text, "mine");
    EXPECT_GT(majorSlot().imageSize(), 0u);
}

// No program is loaded, and each step fills just the field that was refused last. The messages
// therefore show the order of the checks: name, author, key, then code.
TEST_F(JoinPage, PublishChecksEveryFieldInOrder) {
    startWith(1);
    joinPublish(app.joinPage);
    EXPECT_EQ(message(), text("join.invalid name"));
    typeInto(page->nameField, "mine");
    joinPublish(app.joinPage);
    EXPECT_EQ(message(), text("join.invalid author"));
    typeInto(page->authorField, "me");
    joinPublish(app.joinPage);
    EXPECT_EQ(message(), text("join.need key"));
    typeInto(page->keyField, "k1");
    joinPublish(app.joinPage);
    EXPECT_EQ(message(), text("join.invalid code"));
}

TEST_F(JoinPage, AChosenPictureBecomesTheProgramsPicture) {
    startWith(1);
    ASSERT_EQ(page->picture128.width, 128);  // the gear by default
    ASSERT_EQ(page->picture48.width, 48);
    // A copy of the pixels, since the page's own picture is replaced later and is compared with
    // this one.
    const std::vector<uint32_t> gear(page->picture48.pixels, page->picture48.pixels + 48 * 48);
    // The name says PNG but the content is text, so the load fails and the picture already chosen
    // must stay.
    writeFile("notes.png", "not a picture");
    joinLoadPicture(app.joinPage, (dir / "notes.png").c_str());
    EXPECT_TRUE(std::equal(gear.begin(), gear.end(), page->picture48.pixels));
    joinLoadPicture(app.joinPage, (dir / "assets" / "rank1.png").c_str());
    EXPECT_EQ(page->picture128.width, 128);
    EXPECT_EQ(page->picture128.height, 128);
    EXPECT_FALSE(std::equal(gear.begin(), gear.end(), page->picture48.pixels));
    // Simulate carries the 48 x 48 picture in the record.
    loadSource("good.qs", program("int main() { MoveUp(); return 0; }\n"));
    typeInto(page->nameField, "mine");
    joinSimulate(app.joinPage);
    EXPECT_EQ(std::memcmp(majorSlot().picture(), page->picture48.pixels, recordPictureBytes), 0);
}

// The edit box holds stars while page->key holds the real characters, so every edit has to be
// carried over to the same place in the key.
TEST_F(JoinPage, TheKeyFieldShowsStars) {
    startWith(1);
    typeInto(page->keyField, "secret");
    EXPECT_STREQ(editText(edit(page->keyField)), "******");
    EXPECT_STREQ(page->key, "secret");
    type("\b");
    EXPECT_STREQ(editText(edit(page->keyField)), "*****");
    EXPECT_STREQ(page->key, "secre");
    // An edit in the middle goes to its place in the key.
    editBoxData(edit(page->keyField))->caret = 2;
    type("X");
    EXPECT_STREQ(page->key, "seXcre");
    EXPECT_EQ(editBoxData(edit(page->keyField))->caret, 3);
}

TEST_F(JoinPage, PublishToAnUnreachableServerFails) {
    startWith(1);  // nothing listens on port 1
    loadSource("good.qs", program("int main() { MoveUp(); return 0; }\n"));
    typeInto(page->nameField, "mine");
    typeInto(page->authorField, "me");
    typeInto(page->keyField, "k1");
    joinPublish(app.joinPage);
    // The failure is known when joinPublish returns; no frames are needed, unlike the waiting
    // publish in the next test.
    EXPECT_EQ(message(), text("join.connect failed"));
}

TEST_F(JoinPage, PublishStoresTheProgramOnTheServer) {
    gametest::TestServer server;
    // The server starts first because the client's configuration needs its port. Its directory
    // lies inside the test's own, so TearDown removes it too.
    ASSERT_TRUE(server.start((dir / "served").string()));
    startWith(server.port());
    loadSource("good.qs", program("int main() { MoveUp(); return 0; }\n"));
    typeInto(page->nameField, "mine");
    typeInto(page->authorField, "me");
    typeInto(page->keyField, "wrong");
    joinPublish(app.joinPage);
    EXPECT_EQ(message(), text("join.invalid key"));
    // Five backspaces take away "wrong" before "k1" is typed; typeInto first dismisses the
    // refusal.
    typeInto(page->keyField, "\b\b\b\b\bk1");
    EXPECT_STREQ(page->key, "k1");
    // At once again: the server still holds this address, so the page waits under its notice.
    joinPublish(app.joinPage);
    EXPECT_TRUE(page->publishPending);
    EXPECT_EQ(message(), text("clientuptodate.connecting"));
    // Each round lets 10 ms really pass and gives the server and the page the same 10 ms. 400
    // rounds bound the wait at about 4 s; if the publish is still pending then, the message check
    // below fails.
    for (int i = 0; i < 400 && page->publishPending; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        server.tick(10);
        frame(10);
    }
    EXPECT_EQ(message(), text("join.publish succeeded"));
    // The server keeps the program in a file named by its key.
    EXPECT_TRUE(gametest::fs::exists(dir / "served" / "k1"));
}

}  // namespace

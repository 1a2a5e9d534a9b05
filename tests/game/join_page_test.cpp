// The join page: loading and compiling through the code browser, the size and limit refusals,
// the field checks of simulate and publish, the hidden key, and publishing to a real server.

#include "game/join_page.h"

#include <thread>

#include "contest/test_server.h"
#include "game/application.h"
#include "game/game_fixture.h"
#include "game/sync_object.h"
#include "ui/button.h"
#include "ui/edit_box.h"
#include "ui/message_box.h"
#include "ui/text_widgets.h"

namespace {

using gametest::GameFixture;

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
    std::string longName(200, 'x');
    char out[96];
    sourceBaseName(longName.c_str(), out);
    EXPECT_EQ(std::string(out), std::string(95, 'x'));
}

struct JoinPage : GameFixture {
    JoinPageData* page = nullptr;

    void startWith(int32_t port) {
        ASSERT_TRUE(start(gametest::clientConfig(port)));
        page = joinPageData(app.joinPage);
        showJoinPage(app);
        frame();
    }
    void SetUp() override { GameFixture::SetUp(); }

    std::string message() { return messageBoxData(page->messageBox)->text; }
    // Each result takes all input until its OK is pressed.
    void dismiss() { pressOk(page->messageBox); }
    std::string text(const char* key) { return lookupText(app.language, key); }
    UiObject* edit(UiObject* field) { return labelledFieldData(field)->edit; }

    // Clicks into a field's edit box and types.
    void typeInto(UiObject* field, const std::string& text) {
        if (page->messageBox->visible) dismiss();
        frame();
        // A click at the right end puts the caret after the text.
        const UiPoint at = edit(field)->absolutePosition();
        click(at.x + edit(field)->width - 5, at.y + 5);
        type(text);
    }

    void loadSource(const std::string& name, const std::string& source) {
        writeFile(name, source);
        joinLoadSource(app.joinPage, (dir / name).c_str());
        if (page->messageBox->visible) dismiss();
    }

    static std::string program(const std::string& body) {
        return "#name \"main\"\n#include \"stdlib.h\"\n" + body;
    }
};

TEST_F(JoinPage, ASourceOf16384BytesIsRefusedOneByteLessIsCompiled) {
    startWith(1);
    std::string source = program("int main() { MoveLeft(); return 0; }\n");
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
    for (const Case& c : cases) {
        loadSource("case.qs", program(c.body));
        EXPECT_EQ(message(), text(c.key)) << c.body;
        EXPECT_EQ(page->imageSize != 0, std::string(c.key) == "join.compile done") << c.body;
    }
}

TEST_F(JoinPage, ACompiledProgramNamesItselfOnTheLoadButton) {
    startWith(1);
    loadSource("bots/bot.alpha.c", program("int main() { MoveUp(); return 0; }\n"));
    ASSERT_EQ(message(), text("join.compile done"));
    char expected[256];
    formatInto(expected, sizeof expected, lookupText(app.language, "join.code loaded"), "bot");
    EXPECT_STREQ(pushButtonData(bracketButtonData(page->loadButton)->button)->text, expected);
}

TEST_F(JoinPage, AFailedLoadForgetsTheProgram) {
    startWith(1);
    loadSource("good.qs", program("int main() { MoveUp(); return 0; }\n"));
    loadSource("bad.qs", program("int main( {\n"));
    EXPECT_EQ(page->imageSize, 0u);
    typeInto(page->nameField, "mine");
    joinSimulate(app.joinPage);
    EXPECT_EQ(message(), text("join.invalid code"));
}

TEST_F(JoinPage, SimulateNeedsANameButNoAuthor) {
    startWith(1);
    loadSource("good.qs", program("int main() { MoveUp(); return 0; }\n"));
    joinSimulate(app.joinPage);
    EXPECT_EQ(message(), text("join.invalid name"));
    EXPECT_FALSE(app.battlePage->visible);
    typeInto(page->nameField, "mine");
    joinSimulate(app.joinPage);
    EXPECT_TRUE(app.battlePage->visible);
    EXPECT_FALSE(app.joinPage->visible);
    EXPECT_STREQ(majorSlot().name().text, "mine");
    EXPECT_GT(majorSlot().imageSize(), 0u);
}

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
    const std::vector<uint32_t> gear(page->picture48.pixels, page->picture48.pixels + 48 * 48);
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
    EXPECT_EQ(message(), text("join.connect failed"));
}

TEST_F(JoinPage, PublishStoresTheProgramOnTheServer) {
    gametest::TestServer server;
    ASSERT_TRUE(server.start((dir / "served").string()));
    startWith(server.port());
    loadSource("good.qs", program("int main() { MoveUp(); return 0; }\n"));
    typeInto(page->nameField, "mine");
    typeInto(page->authorField, "me");
    typeInto(page->keyField, "wrong");
    joinPublish(app.joinPage);
    EXPECT_EQ(message(), text("join.invalid key"));
    for (int i = 0; i < 10; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        server.tick(30);
    }
    typeInto(page->keyField, "\b\b\b\b\bk1");
    EXPECT_STREQ(page->key, "k1");
    joinPublish(app.joinPage);
    EXPECT_EQ(message(), text("join.publish succeeded"));
    EXPECT_TRUE(gametest::fs::exists(dir / "served" / "k1"));
}

}  // namespace

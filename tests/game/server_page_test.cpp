// The server page's line queue: console lines written from the server's threads reach the
// console on the frame thread in order; a full queue gives up its oldest lines and says so.

#include "game/server_page.h"

#include <thread>

#include "game/application.h"
#include "game/game_fixture.h"
#include "ui/console.h"
#include "ui/text_widgets.h"

namespace {

using gametest::GameFixture;

// Tests how lines travel from other threads to the console: the sink's write puts a line in a
// bounded queue, and drainServerLines, called here on the test's own thread, moves the queued
// lines into the page's console. Each test writes, drains and then checks the console's texts, its
// line count or the standard output. The fixture starts an application first, because page and
// sink both come from its server page.
struct ServerPage : GameFixture {
    ServerPageData* page = nullptr;
    void SetUp() override {
        GameFixture::SetUp();
        ASSERT_TRUE(start(gametest::clientConfig(1)));
        page = serverPageData(app.serverPage);
    }
    std::vector<std::string> consoleLines() {
        std::vector<std::string> lines;
        ConsoleData* console = consoleData(page->console);
        for (int32_t i = 0; i < console->lines.count; ++i) {
            auto* line = static_cast<ConsoleLine*>(console->lines.at(i));
            lines.emplace_back(textBlockData(line->block)->text.text());
        }
        return lines;
    }
};

TEST_F(ServerPage, LinesFromOtherThreadsArriveInTheirOrder) {
    const ServerSink sink = serverPageSink(app.serverPage);
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([sink, t] {
            for (int i = 0; i < 30; ++i) {
                const std::string line =
                    "writer " + std::to_string(t) + " line " + std::to_string(i);
                sink.write(sink.context, ServerConsoleLine, line.c_str());
            }
        });
    }
    // Joining first makes sure all 120 lines are written before the single drain. The writers may
    // interleave in any way, so only the order within one writer is checked.
    for (std::thread& w : writers) w.join();
    drainServerLines(app.serverPage);
    const std::vector<std::string> lines = consoleLines();
    ASSERT_EQ(lines.size(), 121u);  // "local server closed..." and 120 lines
    EXPECT_EQ(lines[0], "local server closed...");
    int next[4] = {0, 0, 0, 0};
    for (size_t i = 1; i < lines.size(); ++i) {
        const int t = lines[i][7] - '0';
        ASSERT_GE(t, 0);
        ASSERT_LT(t, 4);
        EXPECT_EQ(lines[i], "writer " + std::to_string(t) + " line " + std::to_string(next[t]));
        ++next[t];
    }
}

TEST_F(ServerPage, AFullQueueKeepsTheNewestLines) {
    const ServerSink sink = serverPageSink(app.serverPage);
    const int32_t total = kServerQueueLines + 25;
    for (int32_t i = 0; i < total; ++i) {
        sink.write(sink.context, ServerConsoleLine, ("line " + std::to_string(i)).c_str());
    }
    drainServerLines(app.serverPage);
    const std::vector<std::string> lines = consoleLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "line " + std::to_string(total - 1));
    testing::internal::CaptureStdout();
    app.consoleToStandardOutput = true;
    sink.write(sink.context, ServerConsoleLine, "one more");
    drainServerLines(app.serverPage);
    // The exact match also shows that the earlier loss is not reported a second time.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "one more\n");
    // The console keeps its newest 128 lines; the note about the lost ones was printed first.
    ConsoleData* console = consoleData(page->console);
    EXPECT_EQ(console->lines.count, console->maximumLines);
}

TEST_F(ServerPage, TheNoteNamesTheLostLines) {
    const ServerSink sink = serverPageSink(app.serverPage);
    for (int32_t i = 0; i < kServerQueueLines + 3; ++i) {
        sink.write(sink.context, ServerConsoleLine, "x");
    }
    // Raised before draining, because the note is the second line and a console at its usual limit
    // could drop it as newer lines arrive.
    consoleData(page->console)->maximumLines = 2000;
    drainServerLines(app.serverPage);
    const std::vector<std::string> lines = consoleLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], "(3 lines not shown)");
    // The two extra lines are the one from the start and the note.
    EXPECT_EQ(lines.size(), static_cast<size_t>(kServerQueueLines) + 2);
}

}  // namespace

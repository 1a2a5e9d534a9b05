#pragma once
// What the page tests share: a play directory of its own (the built assets, a config written
// by the test, a database), the one Application initialised in it as start-up does, frames run
// as the frame loop runs them, and real UiEvents sent through the tree as a player makes them.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "battle/program_record.h"
#include "game/application.h"
#include "game/battle_page.h"
#include "game/sync_object.h"
#include "ui/message_box.h"
#include "ui/ui_object.h"

namespace gametest {

namespace fs = std::filesystem;

inline Application& theApplication() {
    static Application* app = new Application;
    return *app;
}

// A client's settings for a server on localhost at the port.
inline std::string clientConfig(int32_t port, const std::string& extra = "") {
    return R"({"server": {"enable": false, "ip": "127.0.0.1", "listen": )" + std::to_string(port) +
           R"(, "version": "ortivex 1.0"})" + extra + "}";
}

struct GameFixture : ::testing::Test {
    fs::path previous;
    fs::path dir;
    Application& app = theApplication();

    void SetUp() override {
        previous = fs::current_path();
        dir = fs::temp_directory_path() /
              ("ortivex-pages-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "database");
        fs::copy(fs::path(ORTIVEX_BIN_DIR) / "assets", dir / "assets", fs::copy_options::recursive);
        fs::current_path(dir);
        std::memset(static_cast<void*>(clientProgramTable()), 0,
                    sizeof(ProgramRecord) * clientTableSize);
        majorSlot().clear();
    }

    void TearDown() override {
        fs::current_path(previous);
        fs::remove_all(dir);
    }

    void writeFile(const std::string& name, const std::string& text) {
        fs::create_directories((dir / name).parent_path());
        std::ofstream(dir / name, std::ios::binary) << text;
    }

    // Writes the settings and initialises the application from scratch, as start-up does.
    bool start(const std::string& config, bool synchronise = false) {
        writeFile("assets/config.json", config);
        app.~Application();
        new (&app) Application;
        std::snprintf(app.executableDirectory, sizeof app.executableDirectory, "%s", dir.c_str());
        if (!initialiseApplication(app)) return false;
        // The synchronisation starts at once and its notice takes all input; tests of other
        // pages begin with it idle, as after a finished attempt.
        if (!synchronise) syncObjectData(app.clientSync)->sync.state = SyncIdle;
        return true;
    }

    Surface& screen() { return app.runtime.renderSurface; }

    // One frame: update, clear, render, as the frame loop does.
    void frame(uint32_t elapsed = 16) {
        uiUpdatePass(app.rootObject, elapsed);
        screen().fillRaw(0, 0, screen().width - 1, screen().height - 1, 0xFF303030);
        uiRenderPass(screen(), app.rootObject, elapsed);
    }
    void frames(int n, uint32_t elapsed = 16) {
        for (int i = 0; i < n; ++i) frame(elapsed);
    }

    void send(const UiEvent& e) { uiDispatch(app.rootObject, e); }
    void move(float x, float y) { send(UiEvent::cursor(CursorMove, x, y)); }
    // A click without moving: down, click, up, as the frame loop maps one.
    void click(float x, float y) {
        move(x, y);
        send(UiEvent::cursor(CursorDown, x, y));
        send(UiEvent::cursor(CursorClick, x, y));
        send(UiEvent::cursor(CursorUp, x, y));
    }
    void key(int32_t code) { send(UiEvent::withValue(KeyDown, code)); }
    void type(const std::string& text) {
        for (char c : text) {
            char one[2] = {c, 0};
            send(UiEvent::withPointer(StringInput, one));
        }
    }

    // Presses the OK button of a message box that is showing and lets it close.
    void pressOk(UiObject* box) {
        frame();
        UiObject* ok = messageBoxData(box)->okButton;
        const UiPoint at = ok->absolutePosition();
        click(at.x + ok->width / 2, at.y + ok->height / 2);
        frame(300);
    }

    // Writes the render surface as a binary PPM picture (for looking at a page by eye).
    void saveScreen(const fs::path& path) {
        std::ofstream out(path, std::ios::binary);
        out << "P6\n" << screen().width << " " << screen().height << "\n255\n";
        for (int32_t y = 0; y < screen().height; ++y) {
            for (int32_t x = 0; x < screen().width; ++x) {
                const uint32_t c = pixel(x, y);
                const char rgb[3] = {static_cast<char>(c & 0xFF),
                                     static_cast<char>((c >> 8) & 0xFF),
                                     static_cast<char>((c >> 16) & 0xFF)};
                out.write(rgb, 3);
            }
        }
    }

    uint32_t pixel(int32_t x, int32_t y) { return screen().pixel(x, y); }
    // The number of pixels of the rectangle (corners inclusive) that have the colour.
    int32_t matching(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color) {
        int32_t n = 0;
        for (int32_t y = y1; y <= y2; ++y) {
            for (int32_t x = x1; x <= x2; ++x) n += pixel(x, y) == color;
        }
        return n;
    }
    // The number of pixels of the rectangle that differ from the colour.
    int32_t differing(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color) {
        int32_t n = 0;
        for (int32_t y = y1; y <= y2; ++y) {
            for (int32_t x = x1; x <= x2; ++x) n += pixel(x, y) != color;
        }
        return n;
    }
};

}  // namespace gametest

namespace gametest {

inline std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A sample bot built as the join page builds it, named and signed by the test.
inline void botRecord(ProgramRecord& record, const char* bot, const char* author = "tester") {
    record.clear();
    const std::string source = readText(fs::path(ORTIVEX_SOURCE_DIR) / "bots" / bot);
    static std::vector<uint8_t> region(recordBuildPoolSize);
    // The previous build's pool marked the region for the sanitizer.
    MemoryPool::releaseRegion(region.data(), static_cast<uint32_t>(region.size()));
    std::fill(region.begin(), region.end(), 0);
    MemoryPool pool;
    pool.create(region.data(), static_cast<uint32_t>(region.size()));
    BuildJob job;
    const RecordBuild build =
        buildRecordProgram(record, source.c_str(), static_cast<uint32_t>(source.size()), pool, job);
    EXPECT_EQ(build.outcome, RecordBuilt) << bot;
    std::string name(bot);
    name = name.substr(0, name.find('.'));
    record.setName(name.c_str());
    record.setAuthor(author);
}

// Fills the client table with the four sample bots, as a synchronisation would.
inline void fillTableWithBots() {
    const char* bots[] = {"hunter.qs", "painter.qs", "defender.qs", "walker.qs"};
    for (int i = 0; i < 4; ++i) botRecord(clientProgramTable()[i], bots[i]);
}

}  // namespace gametest

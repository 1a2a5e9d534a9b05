#pragma once
// What the widget tests share: a pool over a heap region whose free size is checked when the
// test ends, a 1200 x 800 render surface, and short helpers to send cursor, key and text events
// through a tree.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/surface.h"
#include "runtime/memory_pool.h"
#include "ui/ui_object.h"

namespace uitest {

class UiTest : public ::testing::Test {
protected:
    explicit UiTest(uint32_t regionSize = 8u << 20) : region(regionSize) {
        pool.create(region.data(), regionSize);
        startFree = pool.freeSize;
        root = UiObject::create(&pool, nullptr, 0, 0, 0, 1200, 800);
    }
    void SetUp() override { ASSERT_TRUE(surface.create(&pool, 1200, 800)); }
    // Deleting the tree and the surface gives every byte back.
    void TearDown() override {
        UiObject::destroy(root);
        surface.free();
        EXPECT_EQ(pool.liveCount, 0u);
        EXPECT_EQ(pool.freeSize, startFree);
    }

    void move(float x, float y) { uiDispatch(root, UiEvent::cursor(CursorMove, x, y)); }
    void drag(float x, float y) { uiDispatch(root, UiEvent::cursor(CursorDrag, x, y)); }
    void down(float x, float y) { uiDispatch(root, UiEvent::cursor(CursorDown, x, y)); }
    void up(float x, float y) { uiDispatch(root, UiEvent::cursor(CursorUp, x, y)); }
    void rightDown(float x, float y) { uiDispatch(root, UiEvent::cursor(CursorRDown, x, y)); }
    void wheel(float x, float y, float delta) {
        uiDispatch(root, UiEvent::cursor(CursorWheel, x, y, delta));
    }
    void click(float x, float y) {
        down(x, y);
        up(x, y);
    }
    void key(int32_t code) { uiDispatch(root, UiEvent::withValue(KeyDown, code)); }
    // Each byte as its own StringInput event, as the frame loop sends typed characters.
    void type(const std::string& text) {
        for (char c : text) {
            char one[2] = {c, 0};
            uiDispatch(root, UiEvent::withPointer(StringInput, one));
        }
    }
    void frame(uint32_t elapsed = 16) {
        uiUpdatePass(root, elapsed);
        surface.fillRaw(0, 0, surface.width - 1, surface.height - 1, 0xFF303030);
        uiRenderPass(surface, root, elapsed);
    }
    Color at(int32_t x, int32_t y) const { return surface.pixel(x, y); }

    std::vector<uint8_t> region;
    MemoryPool pool;
    uint32_t startFree = 0;
    UiObject* root = nullptr;
    Surface surface;
};

// Counts the events of each type raised on an object.
struct EventLog {
    std::vector<UiEvent> events;
    int count(uint32_t type) const {
        int n = 0;
        for (const UiEvent& e : events) n += e.type == type;
        return n;
    }
    static void record(UiObject*, UiEvent e, void* user) {
        static_cast<EventLog*>(user)->events.push_back(e);
    }
    void watch(UiObject* o, uint32_t type = UiAnyEvent) { o->addHandler(type, record, this); }
};

}  // namespace uitest

// The object tree: dispatch order, the modal path and absorbs, the two passes, deletion order
// and memory.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/ui_object.h"
#include "ui_test_support.h"

namespace {

using uitest::EventLog;
using uitest::UiTest;

// Every handler and behaviour function below appends "name:what" to one trace.
std::vector<std::string>* trace = nullptr;

// Used as the data block of a test object. It holds only a pointer, so the name itself must
// outlive the object, which the literals used here do.
struct Named {
    const char* name;
};

// Expects the object's data to be a Named and trace to be set, and checks neither. Only objects
// made by TreeTest::named may use these functions.
void note(UiObject* o, const char* what) {
    trace->push_back(std::string(static_cast<Named*>(o->data)->name) + ":" + what);
}
void handlerNote(UiObject* o, UiEvent, void*) {
    note(o, "event");
}
void renderNote(Surface&, UiObject* o, uint32_t) {
    note(o, "render");
}
void updateNote(UiObject* o, uint32_t) {
    note(o, "update");
}
// Reads the name from the object's data, so the free function has to be called while that block
// still exists.
void freeNote(UiObject* o) {
    note(o, "free");
}

class TreeTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // The callbacks are plain functions and reach the fixture's log through this pointer.
        trace = &log;
    }
    void TearDown() override {
        // The base class goes first: if objects are deleted there, their free functions still
        // append to trace, which must not be null yet.
        UiTest::TearDown();
        trace = nullptr;
    }
    // Each object reports updates, rendering, CursorDown and its deletion under its name. The
    // local Named may go out of scope, because createWith copies the bytes into the object's own
    // data block.
    UiObject* named(UiObject* parent, const char* name, float x = 0, float y = 0, float w = 100,
                    float h = 100) {
        Named n{name};
        UiObject* o = UiObject::createWith(&pool, parent, x, y, 0, w, h, 0, updateNote, renderNote,
                                           freeNote, &n, sizeof n);
        o->addHandler(CursorDown, handlerNote, nullptr);
        return o;
    }
    // Hands out the entries and leaves the log empty, so each check covers only what happened
    // since the last call.
    std::vector<std::string> take() {
        std::vector<std::string> out;
        out.swap(log);
        return out;
    }
    std::vector<std::string> log;
};

using Trace = std::vector<std::string>;

TEST_F(TreeTest, CreateSetsDefaultsAndLinksInCreationOrder) {
    UiObject* a = UiObject::create(&pool, root, 1, 2, 3, 4, 5);
    UiObject* b = UiObject::create(&pool, root, 0, 0, 0, 1, 1);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(root->firstChild, a);
    EXPECT_EQ(a->nextSibling, b);
    EXPECT_EQ(b->previousSibling, a);
    EXPECT_EQ(b->parent, root);
    // Each of the three flags starts as 1, so the sum is 3.
    EXPECT_EQ(a->active + a->visible + a->receivesEvents, 3u);
    EXPECT_EQ(a->worldSlot, -1);
    EXPECT_EQ(a->diameter, 0.0f);
    EXPECT_EQ(a->z, 3.0f);
    UiObject* c = UiObject::create(&pool, a, 10, 20, 0, 1, 1);
    UiPoint p = c->absolutePosition();
    // Positions are relative to the parent and are added up along the chain: 1 + 10 and 2 + 20.
    EXPECT_EQ(p.x, 11.0f);
    EXPECT_EQ(p.y, 22.0f);
}

TEST_F(TreeTest, CreateWithCopiesOrZeroFillsTheData) {
    const int32_t values[3] = {7, 8, 9};
    UiObject* a = UiObject::createWith(&pool, root, 0, 0, 0, 1, 1, 42, nullptr, nullptr, nullptr,
                                       values, sizeof values);
    // A null source with a size of 12 still allocates the block and fills all three integers with
    // zero.
    UiObject* b = UiObject::createWith(&pool, root, 0, 0, 0, 1, 1, 43, nullptr, nullptr, nullptr,
                                       nullptr, 12);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->kind, 42);
    EXPECT_EQ(static_cast<int32_t*>(a->data)[2], 9);
    EXPECT_EQ(static_cast<int32_t*>(b->data)[0], 0);
    EXPECT_EQ(static_cast<int32_t*>(b->data)[2], 0);
}

TEST_F(TreeTest, ExhaustedPoolLinksNothingAndKeepsNothing) {
    // Large enough for a few objects but not for an object with 400 more bytes, so each kind of
    // failure can be reached.
    std::vector<uint8_t> small(600);
    MemoryPool tiny;
    tiny.create(small.data(), static_cast<uint32_t>(small.size()));
    UiObject* r = UiObject::create(&tiny, nullptr, 0, 0, 0, 1, 1);
    ASSERT_NE(r, nullptr);
    const uint32_t before = tiny.freeSize;
    // A record fits but a large data block does not: nothing stays allocated or linked.
    EXPECT_EQ(
        UiObject::createWith(&tiny, r, 0, 0, 0, 1, 1, 1, nullptr, nullptr, nullptr, nullptr, 400),
        nullptr);
    // The record was allocated before the data block failed. An equal free size shows that it was
    // given back.
    EXPECT_EQ(tiny.freeSize, before);
    EXPECT_EQ(r->firstChild, nullptr);
    // Uses up the pool until not even a record fits, so that adding handlers fails next.
    while (UiObject::create(&tiny, r, 0, 0, 0, 1, 1)) {
    }
    // One or two handlers may still find room in what is left, so the test only asks that three in
    // a row do not all succeed.
    EXPECT_FALSE(r->addHandler(0, handlerNote, nullptr) && r->addHandler(0, handlerNote, nullptr) &&
                 r->addHandler(0, handlerNote, nullptr));
    // Deleting the parent takes the children and handlers with it, which leaves no live block in
    // the pool.
    UiObject::destroy(r);
    EXPECT_EQ(tiny.liveCount, 0u);
}

TEST_F(TreeTest, OverlappingSiblingsSeeAClickTopmostFirst) {
    named(root, "lower", 10, 10, 100, 30);
    named(root, "upper", 50, 10, 100, 30);
    // The point x = 60 lies in both objects, 10 to 109 and 50 to 149. The one created later is on
    // top and sees the event first, but does not keep it from the other.
    down(60, 20);
    EXPECT_EQ(take(), (Trace{"upper:event", "lower:event"}));
}

TEST_F(TreeTest, ChildrenSeeEventsBeforeTheirParentAndTheRootLast) {
    UiObject* a = named(root, "a");
    named(a, "a1");
    named(a, "a2");
    named(root, "b");
    root->addHandler(
        CursorDown, [](UiObject*, UiEvent, void*) { trace->push_back("root"); }, nullptr);
    down(1, 1);
    // Dispatch walks the siblings from the last to the first and enters each subtree before
    // calling the object's own handlers. That is the reverse of the drawing order.
    EXPECT_EQ(take(), (Trace{"b:event", "a2:event", "a1:event", "a:event", "root"}));
}

TEST_F(TreeTest, ModalDialogTakesAllInputAndIsDrawnOverItsLaterSiblings) {
    named(root, "before");
    UiObject* dialog = named(root, "dialog");
    named(dialog, "button");
    named(root, "after");
    // Marks the dialog as modal and every object from it up to the root as lying on the modal
    // path. Dispatch then follows that path only.
    dialog->makeModal();
    EXPECT_TRUE(dialog->modal && dialog->onModalPath && root->onModalPath);
    down(1, 1);
    // Neither the siblings nor handlers outside the dialog's subtree get the event.
    EXPECT_EQ(take(), (Trace{"button:event", "dialog:event"}));
    uiRenderPass(surface, root, 0);
    // The dialog is moved to the end of the drawing order with its subtree, although "after" was
    // created later.
    EXPECT_EQ(take(), (Trace{"before:render", "after:render", "dialog:render", "button:render"}));

    // Closing both hides the object and clears the path, so its former siblings receive events
    // again.
    dialog->close();
    EXPECT_FALSE(dialog->visible);
    EXPECT_FALSE(dialog->onModalPath || root->onModalPath);
    down(1, 1);
    EXPECT_EQ(take(), (Trace{"after:event", "before:event"}));
}

TEST_F(TreeTest, SecondModalObjectInTheSameScopeEndsTheFirst) {
    UiObject* first = named(root, "first");
    UiObject* second = named(root, "second");
    first->makeModal();
    // Both share a parent, and only one child of a parent can be modal, so the first loses its
    // state without being closed.
    second->makeModal();
    EXPECT_FALSE(first->modal || first->onModalPath);
    EXPECT_TRUE(second->modal);
    down(1, 1);
    EXPECT_EQ(take(), (Trace{"second:event"}));
}

TEST_F(TreeTest, ModalInsideAModalDialogKeepsTheOuterOne) {
    UiObject* outer = named(root, "outer");
    UiObject* a = named(outer, "a");
    UiObject* b = named(outer, "b");
    outer->makeModal();
    a->makeModal();
    b->makeModal();
    EXPECT_TRUE(outer->modal);
    // b has replaced a within outer, while outer stays modal because it belongs to the scope
    // above. The event goes to b alone, and not even outer's own handler is called.
    EXPECT_FALSE(a->onModalPath);
    down(1, 1);
    EXPECT_EQ(take(), (Trace{"b:event"}));
}

// A modal object whose modality ends while it handles an event: without absorbs the event goes
// on to the siblings; with absorbs it stops there.
TEST_F(TreeTest, AbsorbsStopsTheEventWhoseHandlerEndedModality) {
    // The same tree is built once for each setting of absorbs.
    for (uint32_t absorbs : {0u, 1u}) {
        UiObject* page = named(root, "page");
        named(page, "earlier");
        UiObject* dialog = named(page, "dialog");
        named(page, "later");
        dialog->absorbs = absorbs;
        // Runs after the handler that named() registered, so the trace already holds
        // "dialog:event" when modality ends.
        dialog->addHandler(
            CursorDown, [](UiObject* o, UiEvent, void*) { o->close(); }, nullptr);
        dialog->makeModal();
        down(1, 1);
        if (absorbs) {
            EXPECT_EQ(take(), (Trace{"dialog:event"}));
        } else {
            // With modality gone the event continues as in a plain tree, siblings from last to
            // first and then the parent. The dialog does not get it twice.
            EXPECT_EQ(take(),
                      (Trace{"dialog:event", "later:event", "earlier:event", "page:event"}));
        }
        UiObject::destroy(page);
        // Throws away the free entries from deleting the page, which would otherwise begin the
        // next round's trace.
        take();
    }
}

TEST_F(TreeTest, InvisibleInactiveOrDeafObjectsAreSkippedWithTheirSubtrees) {
    UiObject* hidden = named(root, "hidden");
    named(hidden, "hiddenChild");
    UiObject* deaf = named(root, "deaf");
    named(deaf, "deafChild");
    // Each object lacks one condition for receiving events, and its child, which meets them all,
    // is left out with it.
    hidden->visible = 0;
    deaf->receivesEvents = 0;
    down(1, 1);
    EXPECT_EQ(take(), Trace{});
    // Restored so that active is the only flag that can stop the event in the second half.
    deaf->receivesEvents = 1;
    deaf->active = 0;
    down(1, 1);
    EXPECT_EQ(take(), Trace{});
}

TEST_F(TreeTest, InactiveObjectIsNotUpdatedButStillDrawn) {
    UiObject* a = named(root, "a");
    named(a, "child");
    named(root, "b");
    a->active = 0;
    uiUpdatePass(root, 5);
    // Inactivity also keeps the child from being updated. The render pass below pays no attention
    // to it.
    EXPECT_EQ(take(), (Trace{"b:update"}));
    uiRenderPass(surface, root, 5);
    EXPECT_EQ(take(), (Trace{"a:render", "child:render", "b:render"}));
}

TEST_F(TreeTest, NegativeSizeIsNotDrawnButItsChildrenAre) {
    UiObject* a = named(root, "a", 0, 0, -1, 10);
    named(a, "child");
    // Set in addition to the normal render function: a width of -1 has to suppress both, while the
    // child is still drawn.
    a->afterRender = renderNote;
    uiRenderPass(surface, root, 0);
    EXPECT_EQ(take(), (Trace{"child:render"}));
}

TEST_F(TreeTest, DeleteFreesChildrenLastFirstThenTheObjectAndGivesEveryByteBack) {
    const uint32_t before = pool.freeSize;
    UiObject* a = named(root, "a");
    named(a, "c1");
    UiObject* c2 = named(a, "c2");
    named(c2, "g");
    named(a, "c3");
    UiObject* b = named(root, "b");
    UiObject::destroy(a);
    // Children go from last to first, each with its own subtree before itself, so a free function
    // never runs after that of its parent.
    EXPECT_EQ(take(), (Trace{"c3:free", "g:free", "c2:free", "c1:free", "a:free"}));
    // The remaining sibling has to become the first child and must not point back to the deleted
    // one.
    EXPECT_EQ(root->firstChild, b);
    EXPECT_EQ(b->previousSibling, nullptr);
    UiObject::destroy(b);
    EXPECT_EQ(pool.freeSize, before);
    // Deletion, dispatch and both passes accept null and do nothing.
    UiObject::destroy(nullptr);
    uiDispatch(nullptr, UiEvent::of(CursorDown));
    uiUpdatePass(nullptr, 1);
    uiRenderPass(surface, nullptr, 1);
}

TEST_F(TreeTest, DeletingAMiddleChildJoinsItsSiblings) {
    UiObject* a = named(root, "a");
    UiObject* b = named(root, "b");
    UiObject* c = named(root, "c");
    UiObject::destroy(b);
    EXPECT_EQ(a->nextSibling, c);
    EXPECT_EQ(c->previousSibling, a);
    b = named(root, "d");
    b->makeModal();
    // Deleting a modal object must also clear the path above it, or the root would go on directing
    // events to an object that no longer exists.
    UiObject::destroy(b);
    EXPECT_FALSE(root->onModalPath);
    take();
}

TEST_F(TreeTest, AnyTypeHandlerSeesEveryEventIncludingRaisedOnes) {
    UiObject* a = UiObject::create(&pool, root, 0, 0, 0, 10, 10);
    EventLog events;
    // Watching without a type matches every event: the press, the key sent through the root, and
    // the one raised on the object directly.
    events.watch(a);
    down(1, 1);
    uiDispatch(root, UiEvent::withValue(KeyDown, KeyEnter));
    a->raise(UiEvent::of(Execute));
    ASSERT_EQ(events.events.size(), 3u);
    EXPECT_EQ(events.events[1].value(), KeyEnter);
    EXPECT_EQ(events.count(Execute), 1);
    // Handlers run in registration order, each with its own copy of the event.
    std::vector<int32_t> seen;
    a->addHandler(
        Execute,
        [](UiObject*, UiEvent e, void* u) {
            static_cast<std::vector<int32_t>*>(u)->push_back(e.value());
            // Changes only this handler's copy. The next handler still reads 5 and stores 5 + 1 =
            // 6.
            e.setValue(99);
        },
        &seen);
    a->addHandler(
        Execute,
        [](UiObject*, UiEvent e, void* u) {
            static_cast<std::vector<int32_t>*>(u)->push_back(e.value() + 1);
        },
        &seen);
    a->raise(UiEvent::withValue(Execute, 5));
    EXPECT_EQ(seen, (std::vector<int32_t>{5, 6}));
}

TEST_F(TreeTest, AdoptFunctionLinksChildrenElsewhere) {
    UiObject* holder = UiObject::create(&pool, nullptr, 0, 0, 0, 0, 0);
    UiObject* area = UiObject::create(&pool, root, 0, 0, 0, 10, 10);
    area->data = holder;
    // Takes the place of the normal linking when a child is created, so the function has to set
    // the parent and the links itself. This one handles a single child.
    area->adoptChild = [](UiObject* o, UiObject* child) {
        UiObject* h = static_cast<UiObject*>(o->data);
        child->parent = h;
        h->firstChild = child;
    };
    UiObject* child = UiObject::create(&pool, area, 0, 0, 0, 1, 1);
    EXPECT_EQ(area->firstChild, nullptr);
    EXPECT_EQ(holder->firstChild, child);
    // Cleared before the holder goes, because the area lives on and would otherwise keep a pointer
    // to a deleted object.
    area->data = nullptr;
    UiObject::destroy(holder);
}

TEST_F(TreeTest, SaturatingConversion) {
    // A plain cast of a float outside the integer range is undefined in C++, so the conversion
    // stops at the limits and turns a value that is not a number into 0. Fractions are cut toward
    // zero, as -7.9 becoming -7 shows.
    EXPECT_EQ(uiToInt(1e30f), INT32_MAX);
    EXPECT_EQ(uiToInt(-1e30f), INT32_MIN);
    EXPECT_EQ(uiToInt(0.0f / 0.0f), 0);
    EXPECT_EQ(uiToInt(-7.9f), -7);
}

}  // namespace

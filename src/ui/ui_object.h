#pragma once
// UiObject and UiEvent: the object tree that everything on screen is made of. Every widget is a
// UiObject with a kind number, a data block and function slots; the frame loop dispatches the
// queued UiEvents through the tree front to back (later siblings before earlier ones, children
// before their parent, a modal path letting one dialog take all input), then runs the update
// pass and the render pass (parents before children, a modal object over its siblings). Every
// object, handler node and data block comes from the pool given at creation. The tree is used
// by the frame thread only.

#include <cstdint>
#include <cstring>

#include "graphics/surface.h"
#include "runtime/memory_pool.h"

// Event type numbers; handlers registered for UiAnyEvent see every type.
enum UiEventType : uint32_t {
    UiAnyEvent = 0,
    CursorMove = 1,     // pointer moved, left button up: x, y
    CursorUp = 2,       // left button released: x, y
    CursorRDown = 3,    // right button pressed: x, y
    CursorDown = 4,     // left button pressed: x, y
    CursorRUp = 5,      // right button released: x, y
    CursorOver = 6,     // push button, on itself: the cursor entered it
    CursorLeave = 7,    // push button, on itself: the cursor left it
    CursorWheel = 8,    // wheel turned: x, y, wheel delta
    CursorClick = 9,    // left button released where it was pressed (before its CursorUp): x, y
    CursorDrag = 10,    // pointer moved, left button down: x, y
    StringInput = 11,   // a character was typed: pointer to a one-character text
    Execute = 12,       // buttons, the console on Enter, message box callbacks
    ValueChanged = 13,  // value widgets, on themselves; lists: the selected index
    KeyDown = 15,       // a key was pressed: the virtual key code
    Collision = 17,     // a world, on the impacting object: pointer to the other object
    WindowResize = 19,  // the client area changed size: width, height
    FocusIn = 20,       // an edit box gained the focus: 1
    FocusOut = 21,      // an edit box lost the focus
    Closed = 22,        // file browser, on itself, when it closes
    CursorMUp = 24,     // middle button released: x, y
    CursorMDown = 25,   // middle button pressed: x, y
};

// Virtual key codes the widgets react to (the window layer maps the platform's keys onto them).
enum UiKeyCode : int32_t {
    KeyBackspace = 8,
    KeyTab = 9,
    KeyEnter = 13,
    KeyEscape = 27,
};

// Widget kind numbers; 0 is a plain object.
enum UiKind : int32_t {
    UiPlainKind = 0,
    UiTextBoxKind = 1,
    UiImageBoxKind = 3,
    UiScrollBarKind = 5,
    UiListKind = 6,
    UiListRowKind = 7,
    UiPushButtonKind = 8,
    UiEditBoxKind = 9,
    UiScrollAreaKind = 10,
    UiTextBlockKind = 11,
    UiBracketButtonKind = 13,
    UiMenuBarKind = 20,
    UiFileBrowserKind = 23,
    UiMessageBoxKind = 26,
    UiLabelledFieldKind = 33,
    UiConsoleKind = 44,
};

constexpr int32_t keyModifierShift = 1;

// One event, copied by value at every step of dispatch. The 8-byte payload is read as two
// floats (cursor x and y), a 32-bit integer (key code, value) or a pointer (text, object).
struct UiEvent {
    uint32_t type = 0;
    uint8_t payload[8] = {};
    float wheelDelta = 0;
    uint8_t further[20] = {};  // zero unless a sender documents otherwise

    float x() const { return readFloat(0); }
    float y() const { return readFloat(4); }
    int32_t value() const {
        int32_t v;
        std::memcpy(&v, payload, sizeof v);
        return v;
    }
    const void* pointer() const {
        const void* p;
        std::memcpy(&p, payload, sizeof p);
        return p;
    }
    const char* text() const { return static_cast<const char*>(pointer()); }
    // KeyDown: the modifier keys held (keyModifierShift), in the payload's second word.
    int32_t modifiers() const {
        int32_t v;
        std::memcpy(&v, payload + 4, sizeof v);
        return v;
    }
    void setModifiers(int32_t v) { std::memcpy(payload + 4, &v, sizeof v); }

    void setPosition(float px, float py) {
        std::memcpy(payload, &px, sizeof px);
        std::memcpy(payload + 4, &py, sizeof py);
    }
    void setValue(int32_t v) {
        std::memset(payload, 0, sizeof payload);
        std::memcpy(payload, &v, sizeof v);
    }
    void setPointer(const void* p) { std::memcpy(payload, &p, sizeof p); }

    static UiEvent of(uint32_t eventType) {
        UiEvent e;
        e.type = eventType;
        return e;
    }
    static UiEvent cursor(uint32_t eventType, float px, float py, float wheel = 0) {
        UiEvent e = of(eventType);
        e.setPosition(px, py);
        e.wheelDelta = wheel;
        return e;
    }
    static UiEvent withValue(uint32_t eventType, int32_t v) {
        UiEvent e = of(eventType);
        e.setValue(v);
        return e;
    }
    static UiEvent withPointer(uint32_t eventType, const void* p) {
        UiEvent e = of(eventType);
        e.setPointer(p);
        return e;
    }

private:
    float readFloat(int offset) const {
        float v;
        std::memcpy(&v, payload + offset, sizeof v);
        return v;
    }
};

struct UiObject;

using UiUpdateFunction = void (*)(UiObject* object, uint32_t elapsed);
using UiRenderFunction = void (*)(Surface& surface, UiObject* object, uint32_t elapsed);
using UiFreeFunction = void (*)(UiObject* object);
using UiAdoptFunction = void (*)(UiObject* object, UiObject* child);
// A handler gets its own copy of the event, which it may change freely.
using UiHandlerFunction = void (*)(UiObject* object, UiEvent event, void* user);

// One registered handler; the list keeps registration order.
struct UiHandler {
    uint32_t type = 0;  // UiAnyEvent: every type
    UiHandlerFunction function = nullptr;
    void* user = nullptr;
    UiHandler* next = nullptr;
    UiHandler* previous = nullptr;
};

struct UiPoint {
    float x = 0;
    float y = 0;
};

struct UiObject {
    float x = 0, y = 0;           // top-left corner relative to the parent's
    float z = 0;                  // depth, used by a world to sort its objects
    float width = 0, height = 0;  // a negative size is not drawn (its children still are)
    float diameter = 0;           // collision diameter in a world; non-zero: a circle
    uint32_t onModalPath = 0;     // set on the modal object and all its ancestors
    uint32_t modal = 0;           // set on the object that was made modal
    uint32_t absorbs = 0;  // a modal-path object whose modality ends while handling still stops
    uint32_t active = 1;   // the update pass runs this object and descends into it
    uint32_t visible = 1;  // the render pass draws this object and its subtree
    uint32_t receivesEvents = 1;
    int32_t kind = UiPlainKind;
    int32_t worldSlot = -1;
    uint32_t categoryMask = 0;
    uint32_t impactMask = 0;
    void* data = nullptr;  // kind-specific block from the same pool, freed with the object
    MemoryPool* pool = nullptr;
    UiObject* firstChild = nullptr;
    UiObject* parent = nullptr;
    UiObject* previousSibling = nullptr;
    UiObject* nextSibling = nullptr;
    UiHandler* handlers = nullptr;
    UiUpdateFunction update = nullptr;
    UiRenderFunction render = nullptr;
    UiFreeFunction free = nullptr;         // frees what the data block owns
    UiAdoptFunction adoptChild = nullptr;  // links children created under this object itself
    UiRenderFunction beforeRender = nullptr;
    UiRenderFunction afterRender = nullptr;

    // A new object linked as the parent's last child (or handed to its adopt function), or a
    // root when parent is null. Null when the pool is exhausted (nothing is linked).
    static UiObject* create(MemoryPool* pool, UiObject* parent, float x, float y, float z,
                            float width, float height);
    // As create, plus a data block of dataSize bytes copied from initialData (zero-filled when
    // it is null), the kind and the functions. Null when either allocation fails.
    static UiObject* createWith(MemoryPool* pool, UiObject* parent, float x, float y, float z,
                                float width, float height, int32_t kind, UiUpdateFunction update,
                                UiRenderFunction render, UiFreeFunction free,
                                const void* initialData, uint32_t dataSize);
    // Frees the object and its whole subtree, last sibling first and children before their
    // parent, after ending any modality it takes part in. Null is accepted.
    static void destroy(UiObject* object);

    // Appends a handler; false when the pool is exhausted.
    bool addHandler(uint32_t type, UiHandlerFunction function, void* user);
    // Gives this object exclusive input within its scope (see clearModalScope).
    void makeModal();
    // Ends this object's modality (when it is on the modal path) and hides it.
    void close();
    // Clears the modal flags of this object's scope: the children of its nearest modal
    // ancestor, or the whole tree when it has none.
    void clearModalScope();
    // Runs this object's own handlers (only when visible, active and receiving events).
    void raise(const UiEvent& event);
    // Position plus the positions of all ancestors.
    UiPoint absolutePosition() const;
    // True when (px, py) lies within the absolute rectangle, edges included.
    bool contains(float px, float py) const;
    // The number of children (a helper for tests and layouts).
    int32_t childCount() const;
};

// Runs the update functions of the active part of the tree below and including root.
void uiUpdatePass(UiObject* root, uint32_t elapsed);
// Draws the visible part of the tree below and including root.
void uiRenderPass(Surface& surface, UiObject* root, uint32_t elapsed);
// Delivers an event through the tree below and including root.
void uiDispatch(UiObject* root, const UiEvent& event);

// Saturating float to integer conversion for positions and wheel deltas from outside: NaN is
// 0, values beyond the 32-bit range stop at its ends.
int32_t uiToInt(float v);

// The object tree: creation and deletion, handlers, modality, dispatch and the two passes.

#include "ui/ui_object.h"

#include <new>

namespace {

enum Flow { GoOn, Stop };

bool receiving(const UiObject* o) {
    return o->visible && o->active && o->receivesEvents;
}

void freeHandlers(UiObject* o) {
    UiHandler* h = o->handlers;
    while (h) {
        UiHandler* next = h->next;
        o->pool->free(h);
        h = next;
    }
    o->handlers = nullptr;
}

// Handler nodes, the free function, the data block and the record, in that order.
void freeOne(UiObject* o) {
    freeHandlers(o);
    // The free function runs with the data block still in place but the children already gone,
    // since both callers delete those first.
    if (o->free) o->free(o);
    MemoryPool* pool = o->pool;
    if (o->data) pool->free(o->data);
    pool->free(o);
}

// Deletes a sibling list: the last sibling first, each one's children before itself.
void deleteList(UiObject* first) {
    if (!first) return;
    UiObject* c = first;
    while (c->nextSibling) c = c->nextSibling;
    for (;;) {
        UiObject* previous = c->previousSibling;
        const bool last = c == first;
        deleteList(c->firstChild);
        freeOne(c);
        if (last) return;
        c = previous;
    }
}

// Links o as the parent's last child, or hands it to the parent's adopt function.
void linkChild(UiObject* parent, UiObject* o) {
    if (parent->adoptChild) {
        // The adopt function takes over the linking entirely, parent pointer included, so the new
        // object may end up below another parent.
        parent->adoptChild(parent, o);
        return;
    }
    o->parent = parent;
    if (!parent->firstChild) {
        parent->firstChild = o;
        return;
    }
    UiObject* last = parent->firstChild;
    while (last->nextSibling) last = last->nextSibling;
    last->nextSibling = o;
    o->previousSibling = last;
}

void clearFlags(UiObject* first) {
    for (UiObject* c = first; c; c = c->nextSibling) {
        c->onModalPath = 0;
        c->modal = 0;
        clearFlags(c->firstChild);
    }
}

// With nothing modal, later siblings go first, then the node's children, then the node, so A, B, C
// are raised as C, B, A. If B is on the modal path, only B's branch hears the event: A's call
// recurses into B, gets Stop and returns, and C is not reached.
Flow listDispatch(UiObject* node, const UiEvent& e) {
    while (node && !receiving(node)) node = node->nextSibling;
    if (!node) return GoOn;
    if (node->onModalPath) {
        if (listDispatch(node->firstChild, e) == Stop) return Stop;
        node->raise(e);
        // A handler may have ended the modality, in which case the later siblings get the event
        // too, unless the node absorbs it.
        if (node->onModalPath || node->absorbs) return Stop;
        return listDispatch(node->nextSibling, e);
    }
    if (listDispatch(node->nextSibling, e) == Stop) return Stop;
    if (listDispatch(node->firstChild, e) == Stop) return Stop;
    node->raise(e);
    return node->onModalPath ? Stop : GoOn;
}

bool drawable(const UiObject* o) {
    return o->width >= 0 && o->height >= 0;
}

void drawList(Surface& s, UiObject* first, uint32_t t);

void drawNode(Surface& s, UiObject* o, uint32_t t) {
    // A negative width or height turns off the object's own drawing functions, not its children.
    if (drawable(o)) {
        if (o->beforeRender) o->beforeRender(s, o, t);
        if (o->render) o->render(s, o, t);
    }
    drawList(s, o->firstChild, t);
    if (drawable(o) && o->afterRender) o->afterRender(s, o, t);
}

// Siblings in order; those on the modal path come last, over the others.
void drawList(Surface& s, UiObject* first, uint32_t t) {
    bool deferred = false;
    for (UiObject* c = first; c; c = c->nextSibling) {
        if (!c->visible) continue;
        // The flag marks the whole way down from the root, so at each level the branch holding the
        // modal object is drawn last: with B on the path, A, B, C are drawn as A, C, B.
        if (c->onModalPath) {
            deferred = true;
            continue;
        }
        drawNode(s, c, t);
    }
    if (!deferred) return;
    for (UiObject* c = first; c; c = c->nextSibling) {
        if (c->visible && c->onModalPath) drawNode(s, c, t);
    }
}

void updateNode(UiObject* o, uint32_t t) {
    // An inactive object stops its whole branch; visible is not looked at, so hidden objects go on
    // updating.
    if (!o->active) return;
    if (o->update) o->update(o, t);
    for (UiObject* c = o->firstChild; c; c = c->nextSibling) updateNode(c, t);
}

}  // namespace

UiObject* UiObject::create(MemoryPool* pool, UiObject* parent, float x, float y, float z,
                           float width, float height) {
    if (!pool) return nullptr;
    void* block = pool->allocate(sizeof(UiObject));
    if (!block) return nullptr;
    UiObject* o = new (block) UiObject;
    o->x = x;
    o->y = y;
    o->z = z;
    o->width = width;
    o->height = height;
    o->pool = pool;
    if (parent) linkChild(parent, o);
    return o;
}

UiObject* UiObject::createWith(MemoryPool* pool, UiObject* parent, float x, float y, float z,
                               float width, float height, int32_t kind, UiUpdateFunction update,
                               UiRenderFunction render, UiFreeFunction free,
                               const void* initialData, uint32_t dataSize) {
    // The data block comes first, so that a parent's adopt function never sees a half-made
    // object and a failure leaves nothing linked.
    void* data = nullptr;
    if (dataSize > 0) {
        if (!pool) return nullptr;
        data = pool->allocate(dataSize);
        if (!data) return nullptr;
        if (initialData) {
            std::memcpy(data, initialData, dataSize);
        } else {
            std::memset(data, 0, dataSize);
        }
    }
    UiObject* o = create(pool, nullptr, x, y, z, width, height);
    if (!o) {
        if (data) pool->free(data);
        return nullptr;
    }
    o->kind = kind;
    o->update = update;
    o->render = render;
    o->free = free;
    o->data = data;
    if (parent) linkChild(parent, o);
    return o;
}

void UiObject::destroy(UiObject* n) {
    if (!n) return;
    // This must come before unlinking, because clearModalScope finds the scope through the parent
    // pointers.
    if (n->onModalPath) n->clearModalScope();
    deleteList(n->firstChild);
    n->firstChild = nullptr;
    if (n->parent && n->parent->firstChild == n) {
        n->parent->firstChild = n->nextSibling;
        if (n->nextSibling) n->nextSibling->previousSibling = nullptr;
    } else {
        if (n->previousSibling) n->previousSibling->nextSibling = n->nextSibling;
        if (n->nextSibling) n->nextSibling->previousSibling = n->previousSibling;
    }
    freeOne(n);
}

bool UiObject::addHandler(uint32_t type, UiHandlerFunction function, void* user) {
    void* block = pool->allocate(sizeof(UiHandler));
    if (!block) return false;
    UiHandler* h = new (block) UiHandler;
    h->type = type;
    h->function = function;
    h->user = user;
    if (!handlers) {
        handlers = h;
        return true;
    }
    UiHandler* last = handlers;
    while (last->next) last = last->next;
    last->next = h;
    h->previous = last;
    return true;
}

// Clears the flags below the nearest modal ancestor, which stays modal, or in the whole tree when
// there is none. The search starts at the parent, so a modal object loses its own modality too.
// Clearing from a modal list inside a modal dialog leaves the dialog modal.
void UiObject::clearModalScope() {
    for (UiObject* a = parent; a; a = a->parent) {
        if (a->modal) {
            clearFlags(a->firstChild);
            return;
        }
    }
    UiObject* top = this;
    while (top->parent) top = top->parent;
    top->onModalPath = 0;
    top->modal = 0;
    clearFlags(top->firstChild);
}

// Clearing first leaves no second branch marked. The object then marks itself and its ancestors up
// to the root, the route listDispatch and drawList follow, while a modal ancestor keeps its flag
// and regains control when this object is closed.
void UiObject::makeModal() {
    clearModalScope();
    modal = 1;
    for (UiObject* a = this; a; a = a->parent) a->onModalPath = 1;
}

// The object is hidden, not deleted. Without the clearing, ancestors marked only for its sake
// would stay marked and go on keeping events from their siblings.
void UiObject::close() {
    if (onModalPath) clearModalScope();
    visible = 0;
}

void UiObject::raise(const UiEvent& event) {
    if (!receiving(this)) return;
    // The next pointer is read after the handler returns, so a handler must not destroy the object
    // it is called on. Hiding it does not stop the remaining handlers, because the flags are
    // tested once, before the loop.
    for (UiHandler* h = handlers; h; h = h->next) {
        if (h->type == UiAnyEvent || h->type == event.type) h->function(this, event, h->user);
    }
}

UiPoint UiObject::absolutePosition() const {
    UiPoint p;
    for (const UiObject* o = this; o; o = o->parent) {
        p.x += o->x;
        p.y += o->y;
    }
    return p;
}

bool UiObject::contains(float px, float py) const {
    UiPoint a = absolutePosition();
    return a.x <= px && px <= a.x + width && a.y <= py && py <= a.y + height;
}

int32_t UiObject::childCount() const {
    int32_t n = 0;
    for (const UiObject* c = firstChild; c; c = c->nextSibling) ++n;
    return n;
}

void uiUpdatePass(UiObject* root, uint32_t elapsed) {
    if (root) updateNode(root, elapsed);
}

void uiRenderPass(Surface& surface, UiObject* root, uint32_t elapsed) {
    if (!root || !root->visible) return;
    if (root->beforeRender) root->beforeRender(surface, root, elapsed);
    if (root->render) root->render(surface, root, elapsed);
    drawList(surface, root->firstChild, elapsed);
    if (root->afterRender) root->afterRender(surface, root, elapsed);
}

void uiDispatch(UiObject* root, const UiEvent& event) {
    if (!root || !receiving(root)) return;
    // Read before dispatching, since handlers can change it. An event stopped among the children
    // still reaches the root if the root was modal before and no longer is.
    const bool wasModal = root->onModalPath && root->modal;
    if (listDispatch(root->firstChild, event) == GoOn) {
        root->raise(event);
    } else if (wasModal && !root->modal) {
        root->raise(event);
    }
}

int32_t uiToInt(float v) {
    if (!(v == v)) return 0;
    // 2147483520 is the largest float below 2 to the power 31, so what passes both range tests
    // fits the cast, which drops the fraction: -2.7 becomes -2. NaN was caught above, as it is not
    // equal to itself.
    if (v >= 2147483520.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(v);
}

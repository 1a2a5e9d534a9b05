// Red-black tree of the StringMap: insertion with recolouring and rotations, deletion that
// replaces a node with two children by its in-order neighbour from the smaller side.

#include "graphics/string_map.h"

#include <cstring>

namespace {

// Keeps string keys in a balanced search tree whose nodes are allocated from the pool. Lookups and
// insertions descend by compareKey; insert hangs a red leaf and remove unlinks a node, after which
// repairInsert or repairRemove recolours and rotates until no red node has a red child and every
// path down carries equally many black nodes. Rotations and removals attach subtrees through
// replace, which also moves root when the top changes. Parent links let the repairs climb and let
// clear and next walk without a stack. remove hands the node to its caller, while erase and clear
// free it.
constexpr int32_t red = 0;
constexpr int32_t black = 1;

// Compares a stored key with a looked-up key cut to the key limit, as unsigned bytes.
int compareKey(const char* stored, const char* key) {
    // Positive means the stored key is greater, so a search goes on to the smaller child. The loop
    // ends by index 63 at the latest, where the stored key holds its zero and the looked-up key is
    // taken as ended. Bytes compare unsigned, so 0xE9 sorts after 'z'.
    for (int32_t i = 0;; ++i) {
        auto a = static_cast<unsigned char>(stored[i]);
        auto b = i < StringMap::keyLimit ? static_cast<unsigned char>(key[i]) : 0;
        if (a != b) return a < b ? -1 : 1;
        if (a == 0) return 0;
    }
}

// A missing child counts as black, which the repairs rely on when they look at absent uncles and
// nephews.
bool isRed(const StringMapNode* node) {
    return node != nullptr && node->color == red;
}

StringMapNode* greatest(StringMapNode* node) {
    while (node->greater != nullptr) node = node->greater;
    return node;
}

// Black height of the subtree, or -1 when a rule is broken below node.
int32_t checkSubtree(const StringMapNode* node, const StringMapNode* parent, int32_t& count) {
    if (node == nullptr) return 1;
    ++count;
    if (node->parent != parent) return -1;
    if (node->color != red && node->color != black) return -1;
    if (node->color == red && (isRed(node->smaller) || isRed(node->greater))) return -1;
    if (node->smaller != nullptr && compareKey(node->smaller->key, node->key) >= 0) return -1;
    if (node->greater != nullptr && compareKey(node->greater->key, node->key) <= 0) return -1;
    int32_t smaller = checkSubtree(node->smaller, node, count);
    int32_t greater = checkSubtree(node->greater, node, count);
    // A failure on the greater side needs no test of its own: -1 differs from any valid height on
    // the smaller side.
    if (smaller < 0 || smaller != greater) return -1;
    return smaller + (node->color == black ? 1 : 0);
}

}  // namespace

void StringMap::init(MemoryPool* owner) {
    pool = owner;
    count = 0;
    root = nullptr;
}

StringMapNode* StringMap::findNode(const char* key) const {
    if (key == nullptr) return nullptr;
    StringMapNode* node = root;
    while (node != nullptr) {
        int order = compareKey(node->key, key);
        if (order == 0) return node;
        node = order > 0 ? node->smaller : node->greater;
    }
    return nullptr;
}

void* StringMap::find(const char* key) const {
    StringMapNode* node = findNode(key);
    // Null can also be a stored value; findNode tells that case from an absent key.
    return node != nullptr ? node->value : nullptr;
}

bool StringMap::insert(const char* key, void* value) {
    if (key == nullptr || pool == nullptr) return false;
    StringMapNode* parent = nullptr;
    StringMapNode* node = root;
    // Keeps the result of the last comparison, which decides below on which side of parent the new
    // node hangs.
    int order = 0;
    while (node != nullptr) {
        order = compareKey(node->key, key);
        if (order == 0) return false;
        parent = node;
        node = order > 0 ? node->smaller : node->greater;
    }
    auto* fresh = static_cast<StringMapNode*>(pool->allocate(sizeof(StringMapNode)));
    if (fresh == nullptr) return false;
    // Clears both child links and the whole key, so that a key cut at 63 bytes still ends in a
    // zero.
    std::memset(fresh, 0, sizeof(StringMapNode));
    for (int32_t i = 0; i < keyLimit && key[i] != 0; ++i) fresh->key[i] = key[i];
    fresh->value = value;
    // A red leaf leaves every black height unchanged; the only rule it can break is the one
    // against a red parent.
    fresh->color = red;
    fresh->parent = parent;
    if (parent == nullptr) {
        root = fresh;
    } else if (order > 0) {
        parent->smaller = fresh;
    } else {
        parent->greater = fresh;
    }
    ++count;
    repairInsert(fresh);
    return true;
}

// Needs a greater child. That child's smaller subtree holds keys between the two nodes, so it can
// change sides without disturbing the order. replace must run before node->parent is overwritten,
// because it finds the place to fill through that link.
void StringMap::rotateLeft(StringMapNode* node) {
    StringMapNode* lifted = node->greater;
    node->greater = lifted->smaller;
    if (lifted->smaller != nullptr) lifted->smaller->parent = node;
    replace(node, lifted);
    lifted->smaller = node;
    node->parent = lifted;
}

void StringMap::rotateRight(StringMapNode* node) {
    StringMapNode* lifted = node->smaller;
    node->smaller = lifted->greater;
    if (lifted->greater != nullptr) lifted->greater->parent = node;
    replace(node, lifted);
    lifted->greater = node;
    node->parent = lifted;
}

// Puts by (may be null) where node hangs from its parent.
void StringMap::replace(StringMapNode* node, StringMapNode* by) {
    // Changes only the link from above and by's parent; the children of both nodes remain the
    // caller's task.
    StringMapNode* parent = node->parent;
    if (parent == nullptr) {
        root = by;
    } else if (parent->smaller == node) {
        parent->smaller = by;
    } else {
        parent->greater = by;
    }
    if (by != nullptr) by->parent = parent;
}

void StringMap::repairInsert(StringMapNode* node) {
    while (isRed(node->parent)) {
        StringMapNode* parent = node->parent;
        StringMapNode* grand = parent->parent;  // a red parent is never the root
        bool parentSmaller = grand->smaller == parent;
        StringMapNode* uncle = parentSmaller ? grand->greater : grand->smaller;
        if (isRed(uncle)) {
            // With a red uncle the black of grand moves down to both its children, which keeps the
            // black heights. Grand is now red and may clash with its own parent, so the loop
            // repeats from there.
            parent->color = black;
            uncle->color = black;
            grand->color = red;
            node = grand;
            continue;
        }
        if (parentSmaller) {
            // An inner grandchild is first rotated outwards so that the three nodes form a line.
            // Inserting 30, 10, 20 turns 10 to the left under 20, and the rotation of 30 then
            // lifts 20 to the top.
            if (node == parent->greater) {
                rotateLeft(parent);
                node = parent;
                parent = node->parent;
            }
            // The lifted parent takes over grand's black, so the subtree has a black top again and
            // the loop ends.
            parent->color = black;
            grand->color = red;
            rotateRight(grand);
        } else {
            if (node == parent->smaller) {
                rotateRight(parent);
                node = parent;
                parent = node->parent;
            }
            parent->color = black;
            grand->color = red;
            rotateLeft(grand);
        }
    }
    // Recolouring may have reached the root and made it red. Blackening it adds one to every path
    // alike.
    root->color = black;
}

// Relinks nodes instead of copying keys, so pointers to the other nodes stay valid. The node must
// belong to this map.
void StringMap::remove(StringMapNode* node) {
    if (node == nullptr) return;
    StringMapNode* moved;        // the node that takes the removed position's place
    StringMapNode* movedParent;  // its parent after the unlink
    int32_t removedColor = node->color;
    if (node->smaller == nullptr) {
        moved = node->greater;
        movedParent = node->parent;
        replace(node, moved);
    } else if (node->greater == nullptr) {
        moved = node->smaller;
        movedParent = node->parent;
        replace(node, moved);
    } else {
        // Two children: the in-order neighbour from the smaller side takes node's place.
        StringMapNode* neighbour = greatest(node->smaller);
        // The neighbour takes over node's colour, so the colour that vanishes from the tree is the
        // neighbour's own. Being the greatest of its subtree it has no greater child, and only its
        // smaller one has to move up.
        removedColor = neighbour->color;
        moved = neighbour->smaller;
        if (neighbour->parent == node) {
            // A neighbour directly below node keeps its smaller subtree, so moved still hangs from
            // it. Otherwise, removing 20 with children 10 and 30, where 15 is the greater child of
            // 10, puts 15 in place of 20 and leaves movedParent at 10.
            movedParent = neighbour;
        } else {
            movedParent = neighbour->parent;
            replace(neighbour, moved);
            neighbour->smaller = node->smaller;
            neighbour->smaller->parent = neighbour;
        }
        replace(node, neighbour);
        neighbour->greater = node->greater;
        neighbour->greater->parent = neighbour;
        neighbour->color = node->color;
    }
    node->parent = node->smaller = node->greater = nullptr;
    --count;
    // Losing a red node changes no black height, so nothing needs repair.
    if (removedColor == black) repairRemove(moved, movedParent);
}

// Restores the black heights after a black node left the tree; node (maybe null) carries the
// missing black and hangs from parent.
void StringMap::repairRemove(StringMapNode* node, StringMapNode* parent) {
    // A red node ends the loop, since painting it black below supplies the missing black.
    while (node != root && !isRed(node)) {
        // The comparison works for a null node too: the other side has a greater black height
        // here, so the sibling is never null.
        if (node == parent->smaller) {
            StringMapNode* sibling = parent->greater;
            // Rotating a red sibling up gives node a black sibling, which the cases below require.
            if (isRed(sibling)) {
                sibling->color = black;
                parent->color = red;
                rotateLeft(parent);
                sibling = parent->greater;
            }
            if (!isRed(sibling->smaller) && !isRed(sibling->greater)) {
                // Reddening the sibling takes one black from its side as well, so the shortage now
                // belongs to the whole subtree and moves up to parent.
                sibling->color = red;
                node = parent;
                parent = node->parent;
                continue;
            }
            // Only the nephew nearer to node is red; this rotation puts a red one on the far side,
            // as the last step needs.
            if (!isRed(sibling->greater)) {
                sibling->smaller->color = black;
                sibling->color = red;
                rotateRight(sibling);
                sibling = parent->greater;
            }
            // The sibling moves into parent's place with parent's colour, and parent comes down
            // black on node's side. That restores the missing black, so setting node to root ends
            // the loop.
            sibling->color = parent->color;
            parent->color = black;
            sibling->greater->color = black;
            rotateLeft(parent);
        } else {
            // Mirror image of the branch above, with smaller and greater exchanged.
            StringMapNode* sibling = parent->smaller;
            if (isRed(sibling)) {
                sibling->color = black;
                parent->color = red;
                rotateRight(parent);
                sibling = parent->smaller;
            }
            if (!isRed(sibling->smaller) && !isRed(sibling->greater)) {
                sibling->color = red;
                node = parent;
                parent = node->parent;
                continue;
            }
            if (!isRed(sibling->smaller)) {
                sibling->greater->color = black;
                sibling->color = red;
                rotateLeft(sibling);
                sibling = parent->smaller;
            }
            sibling->color = parent->color;
            parent->color = black;
            sibling->smaller->color = black;
            rotateRight(parent);
        }
        node = root;
    }
    if (node != nullptr) node->color = black;
}

bool StringMap::erase(const char* key) {
    StringMapNode* node = findNode(key);
    if (node == nullptr) return false;
    // Unlinking comes first, as remove still reads and writes the node's links.
    remove(node);
    pool->free(node);
    return true;
}

void StringMap::clear() {
    // Post-order walk along the parent links: no stack, no recursion.
    StringMapNode* node = root;
    while (node != nullptr) {
        if (node->smaller != nullptr) {
            node = node->smaller;
        } else if (node->greater != nullptr) {
            node = node->greater;
        } else {
            // The parent is read before the node is freed, and its link is cleared so that it
            // becomes a leaf in turn and is freed later. No balance is kept on the way.
            StringMapNode* parent = node->parent;
            if (parent != nullptr) {
                if (parent->smaller == node) {
                    parent->smaller = nullptr;
                } else {
                    parent->greater = nullptr;
                }
            }
            pool->free(node);
            node = parent;
        }
    }
    root = nullptr;
    count = 0;
}

StringMapNode* StringMap::first() const {
    StringMapNode* node = root;
    if (node == nullptr) return nullptr;
    while (node->smaller != nullptr) node = node->smaller;
    return node;
}

// The successor is the smallest key of the greater subtree or, without one, the first ancestor
// reached from its smaller side; after the greatest key this is null. remove clears a node's
// links, so a walk that erases must fetch the next node beforehand.
StringMapNode* StringMap::next(const StringMapNode* node) {
    if (node->greater != nullptr) {
        StringMapNode* below = node->greater;
        while (below->smaller != nullptr) below = below->smaller;
        return below;
    }
    const StringMapNode* from = node;
    StringMapNode* up = node->parent;
    while (up != nullptr && up->greater == from) {
        from = up;
        up = up->parent;
    }
    return up;
}

bool StringMap::consistent() const {
    if (root != nullptr && (root->color != black || root->parent != nullptr)) return false;
    int32_t seen = 0;
    if (checkSubtree(root, nullptr, seen) < 0) return false;
    return seen == count;
}

// Quadtree. Every node is built at creation, depth first, so inserting never allocates a node;
// only the leaves' index vectors and the item and result vectors grow.

#include "runtime/quadtree.h"

#include <cmath>

namespace {

// Builds, fills, searches and frees a tree of rectangles. create has buildNode lay out the nodes
// and keeps the tree only when buildFailed finds it complete. insert appends an item to items and
// sends its index down through fileItem; query walks down the same way in collect, turns leaf
// indices back into items and adds their user pointers to results. An item that overlaps several
// leaves is listed in each, so collect has to drop repeats. create comes before the other calls.
QuadtreeNode* buildNode(MemoryPool* pool, float left, float right, float top, float bottom,
                        int32_t level, int32_t depth) {
    auto* node = pool->allocateArray<QuadtreeNode>(1);
    if (!node) return nullptr;
    node->left = left;
    node->right = right;
    node->top = top;
    node->bottom = bottom;
    node->level = level;
    node->indices.init(pool, static_cast<int32_t>(sizeof(int32_t)));
    // Pool memory is not initialised, and the nulls must be in place before the recursion: a build
    // that stops early is then still a tree that buildFailed and releaseNode can walk.
    for (QuadtreeNode*& c : node->child) c = nullptr;
    if (level >= depth) return node;

    float midX = (left + right) / 2;
    float midY = (top + bottom) / 2;
    float halfWidth = (right - left) / 2;
    float halfHeight = (bottom - top) / 2;
    // Top-left quadrant, then the same rectangle moved right, down, and both ways.
    const float moveX[4] = {0, halfWidth, 0, halfWidth};
    // For a root of 0 ... 100 both ways, child 1 covers x 50 ... 100 by y 0 ... 50, and child 2
    // covers x 0 ... 50 by y 50 ... 100.
    const float moveY[4] = {0, 0, halfHeight, halfHeight};
    for (int i = 0; i < 4; ++i) {
        node->child[i] = buildNode(pool, left + moveX[i], midX + moveX[i], top + moveY[i],
                                   midY + moveY[i], level + 1, depth);
        if (!node->child[i]) return node;  // the caller sees the missing child and unwinds
    }
    return node;
}

// buildNode returns null only when the node's own allocation fails; a failure further down leaves
// a non-null node with a hole somewhere below. So the whole tree is searched for a missing child
// above the leaf level.
bool buildFailed(const QuadtreeNode* node, int32_t depth) {
    if (node->level >= depth) return false;
    for (const QuadtreeNode* c : node->child) {
        if (!c || buildFailed(c, depth)) return true;
    }
    return false;
}

void releaseNode(MemoryPool* pool, QuadtreeNode* node) {
    for (QuadtreeNode* c : node->child) {
        if (c) releaseNode(pool, c);
    }
    node->indices.release();
    pool->free(node);
}

bool isLeaf(const QuadtreeNode* node) {
    return !node->child[0];
}

bool fileItem(QuadtreeNode* node, const QuadtreeItem& item, int32_t index) {
    if (!quadtreeNodeOverlaps(*node, item)) return true;
    if (isLeaf(node)) return node->indices.push(&index);
    bool stored = true;
    // The call stands before "&& stored", so a push that fails in one leaf does not keep the item
    // out of the remaining ones.
    for (QuadtreeNode* c : node->child) stored = fileItem(c, item, index) && stored;
    return stored;
}

bool contains(const Vector& results, void* user) {
    for (int32_t i = 0; i < results.count; ++i) {
        if (*results.item<void*>(i) == user) return true;
    }
    return false;
}

bool collect(const Quadtree& tree, const QuadtreeNode* node, const QuadtreeItem& box,
             Vector& results) {
    if (!quadtreeNodeOverlaps(*node, box)) return true;
    if (!isLeaf(node)) {
        for (const QuadtreeNode* c : node->child) {
            if (!collect(tree, c, box, results)) return false;
        }
        return true;
    }
    for (int32_t i = 0; i < node->indices.count; ++i) {
        const auto& item = *tree.items.item<QuadtreeItem>(*node->indices.item<int32_t>(i));
        // Equal user pointers are skipped before the geometry, so a box does not find its own
        // item.
        if (item.user == box.user || !quadtreeItemsOverlap(item, box)) continue;
        if (contains(results, item.user)) continue;
        void* user = item.user;
        if (!results.push(&user)) return false;
    }
    return true;
}

}  // namespace

bool quadtreeNodeOverlaps(const QuadtreeNode& node, const QuadtreeItem& item) {
    float w = node.right - node.left + 1;
    float h = node.bottom - node.top + 1;
    // Both sides are doubled to compare without halving. A node 0 ... 49 has w = 50 and centre 25;
    // an item 4 wide at x = 51 overlaps it (52 < 54), one at x = 52 does not (54 < 54).
    return 2 * std::fabs(item.x - (node.left + w / 2)) < w + item.width &&
           2 * std::fabs(item.y - (node.top + h / 2)) < h + item.height;
}

bool quadtreeItemsOverlap(const QuadtreeItem& a, const QuadtreeItem& b) {
    return 2 * std::fabs(a.x - b.x) < a.width + b.width &&
           2 * std::fabs(a.y - b.y) < a.height + b.height;
}

bool Quadtree::create(MemoryPool* owner, float x, float y, float width, float height,
                      int32_t itemCapacity, int32_t leafDepth) {
    pool = owner;
    depth = leafDepth;
    root = nullptr;
    results.init(owner, static_cast<int32_t>(sizeof(void*)));
    if (!items.init(owner, static_cast<int32_t>(sizeof(QuadtreeItem)), itemCapacity)) return false;
    QuadtreeNode* built = buildNode(owner, x, x + width, y, y + height, 0, leafDepth);
    if (!built || buildFailed(built, leafDepth)) {
        if (built) releaseNode(owner, built);
        items.release();
        return false;
    }
    root = built;
    return true;
}

bool Quadtree::insert(float x, float y, float width, float height, void* user) {
    if (!root) return false;
    QuadtreeItem item;
    item.x = x;
    item.y = y;
    item.width = width;
    item.height = height;
    item.user = user;
    int32_t index = items.count;
    if (!items.push(&item)) return false;
    return fileItem(root, item, index);
}

bool Quadtree::query(const QuadtreeItem& box) {
    if (!root) return true;
    return collect(*this, root, box, results);
}

void Quadtree::release() {
    if (root) releaseNode(pool, root);
    root = nullptr;
    items.release();
    results.release();
}

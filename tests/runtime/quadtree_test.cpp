/*
 * Checks a quadtree built in a memory pool: the layout of its nodes, the filing of items in leaves
 * and the answers to queries. An inserted box is kept once while the leaves it touches hold its
 * index, and a query gathers user pointers into a result list that the caller clears for a fresh
 * answer. The fixture prepares the pool, but a test must call create itself before items can be
 * stored. Random boxes are compared with a plain search over the items, and small pools show that
 * a failed create leaves nothing allocated.
 */
#include "runtime/quadtree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

namespace {

// Members are destroyed in reverse order, so the tree goes before the pool and the pool before the
// region. The region must not be resized after SetUp, as the pool was given its address.
struct QuadtreeFixture : ::testing::Test {
    std::vector<uint8_t> region = std::vector<uint8_t>(1 << 20);
    MemoryPool pool;
    Quadtree tree;
    int markers[64] = {};  // their addresses serve as user pointers

    void SetUp() override { pool.create(region.data(), static_cast<uint32_t>(region.size())); }

    void* user(int i) { return &markers[i]; }

    // x and y are the centre of the box. The results are cleared first because tree.query adds to
    // what is there. A null own skips no marker, since a marker's address is never null.
    std::vector<void*> query(float x, float y, float w, float h, void* own = nullptr) {
        tree.results.clear();
        QuadtreeItem box;
        box.x = x;
        box.y = y;
        box.width = w;
        box.height = h;
        box.user = own;
        EXPECT_TRUE(tree.query(box));
        std::vector<void*> found;
        for (int32_t i = 0; i < tree.results.count; ++i)
            found.push_back(*tree.results.item<void*>(i));
        return found;
    }
};

// Looks at child[0] alone, so it relies on a node having either four children or none. Leaves come
// out in child order.
void collectLeaves(const QuadtreeNode* node, std::vector<const QuadtreeNode*>& leaves) {
    if (!node->child[0]) {
        leaves.push_back(node);
        return;
    }
    for (const QuadtreeNode* c : node->child) collectLeaves(c, leaves);
}

TEST_F(QuadtreeFixture, CreateBuildsTheQuadrantsDepthFirst) {
    // After the pool come left, top, width, height, item capacity and depth, so the right side is
    // 10 + 100 = 110 and the bottom 20 + 200 = 220.
    ASSERT_TRUE(tree.create(&pool, 10, 20, 100, 200, 4, 2));
    const QuadtreeNode* root = tree.root;
    EXPECT_EQ(root->left, 10);
    EXPECT_EQ(root->right, 110);
    EXPECT_EQ(root->top, 20);
    EXPECT_EQ(root->bottom, 220);
    struct Quadrant {
        float left, right, top, bottom;
    };
    const Quadrant expected[4] = {
        {10, 60, 20, 120}, {60, 110, 20, 120}, {10, 60, 120, 220}, {60, 110, 120, 220}};
    for (int i = 0; i < 4; ++i) {
        const QuadtreeNode* c = root->child[i];
        EXPECT_EQ(c->level, 1);
        EXPECT_EQ(c->left, expected[i].left) << i;
        EXPECT_EQ(c->right, expected[i].right) << i;
        EXPECT_EQ(c->top, expected[i].top) << i;
        EXPECT_EQ(c->bottom, expected[i].bottom) << i;
    }
    std::vector<const QuadtreeNode*> leaves;
    collectLeaves(root, leaves);
    ASSERT_EQ(leaves.size(), 16u);
    for (const QuadtreeNode* leaf : leaves) EXPECT_EQ(leaf->level, 2);
    // The bottom-right leaf of the bottom-right quadrant.
    EXPECT_EQ(leaves[15]->left, 85);
    // That quadrant starts at 60, 120 and measures 50 by 100, so its last child starts at 60 + 25
    // = 85 and 120 + 50 = 170.
    EXPECT_EQ(leaves[15]->top, 170);
    EXPECT_EQ(tree.items.capacity, 4);
}

TEST_F(QuadtreeFixture, DepthZeroIsOneLeafHoldingEveryItem) {
    ASSERT_TRUE(tree.create(&pool, 0, 0, 100, 100, 0, 0));
    EXPECT_EQ(tree.root->child[0], nullptr);
    for (int i = 0; i < 5; ++i) tree.insert(10.0f + 20 * i, 50, 4, 4, user(i));
    EXPECT_EQ(tree.root->indices.count, 5);
    EXPECT_EQ(tree.items.count, 5);
    EXPECT_EQ(query(50, 50, 100, 100).size(), 5u);
}

TEST_F(QuadtreeFixture, AnItemAcrossTheCentreIsFiledEverywhereAndFoundOnce) {
    ASSERT_TRUE(tree.create(&pool, 0, 0, 100, 100, 1, 1));
    // The box covers 45 to 55 on both axes and crosses both midlines at 50. The four leaves each
    // refer to it by index 0.
    tree.insert(50, 50, 10, 10, user(0));
    for (const QuadtreeNode* c : tree.root->child) {
        ASSERT_EQ(c->indices.count, 1);
        EXPECT_EQ(*c->indices.item<int32_t>(0), 0);
    }
    EXPECT_EQ(query(50, 50, 30, 30), std::vector<void*>{user(0)});
    // One user with several items is also reported once.
    tree.insert(10, 10, 4, 4, user(0));
    tree.insert(90, 90, 4, 4, user(0));
    EXPECT_EQ(query(50, 50, 100, 100), std::vector<void*>{user(0)});
}

TEST_F(QuadtreeFixture, AQueryNeverReturnsItsOwnUser) {
    ASSERT_TRUE(tree.create(&pool, 0, 0, 100, 100, 2, 2));
    tree.insert(40, 40, 10, 10, user(0));
    tree.insert(42, 42, 10, 10, user(1));
    // The query box equals user 0's own item, so only the comparison of users keeps that item out.
    EXPECT_EQ(query(40, 40, 10, 10, user(0)), std::vector<void*>{user(1)});
    EXPECT_EQ(query(42, 42, 10, 10, user(1)), std::vector<void*>{user(0)});
}

TEST_F(QuadtreeFixture, QueriesKeepWhatTheResultsAlreadyHold) {
    ASSERT_TRUE(tree.create(&pool, 0, 0, 100, 100, 2, 1));
    tree.insert(10, 10, 4, 4, user(0));
    tree.insert(90, 90, 4, 4, user(1));
    QuadtreeItem box{10, 10, 4, 4, nullptr};
    tree.results.clear();
    ASSERT_TRUE(tree.query(box));
    box.x = box.y = 90;
    ASSERT_TRUE(tree.query(box));
    box.x = box.y = 10;
    ASSERT_TRUE(tree.query(box));  // user 0 is there already
    // Duplicates are checked against entries from earlier queries too, and users stay in the order
    // they were first found.
    ASSERT_EQ(tree.results.count, 2);
    EXPECT_EQ(*tree.results.item<void*>(0), user(0));
    EXPECT_EQ(*tree.results.item<void*>(1), user(1));
}

// Boxes overlap on an axis when twice the distance of their centres is less than the sum of their
// sizes. An x of 9.5 gives 19 < 20 and passes; an x of 10 gives 20 < 20 and fails. Empty boxes at
// one point give 0 < 0 and fail as well.
TEST(QuadtreeOverlap, IsStrict) {
    struct Case {
        QuadtreeItem a;
        QuadtreeItem b;
        bool overlap;
    };
    const Case cases[] = {
        {{0, 0, 10, 10, nullptr}, {10, 0, 10, 10, nullptr}, false},  // touching sides
        {{0, 0, 10, 10, nullptr}, {9.5f, 0, 10, 10, nullptr}, true},
        {{0, 0, 10, 10, nullptr}, {0, -10, 10, 10, nullptr}, false},  // touching top
        {{0, 0, 10, 10, nullptr}, {10, 10, 10, 10, nullptr}, false},  // touching corners
        {{0, 0, 10, 10, nullptr}, {3, 3, 2, 2, nullptr}, true},       // inside
        {{0, 0, 0, 0, nullptr}, {0, 0, 0, 0, nullptr}, false},        // empty boxes
        {{0, 0, 10, 4, nullptr}, {4, 3.9f, 2, 4, nullptr}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quadtreeItemsOverlap(c.a, c.b), c.overlap) << c.b.x << "," << c.b.y;
        EXPECT_EQ(quadtreeItemsOverlap(c.b, c.a), c.overlap) << c.b.x << "," << c.b.y;
    }
    // A node 0 ... 50 counts 51 pixels across, centred on 25.5.
    QuadtreeNode node;
    node.left = 0;
    node.right = 50;
    node.top = 0;
    node.bottom = 50;
    struct NodeCase {
        float x;
        float width;
        bool overlap;
    };
    const NodeCase nodeCases[] = {
        {56, 10, false},                     // 2 * 30.5 = 51 + 10
        {55.9f, 10, true}, {-5, 10, false},  // 2 * 30.5 on the left
        {-4.9f, 10, true}, {51, 0, false},   // a point on the far edge is outside
        {50.9f, 0, true},
    };
    for (const NodeCase& c : nodeCases) {
        QuadtreeItem item{c.x, 25, c.width, 10, nullptr};
        EXPECT_EQ(quadtreeNodeOverlaps(node, item), c.overlap) << c.x << " " << c.width;
    }
}

TEST_F(QuadtreeFixture, TouchingItemsAreNotReturned) {
    ASSERT_TRUE(tree.create(&pool, 0, 0, 100, 100, 2, 2));
    tree.insert(30, 30, 10, 10, user(0));
    // Item and box both reach into the leaf from 25 to 50, so sharing a leaf is not enough: the
    // boxes themselves are compared, 2 * 10 against 10 + 10.
    EXPECT_TRUE(query(40, 30, 10, 10).empty());
    EXPECT_EQ(query(39.5f, 30, 10, 10).size(), 1u);
}

// Inside the tree's rectangle the broad phase finds exactly the overlapping boxes.
TEST_F(QuadtreeFixture, MatchesABruteForceSearch) {
    std::mt19937 random(21);
    // Centres stay 10 inside the edges and half an item's size is at most 10, so items lie within
    // the tree. Query boxes, up to 80 across, may stick out.
    std::uniform_real_distribution<float> place(10.0f, 490.0f);
    std::uniform_real_distribution<float> size(1.0f, 20.0f);
    ASSERT_TRUE(tree.create(&pool, 0, 0, 500, 500, 8, 3));
    std::vector<QuadtreeItem> all;
    for (int i = 0; i < 64; ++i) {
        QuadtreeItem item{place(random), place(random), size(random), size(random), user(i)};
        all.push_back(item);
        ASSERT_TRUE(tree.insert(item.x, item.y, item.width, item.height, item.user));
    }
    EXPECT_EQ(tree.items.count, 64);
    EXPECT_GE(tree.items.capacity, 64);
    for (int q = 0; q < 300; ++q) {
        QuadtreeItem box{place(random), place(random), 4 * size(random), 4 * size(random),
                         user(q % 64)};
        std::set<void*> expected;
        for (const QuadtreeItem& item : all) {
            if (item.user != box.user && quadtreeItemsOverlap(item, box))
                expected.insert(item.user);
        }
        std::vector<void*> found = query(box.x, box.y, box.width, box.height, box.user);
        std::set<void*> distinct(found.begin(), found.end());
        ASSERT_EQ(distinct.size(), found.size()) << "a user was returned twice";
        ASSERT_EQ(distinct, expected) << q;
    }
}

TEST(QuadtreeExhaustion, LeavesAnEmptyTreeAndGivesEverythingBack) {
    // Depth 3 asks for 1 + 4 + 16 + 64 = 85 nodes.
    for (uint32_t size : {64u, 1024u, 4096u, 8192u}) {
        std::vector<uint8_t> region(size);
        MemoryPool pool;
        pool.create(region.data(), size);
        Quadtree tree;
        EXPECT_FALSE(tree.create(&pool, 0, 0, 100, 100, 4, 3)) << size;
        EXPECT_EQ(tree.root, nullptr);
        EXPECT_EQ(pool.liveCount, 0u) << size;
        EXPECT_TRUE(pool.consistent());
        // Without a root insert reports failure, while query succeeds and finds nothing.
        EXPECT_FALSE(tree.insert(50, 50, 10, 10, &tree));
        QuadtreeItem box{50, 50, 100, 100, nullptr};
        EXPECT_TRUE(tree.query(box));
        EXPECT_EQ(tree.results.count, 0);
    }
}

TEST_F(QuadtreeFixture, ReleaseGivesEveryBlockBack) {
    ASSERT_TRUE(tree.create(&pool, 0, 0, 100, 100, 1, 2));
    // Ten items outgrow the capacity of 1 and the query fills the result list, so release meets
    // grown lists as well as nodes.
    for (int i = 0; i < 10; ++i) tree.insert(10.0f * i, 50, 15, 15, user(i));
    query(50, 50, 100, 100);
    tree.release();
    EXPECT_EQ(pool.liveCount, 0u);
    EXPECT_TRUE(pool.consistent());
}

}  // namespace

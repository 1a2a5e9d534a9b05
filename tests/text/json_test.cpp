// JsonDocument: the accepted subset, values and escapes, path lookup and failures; every load
// and release gives all memory back to the pool.

#include "text/json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Texts are loaded into a JsonDocument whose nodes live in a private memory pool, and the
// resulting tree is read back by path, by member name or by child index. The fixture ties each
// document to its own region, and its destructor releases the tree and then checks that the pool
// holds no live blocks, so each test that uses it also tests for leaks. Early tests cover what
// loads and what is stored, later ones path lookup, and the last ones very deep nesting and a pool
// that runs out.
struct Doc {
    std::vector<uint8_t> region;
    MemoryPool pool;
    JsonDocument document;

    explicit Doc(size_t size = 1 << 20) : region(size) {
        // The pool works inside the region's buffer, so the vector must not be resized while the
        // pool is in use.
        pool.create(region.data(), static_cast<uint32_t>(region.size()));
        document.init(&pool);
    }
    ~Doc() {
        document.release();
        EXPECT_EQ(pool.liveCount, 0u);
        EXPECT_TRUE(pool.consistent());
    }
    bool load(const std::string& text) { return document.load(text.c_str()); }
    const JsonNode* at(const char* path) { return document.findPath(path); }
};

TEST(JsonLoad, AcceptsTheSubsetAndRefusesTheRest) {
    struct Case {
        const char* text;
        bool loads;
    };
    // Reading starts at the first opening brace and stops at its partner, which is why junk before
    // and text after are accepted. Line comments are the exception: one without a line break fails
    // the load even after the closing brace, while a block comment there is just trailing text.
    // Arrays directly inside arrays, trailing commas and a capital E exponent are refused.
    const Case cases[] = {
        {"{}", true},
        {"  {  }  ", true},
        {"// settings\n{\"a\": 1, // the first\n \"b\": 2}\n", true},
        {"junk before ] the brace: {\"a\": 1}", true},
        {"{\"a\": 1} trailing text is not read", true},
        {"{\r\n\t\"a\" :\r\n [ 1 ,\"x\", true, null, {\"b\": []} ]\r\n}", true},
        {"{\"a\": []}", true},
        {"{\"a\": {}}", true},
        {"", false},
        {"[1, 2]", false},
        {"no object at all", false},
        {"{", false},
        {"{\"a\": 1", false},
        {"{\"a\" 1}", false},
        {"{a: 1}", false},
        {"{\"a\": }", false},
        {"{\"a\": 1,}", false},
        {"{\"a\": 1 \"b\": 2}", false},
        {"{\"a\": [1,]}", false},
        {"{\"a\": [,1]}", false},
        {"{\"a\": [[1]]}", false},
        {"{\"a\": [1 2]}", false},
        {"{\"a\": [1}", false},
        {"{\"a\": tru}", false},
        {"{\"a\": 1E5}", false},
        {"{\"a\": 0x}", false},
        {"{\"a\": \"unclosed}", false},
        {"{\"a\": 1} /* a comment kind JSON does not know", true},
        {"{\"a\": 1}\n// last line, no line break", false},
    };
    for (const Case& c : cases) {
        Doc d;
        EXPECT_EQ(d.load(c.text), c.loads) << c.text;
        if (!c.loads) {
            // A failed load must leave an empty object as the root, not the part of the tree read
            // before the error.
            EXPECT_EQ(d.document.root.type, JsonObject);
            EXPECT_EQ(d.document.root.children.count, 0) << c.text;
        }
    }
}

TEST(JsonLoad, ValuesOfEveryKind) {
    Doc d;
    ASSERT_TRUE(d.load(
        "{\"s\": \"text with spaces\", \"n\": 1.5, \"neg\": -0.5, \"int\": 42, \"exp\": 25e-1,"
        " \"big\": 123456789012, \"hex\": 0x1F, \"HEX\": 0XfF, \"odd\": 0x1G,"
        " \"t\": true, \"f\": false, \"z\": null, \"o\": {\"k\": 1, \"k\": 2}, \"arr\": [1, 2, 3]}"));
    struct Number {
        const char* path;
        double value;
    };
    // The hexadecimal reader takes both x and X and digits of either case. A letter past F adds
    // nothing but still takes a place: 0x1G is 1 * 16 + 0 = 16. Repeated keys are both stored, so
    // o has two children, and the path o.k finds the first, 1.
    const Number numbers[] = {{"n", 1.5},   {"neg", -0.5},   {"int", 42},  {"exp", 2.5},
                              {"big", 123456789012.0}, {"hex", 31}, {"HEX", 255}, {"odd", 16},
                              {"o.k", 1}};
    for (const Number& n : numbers) {
        const JsonNode* node = d.at(n.path);
        ASSERT_NE(node, nullptr) << n.path;
        EXPECT_EQ(node->type, JsonNumber) << n.path;
        EXPECT_EQ(node->number, n.value) << n.path;
    }
    EXPECT_STREQ(d.at("s")->text.text(), "text with spaces");
    EXPECT_EQ(d.at("t")->type, JsonBoolean);
    EXPECT_EQ(d.at("t")->boolean, 1);
    EXPECT_EQ(d.at("f")->boolean, 0);
    EXPECT_EQ(d.at("z")->type, JsonNull);
    EXPECT_EQ(d.at("o")->type, JsonObject);
    EXPECT_EQ(d.at("o")->children.count, 2);
    const JsonNode* arr = d.at("arr");
    ASSERT_EQ(arr->type, JsonArray);
    ASSERT_EQ(arr->children.count, 3);
    EXPECT_EQ(arr->child(2)->number, 3);
    // Array elements are nodes like members, but with an empty name.
    EXPECT_STREQ(arr->child(2)->name.text(), "");
    // An index equal to the count is already out of range and gives null.
    EXPECT_EQ(arr->child(3), nullptr);
    // Members keep the order of the text.
    EXPECT_STREQ(d.document.root.child(0)->name.text(), "s");
    EXPECT_STREQ(d.document.root.child(13)->name.text(), "arr");
}

TEST(JsonLoad, StringEscapes) {
    struct Case {
        const char* written;  // between the quotes in the text
        const char* stored;
    };
    const Case cases[] = {
        {"a\\nb", "a\nb"},       {"\\r\\t", "\r\t"},      {"back\\\\slash", "back\\slash"},
        {"\\\\n", "\\n"},        {"\\q\\u00e9", "\\q\\u00e9"}, {"ends in \\", "ends in \\"},
        {"// not a comment", "// not a comment"},
        {"tab\tand\r\nbreak", "tab\tand\r\nbreak"},
    };
    for (const Case& c : cases) {
        Doc d;
        ASSERT_TRUE(d.load(std::string("{\"k\": \"") + c.written + "\"}")) << c.written;
        EXPECT_STREQ(d.at("k")->text.text(), c.stored) << c.written;
    }
    // Keys keep their bytes: no escapes there.
    Doc d;
    ASSERT_TRUE(d.load("{\"a\\n\": 1}"));
    EXPECT_NE(d.document.root.findMember("a\\n"), nullptr);
}

TEST(JsonPath, FindsMembersAndElements) {
    Doc d;
    ASSERT_TRUE(d.load("{\"a\": {\"b\": true}, \"items\": [{\"name\": \"x\"}, {\"name\": \"y\"}],"
                       " \"run score\": 5, \"list\": [7, 8], \"Case\": 1, \"\": {\"e\": 3},"
                       " \"dup\": 1, \"dup\": 2}"));
    struct Case {
        const char* path;
        const char* found;  // "" for nothing found, else the value as text
    };
    // Turns a node into short text so that one table can check both type and value. Nothing found
    // gives an empty string, which differs from the text given for a null node.
    auto describe = [](const JsonNode* n) -> std::string {
        if (!n) return "";
        switch (n->type) {
            case JsonString: return std::string("s:") + n->text.text();
            case JsonNumber: return "n:" + std::to_string(static_cast<int>(n->number));
            case JsonBoolean: return n->boolean ? "true" : "false";
            case JsonObject: return "object";
            case JsonArray: return "array";
            default: return "null";
        }
    };
    // Worked cases: 4294967297 is 2^32 + 1 and wraps to element 1, while 99999999999 wraps to
    // 1215752191, far past the two elements. An empty path is the root itself. An empty name
    // between dots is looked up as a key, so .e goes through the member named "", and a. fails
    // because a has no such member. Of two equal keys the first wins.
    const Case cases[] = {
        {"a.b", "true"},
        {"a.c", ""},
        {"a", "object"},
        {"a.b.c", ""},
        {"items[1].name", "s:y"},
        {"items[0].name", "s:x"},
        {"items[ 1].name", "s:y"},
        {"items[+1].name", "s:y"},
        {"items[2].name", ""},
        {"items[-1].name", ""},
        // The index is read as text to integer reads it: digits up to the first other byte,
        // wrapping in 32 bits.
        {"items[x].name", "s:x"},
        {"items[].name", "s:x"},
        {"items[1 ].name", "s:y"},
        {"items[1x].name", "s:y"},
        {"items[-0].name", "s:x"},
        {"items[4294967297].name", "s:y"},
        {"items[99999999999].name", ""},
        {"items", "array"},
        {"items.name", ""},
        {"a[0]", ""},
        {"list[1]", "n:8"},
        {"list[1].x", ""},
        {"run score", "n:5"},
        {"Case", "n:1"},
        {"case", ""},
        {"dup", "n:1"},
        {".e", "n:3"},
        {"a.", ""},
        {"", "object"},
        {"b]", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(describe(d.at(c.path)), c.found) << c.path;
    }
    // Member lookup on an array finds nothing, even though its elements have that member; an index
    // is needed first.
    EXPECT_EQ(d.document.root.findMember("items")->findMember("name"), nullptr);
    EXPECT_EQ(d.document.root.findMember(nullptr), nullptr);
}

TEST(JsonPath, PathsOfMoreThan255BytesFindNothing) {
    std::string key(255, 'k');
    Doc d;
    ASSERT_TRUE(d.load("{\"" + key + "\": 1, \"" + key + "k\": 2}"));
    // The limit belongs to paths, not keys: 255 bytes are found, 256 are not, yet findMember below
    // still reaches the longer key.
    EXPECT_NE(d.at(key.c_str()), nullptr);
    EXPECT_EQ(d.at((key + "k").c_str()), nullptr);
    ASSERT_NE(d.document.root.findMember((key + "k").c_str()), nullptr);
}

TEST(JsonMemory, DeepNestingLoadsAndReleases) {
    // Nesting far deeper than any machine stack would take recursively.
    const int depth = 200000;
    std::string text;
    // Builds 200000 nested objects, each the member a of the one outside it, with an array at the
    // centre. Loading, releasing and the walk below must therefore all work without one call per
    // level.
    for (int i = 0; i < depth; ++i) text += "{\"a\":";
    text += "[{\"b\": 1}]";
    for (int i = 0; i < depth; ++i) text += "}";
    Doc d(size_t{200} << 20);
    ASSERT_TRUE(d.load("{\"x\":" + text + "}"));
    const JsonNode* node = d.at("x");
    int levels = 0;
    // Goes down one object at a time and stops at the array, so the count must equal the depth
    // exactly.
    while (node && node->type == JsonObject) {
        node = node->findMember("a");
        ++levels;
    }
    EXPECT_EQ(levels, depth);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->type, JsonArray);
    // An unclosed deep text fails and gives everything back.
    EXPECT_FALSE(d.load(text.substr(0, text.size() - 1)));
    EXPECT_EQ(d.pool.liveCount, 0u);
}

TEST(JsonMemory, ExhaustionFailsAndGivesEverythingBack) {
    std::string text = "{\"list\": [";
    for (int i = 0; i < 200; ++i) text += "\"element\", ";
    text += "1]}";
    // All three pools are too small for the 201 elements; the larger ones leave room for more of
    // the tree before the failure, so more has to be given back.
    for (size_t size : {size_t{256}, size_t{4096}, size_t{20000}}) {
        Doc d(size);
        EXPECT_FALSE(d.load(text)) << size;
        EXPECT_EQ(d.pool.liveCount, 0u) << size;
    }
    Doc d;
    ASSERT_TRUE(d.load(text));
    EXPECT_EQ(d.at("list")->children.count, 201);
    // A second load replaces the first tree.
    ASSERT_TRUE(d.load("{\"other\": 1}"));
    EXPECT_EQ(d.at("list"), nullptr);
    EXPECT_EQ(d.document.root.children.count, 1);
}

}  // namespace

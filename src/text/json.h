#pragma once
// JsonDocument: the small JSON reader behind the settings and the text table. It parses a
// practical subset of JSON plus "//" line comments into a tree of JsonNode held in a MemoryPool
// and finds values by dotted paths such as "server.enable" or "keys[3].key". It has no writer.
//
// Accepted: objects; arrays of strings, numbers, literals and objects (not of arrays); strings
// with the escapes \\ \n \r \t and no quotes inside; decimal numbers and 0x hex numbers.

#include <cstdint>

#include "runtime/dyn_string.h"
#include "runtime/list.h"
#include "runtime/memory_pool.h"

enum JsonType : int32_t {
    JsonString = 0,
    JsonNumber = 1,
    JsonBoolean = 2,
    JsonNull = 3,
    JsonObject = 4,
    JsonArray = 5,
};

struct JsonNode {
    int32_t type = JsonNull;
    DynString name;       // member name; empty for array elements and the root
    DynString text;       // string value
    double number = 0.0;  // number value
    int32_t boolean = 0;  // boolean value, 0 or 1
    List children;        // object members or array elements: JsonNode items in text order

    // The first member with exactly that name; null when none or when this is no object.
    JsonNode* findMember(const char* memberName) const;
    // The node a dotted path leads to from here; null when nothing is found.
    JsonNode* findPath(const char* path) const;
    // The child at index (member or element); null outside the children.
    JsonNode* child(int32_t index) const;
    // Gives back the name, the string and all descendants; the node becomes null.
    void release();
};

struct JsonDocument {
    static constexpr int32_t kMaxPath = 255;

    MemoryPool* pool = nullptr;
    JsonNode root;  // an object with an empty name

    // Sets the pool and makes the root an empty object.
    void init(MemoryPool* owner);
    // Parses the first object of text into the root (replacing what it held). False for a text
    // without an object, an unclosed comment or string, a malformed member or value, or
    // exhaustion of the pool; the root is then an empty object again.
    bool load(const char* text);
    JsonNode* findPath(const char* path) const { return root.findPath(path); }
    // Gives back everything below the root; the root stays an empty object.
    void release();
};

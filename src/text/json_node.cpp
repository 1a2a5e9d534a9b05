// JSON node lookups (member, child, dotted path) and release.

#include "runtime/byte_utils.h"
#include "runtime/conversion.h"
#include "text/json.h"

namespace {

// The member of node named by the bytes [name, nameEnd).
JsonNode* memberNamed(const JsonNode* node, const char* name, const char* nameEnd) {
    if (node->type != JsonObject) return nullptr;
    int32_t n = static_cast<int32_t>(nameEnd - name);
    for (ListLink* link = node->children.first; link; link = link->next) {
        JsonNode* member = static_cast<JsonNode*>(link->item);
        if (member->name.length == n && (n == 0 || memoryEqual(member->name.buffer, name, n))) {
            return member;
        }
    }
    return nullptr;
}

// Moves the children of `from` to the end of `to` (both lists share one pool).
void spliceChildren(List& to, List& from) {
    if (!from.first) return;
    from.first->prev = to.last;
    if (to.last) {
        to.last->next = from.first;
    } else {
        to.first = from.first;
    }
    to.last = from.last;
    to.count += from.count;
    from.first = from.last = nullptr;
    from.count = 0;
}

}  // namespace

JsonNode* JsonNode::findMember(const char* memberName) const {
    if (!memberName) return nullptr;
    return memberNamed(this, memberName, memberName + stringLength(memberName));
}

JsonNode* JsonNode::child(int32_t index) const {
    if (type != JsonObject && type != JsonArray) return nullptr;
    return static_cast<JsonNode*>(children.at(index));
}

JsonNode* JsonNode::findPath(const char* path) const {
    if (!path) return nullptr;
    int32_t length = stringLength(path);
    if (length > JsonDocument::kMaxPath) return nullptr;
    const JsonNode* current = this;
    const char* segment = path;
    const char* pathEnd = path + length;
    while (current) {
        const char* segmentEnd = segment;
        while (segmentEnd < pathEnd && *segmentEnd != '.') ++segmentEnd;
        if (segmentEnd > segment && segmentEnd[-1] == ']') {
            const char* open = segmentEnd - 1;
            while (open > segment && *open != '[') --open;
            if (*open != '[') return nullptr;
            // The index is read as text to integer reads it: digits up to the first other byte
            // (the closing bracket at the latest), so "items[]" and "items[x]" are element 0.
            const int32_t index = textToInt(open + 1);
            JsonNode* array = memberNamed(current, segment, open);
            if (!array || array->type != JsonArray || index < 0 || index >= array->children.count) {
                return nullptr;
            }
            current = static_cast<JsonNode*>(array->children.at(index));
        } else {
            current = memberNamed(current, segment, segmentEnd);
        }
        if (segmentEnd == pathEnd) break;
        segment = segmentEnd + 1;
    }
    return const_cast<JsonNode*>(current);
}

void JsonNode::release() {
    // Blocks go back in the reverse order of their allocation (the parser allocates in document
    // order), so each one joins the free space next to it and the pool's free-range table stays
    // short. A node's children are moved to the end of this list and freed before the node;
    // no recursion, whatever the depth.
    while (children.last) {
        ListLink* link = children.last;
        JsonNode* node = static_cast<JsonNode*>(link->item);
        if (node->children.first) {
            spliceChildren(children, node->children);
            continue;
        }
        node->text.free();
        node->name.free();
        children.remove(link);
    }
    text.free();
    name.free();
    type = JsonNull;
    number = 0.0;
    boolean = 0;
}

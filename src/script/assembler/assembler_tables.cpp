// The assembler's tables: labels, definitions, strings, memory constants and host names. Labels
// (a program has one or more per function and statement) are found through a hash of their
// names; the other tables are small and searched linearly. Every name and text is a pool block
// owned by its table.

#include "runtime/byte_utils.h"
#include "script/assembler/assembler.h"

// Copies length bytes into a pool block one byte longer and adds the zero, so text need not be
// terminated. The caller owns the block; null means a refused length or an exhausted pool.
char* Assembler::copyText(const char* text, int32_t length) {
    if (length < 0 || length == INT32_MAX) return nullptr;
    char* copy = static_cast<char*>(pool->allocate(static_cast<uint32_t>(length) + 1));
    if (!copy) return nullptr;
    memoryMove(copy, text, length);
    copy[length] = 0;
    return copy;
}

const char* Assembler::definitionOf(const char* name) const {
    for (int32_t i = 0; i < definitions.count; ++i) {
        const AsmDefinition* d = definitions.item<AsmDefinition>(i);
        if (stringEqual(d->name, name)) return d->value;
    }
    return nullptr;
}

bool Assembler::define(const char* name, const char* value) {
    // The value is copied before the search, so a failed allocation keeps the old definition, and
    // value may even point at the text freed below.
    char* copy = copyText(value, stringLength(value));
    if (!copy) return false;
    for (int32_t i = 0; i < definitions.count; ++i) {
        AsmDefinition* d = definitions.item<AsmDefinition>(i);
        if (!stringEqual(d->name, name)) continue;
        pool->free(d->value);
        d->value = copy;
        return true;
    }
    AsmDefinition d{copyText(name, stringLength(name)), copy};
    // When the name copy fails, push is skipped; either failure gives both copies back.
    if (!d.name || !definitions.push(&d)) {
        if (d.name) pool->free(d.name);
        pool->free(copy);
        return false;
    }
    return true;
}

namespace {

// FNV-1a over the bytes, read as unsigned so that the signedness of char does not matter. The last
// step folds high bits into the low ones, which are what the slot masks keep.
uint32_t nameHash(const char* name) {
    uint32_t h = 2166136261u;
    for (const char* p = name; *p; ++p) h = (h ^ static_cast<uint8_t>(*p)) * 16777619u;
    return h ^ (h >> 15);
}

}  // namespace

// A slot holds a label's index plus one, so 0 means empty and ends the probe. The loop terminates
// because addLabel keeps at least half of the slots empty.
int32_t Assembler::findLabel(const char* name) const {
    if (!labelSlots) return -1;
    const uint32_t mask = static_cast<uint32_t>(labelSlotCount) - 1;
    for (uint32_t h = nameHash(name) & mask;; h = (h + 1) & mask) {
        const int32_t slot = labelSlots[h];
        if (slot == 0) return -1;
        if (stringEqual(labels.item<AsmLabel>(slot - 1)->name, name)) return slot - 1;
    }
}

// Does not check for an existing name: of two equal names findLabel returns the earlier, which
// comes first on the same probe path, also after a rebuild.
bool Assembler::addLabel(const char* name, bool exported) {
    AsmLabel l{copyText(name, stringLength(name)), 0, exported};
    if (!l.name) return false;
    if (!labels.push(&l)) {
        pool->free(l.name);
        return false;
    }
    // The index keeps at least twice as many slots as labels; it is made anew when it fills.
    if (labels.count * 2 > labelSlotCount) {
        // Sizes run 64, 256, 1024, powers of two as the masks require. The 33rd label gives 66 >
        // 64 and moves the index to 256 slots.
        int32_t size = labelSlotCount > 0 ? labelSlotCount * 4 : 64;
        auto* slots = static_cast<int32_t*>(pool->allocate(static_cast<uint32_t>(size) * 4u));
        if (!slots) {
            // Undoes the push; the old index is still in place and matches the remaining labels.
            pool->free(l.name);
            --labels.count;
            return false;
        }
        fillBytes(slots, 0, size * 4);
        if (labelSlots) pool->free(labelSlots);
        labelSlots = slots;
        labelSlotCount = size;
        // Leaves out the label just pushed, because the code after this block enters it whether or
        // not the index grew.
        for (int32_t i = 0; i < labels.count - 1; ++i) {
            const uint32_t mask = static_cast<uint32_t>(size) - 1;
            uint32_t h = nameHash(labels.item<AsmLabel>(i)->name) & mask;
            while (labelSlots[h] != 0) h = (h + 1) & mask;
            labelSlots[h] = i + 1;
        }
    }
    const uint32_t mask = static_cast<uint32_t>(labelSlotCount) - 1;
    uint32_t h = nameHash(l.name) & mask;
    while (labelSlots[h] != 0) h = (h + 1) & mask;
    labelSlots[h] = labels.count;
    return true;
}

// Returns the text's offset in the string table, shared by equal texts. Each text takes length + 1
// bytes: after a 2-byte text at 0 the next one starts at 3.
int32_t Assembler::internString(const char* text, int32_t length) {
    for (int32_t i = 0; i < strings.count; ++i) {
        const AsmString* s = strings.item<AsmString>(i);
        if (s->length == length && memoryEqual(s->text, text, length)) return s->offset;
    }
    if (static_cast<int64_t>(stringTableSize) + length + 1 > INT32_MAX) return -1;
    AsmString s{copyText(text, length), length, stringTableSize};
    if (!s.text) return -1;
    if (!strings.push(&s)) {
        pool->free(s.text);
        return -1;
    }
    stringTableSize += length + 1;
    return s.offset;
}

// Adds without looking for an equal constant; findMemory does that. Each entry takes length + 4
// bytes, so 10 bytes at offset 0 put the next at 14. An empty constant keeps a null pointer.
int32_t Assembler::addMemory(const uint8_t* data, int32_t length) {
    if (static_cast<int64_t>(memoryTableSize) + length + 4 > INT32_MAX) return -1;
    AsmMemory m{nullptr, length, memoryTableSize};
    if (length > 0) {
        m.bytes = static_cast<uint8_t*>(pool->allocate(static_cast<uint32_t>(length)));
        if (!m.bytes) return -1;
        memoryMove(m.bytes, data, length);
    }
    if (!memories.push(&m)) {
        if (m.bytes) pool->free(m.bytes);
        return -1;
    }
    memoryTableSize += length + 4;
    return m.offset;
}

int32_t Assembler::findMemory(const uint8_t* data, int32_t length) const {
    for (int32_t i = 0; i < memories.count; ++i) {
        const AsmMemory* m = memories.item<AsmMemory>(i);
        if (m->length != length) continue;
        if (length == 0 || memoryEqual(m->bytes, data, length)) return m->offset;
    }
    return -1;
}

// Returns the host's position in the table, not a byte offset; a new name goes to the end, so
// earlier positions hold.
int32_t Assembler::internHost(const char* name) {
    for (int32_t i = 0; i < hosts.count; ++i) {
        if (stringEqual(hosts.item<AsmHost>(i)->name, name)) return i;
    }
    AsmHost h{copyText(name, stringLength(name))};
    if (!h.name) return -1;
    if (!hosts.push(&h)) {
        pool->free(h.name);
        return -1;
    }
    return hosts.count - 1;
}

// The texts go first, since the vectors hold the only pointers to them used here.
void Assembler::releaseTables() {
    for (int32_t i = 0; i < labels.count; ++i) pool->free(labels.item<AsmLabel>(i)->name);
    for (int32_t i = 0; i < definitions.count; ++i) {
        pool->free(definitions.item<AsmDefinition>(i)->name);
        pool->free(definitions.item<AsmDefinition>(i)->value);
    }
    for (int32_t i = 0; i < strings.count; ++i) pool->free(strings.item<AsmString>(i)->text);
    for (int32_t i = 0; i < memories.count; ++i) {
        if (memories.item<AsmMemory>(i)->bytes) pool->free(memories.item<AsmMemory>(i)->bytes);
    }
    for (int32_t i = 0; i < hosts.count; ++i) pool->free(hosts.item<AsmHost>(i)->name);
    labels.release();
    definitions.release();
    strings.release();
    memories.release();
    hosts.release();
    instructions.release();
    if (labelSlots) pool->free(labelSlots);
    labelSlots = nullptr;
    labelSlotCount = 0;
}

// A halted program's place: its line table built in a block of the caller's pool, one look-up.

#include "game/halt_source.h"

#include <cstring>

#include "script/compiler/compile_header.h"
#include "script/compiler/line_table.h"

namespace {

void copyText(char* out, int32_t size, const char* text) {
    int32_t n = 0;
    for (; text && text[n] && n < size - 1; ++n) out[n] = text[n];
    out[n] = 0;
}

// The text of line (1-based) of source, without its indentation and its line end; false past
// the end of the source.
bool lineText(const char* source, int32_t line, char* out, int32_t size) {
    const char* p = source;
    if (!p || line < 1) return false;
    for (int32_t k = 1; k < line; ++k) {
        while (*p && *p != '\n') ++p;
        if (!*p) return false;
        ++p;
    }
    while (*p == ' ' || *p == '\t') ++p;
    int32_t n = 0;
    for (; p[n] && p[n] != '\n' && n < size - 1; ++n)
        out[n] = p[n] == '\t' || p[n] == '\r' ? ' ' : p[n];
    while (n > 0 && out[n - 1] == ' ') --n;
    out[n] = 0;
    return true;
}

}  // namespace

bool findHaltSource(MemoryPool& pool, const ProgramRecord& record, const char* fileName, int32_t ip,
                    HaltSource& out) {
    out = HaltSource{};
    out.looked = 1;
    out.ip = ip;
    const char* source = record.source();
    if (ip < 0 || source[0] == 0 || record.imageSize() == 0) return false;
    auto* block = static_cast<uint8_t*>(pool.allocate(kHaltTablePoolSize));
    if (!block) return false;
    std::memset(block, 0, kHaltTablePoolSize);
    MemoryPool work;
    work.create(block, kHaltTablePoolSize);
    LineTable table;
    bool found = false;
    if (table.build(&work, source, record.image(), record.imageSize())) {
        const LineEntry* entry = table.lineAt(ip);
        if (entry && entry->line > 0) {
            const bool header = entry->source == LineSourceHeader;
            found =
                lineText(header ? kCompileHeader : source, entry->line, out.text, kHaltTextSize);
            if (found) {
                out.line = entry->line;
                copyText(out.file, kHaltFileSize, header ? "stdlib.h" : fileName);
            }
        }
        table.release();
    }
    // The table's pool marked the block for the sanitizer.
    MemoryPool::releaseRegion(block, kHaltTablePoolSize);
    pool.free(block);
    if (!found) out.text[0] = 0;
    return found;
}

// Line marks: what the line table needs to know of a compilation, written into the code as
// lines of their own that start with kLineMark. The line table's build (line_table.cpp) reads
// and removes them; the marked text without them is the text an ordinary compilation writes.

#include "script/compiler/script_compiler.h"

bool ScriptCompiler::markLine(DynString& out, char kind, int32_t position) {
    if (!lineMarks) return true;
    const LineOrigin origin = position >= 0 ? originOf(position) : LineOrigin{};
    const char text[2] = {kind, 0};
    return out.appendFormat("\x01%1 %2 %3\n", static_cast<const char*>(text), origin.source,
                            origin.line) ||
           noMemory();
}

LineOrigin ScriptCompiler::originOf(int32_t position) {
    const char* text = lexer.text;
    if (!text || origins.count == 0) return LineOrigin{};
    if (position > lexer.length) position = lexer.length;
    // Statements come in text order, so the count goes on from the last position asked.
    if (position < markPosition) {
        markPosition = 0;
        markLines = 0;
    }
    for (; markPosition < position; ++markPosition) {
        if (text[markPosition] == '\n') ++markLines;
    }
    const int32_t line = markLines < origins.count ? markLines : origins.count - 1;
    return *origins.item<LineOrigin>(line);
}

bool ScriptCompiler::markSymbol(DynString& out, char kind, const SymbolRecord& symbol) {
    if (!lineMarks || symbol.name.length == 0) return true;
    const char text[2] = {kind, 0};
    return out.appendFormat("\x01%1 %2 %3 %4 %5 %6\n", static_cast<const char*>(text),
                            symbol.name.text(), symbol.type, symbol.structIndex, symbol.offset,
                            symbol.size) ||
           noMemory();
}

bool ScriptCompiler::markStruct(const StructRecord& record) {
    if (!lineMarks) return true;
    bool ok = functionCode.appendFormat("\x01S %1 %2\n", record.name.text(), record.size);
    for (int32_t i = 0; ok && i < record.members.count; ++i) {
        const MemberRecord* m = record.members.item<MemberRecord>(i);
        ok = functionCode.appendFormat("\x01M %1 %2 %3 %4 %5\n", m->name.text(), m->type,
                                       m->structIndex, m->offset, m->count);
    }
    return ok || noMemory();
}

bool ScriptCompiler::markHost(const FunctionRecord& record) {
    if (!lineMarks) return true;
    return functionCode.appendFormat("\x01H %1 %2\n", static_cast<const char*>(record.name),
                                     record.parameterCount) ||
           noMemory();
}

bool ScriptCompiler::markScopeEnd(const SymbolRecord& symbol) {
    if (!lineMarks || symbol.hidden || symbol.name.length == 0) return true;
    return functionCode.appendFormat("\x01X %1\n", symbol.name.text()) || noMemory();
}

// Struct definitions with their member layout, and function declarations with their parameter
// frames and the checks of a redeclaration against the first declaration.

#include "runtime/byte_utils.h"
#include "script/compiler/compiler_declarations.h"
#include "script/compiler/script_compiler.h"

namespace {

// VOID names a type but no value, so it cannot be the type of a member or a parameter.
bool isBasicValueWord(const char* word) {
    int32_t t = basicTypeOfWord(word);
    return t >= 0 && t != TypeVoid;
}

}  // namespace

// Structs.

bool ScriptCompiler::defineStruct() {
    // The struct enters the table after its closing "};" has been read. Until then its own name is
    // unknown, so a member cannot use it, not even as a pointer.
    if (skipSpacers() != TokenWord || !isIdentifier(lexer.token.text())) return false;
    StructRecord record;
    record.name.pool = pool;
    if (!record.name.set(lexer.token.text())) return noMemory();
    bool ok = (record.members.init(pool, sizeof(MemberRecord), 1) || noMemory()) &&
              delimiterIs(skipSpacersAndLines(), '{') && readStructMembers(record) &&
              delimiterIs(skipSpacersAndLines(), ';');
    // A body without members reads correctly but has size 0, and is refused here.
    if (ok && record.size == 0) ok = report("Zero size of struct");
    ok = ok && (structs.push(&record) || noMemory());
    // Until the push succeeds the names and members belong to this function. Afterwards they
    // belong to the table, so a failing markStruct must not free them.
    if (!ok) freeStruct(record);
    ok = ok && markStruct(record);
    return ok;
}

// Lays the members out one after another, in cells. "INT A; STRING B[3]; FLOAT C;" gives the
// offsets 0, 1 and 4 and the size 5. Members already pushed stay in record on failure, for
// defineStruct to free.
bool ScriptCompiler::readStructMembers(StructRecord& record) {
    int64_t offset = 0;
    for (;;) {
        int32_t type = skipSpacersAndLines();
        if (delimiterIs(type, '}')) {
            record.size = static_cast<int32_t>(offset);
            return true;
        }
        if (type != TokenWord) return false;
        const int32_t basic = basicTypeOfWord(lexer.token.text());
        // A struct used as a member type must already be defined, because its size is needed to
        // place the members after it.
        const int32_t index = findStruct(lexer.token.text());
        if (!isBasicValueWord(lexer.token.text()) && index < 0) return false;
        const bool isStruct = !isBasicValueWord(lexer.token.text());
        const int32_t base = isStruct ? TypeStruct : basic;
        const int32_t baseSize = isStruct ? structs.item<StructRecord>(index)->size : 1;
        bool pointer = false;
        bool array = false;
        for (bool more = true; more;) {
            MemberRecord member;
            member.name.pool = pool;
            // Basic members carry -1, with which findMember finds nothing when a further member is
            // looked up in them.
            member.structIndex = isStruct ? index : -1;
            type = skipSpacers();
            if (delimiterIs(type, '*')) {
                pointer = true;
                type = skipSpacers();
            }
            if (type != TokenWord || !isIdentifier(lexer.token.text())) {
                return report("Invalid var token");
            }
            if (!member.name.set(lexer.token.text())) return noMemory();
            int64_t count = 1;
            bool ok = true;
            type = skipSpacers();
            if (delimiterIs(type, '[')) {
                int32_t n = 0;
                if (pointer) {
                    ok = isStruct ? report("Array of struct is not support.") : false;
                } else {
                    ok = readArrayCount(n);
                }
                array = true;
                count = n;
                if (ok) {
                    type = skipSpacers();
                    if (!isStruct && delimiterIs(type, '=')) {
                        ok = report("Initialize of array is not support.");
                    } else if (!delimiterIs(type, ',') && !delimiterIs(type, ';')) {
                        ok = report("\";\" is expected but not found.");
                    }
                }
            } else if (!delimiterIs(type, ',') && !delimiterIs(type, ';')) {
                ok = report("Invalid var token");
            }
            // A pointer takes one cell, whatever it points to. Otherwise the size is the count
            // times the base size, 1 for a basic type, so 2 structs of 5 cells advance the offset
            // by 10.
            const int64_t size = pointer ? 1 : count * baseSize;
            // Checked on the 64-bit sum before the casts below narrow the count and offset.
            if (ok && offset + size > kMaxCells) ok = report("Invalid array");
            if (!ok) {
                member.name.free();
                return false;
            }
            member.type = pointer ? pointerTypeOf(base) : (array ? arrayTypeOf(base) : base);
            // 0 stands for "not an array", which keeps a single member distinct from an array of
            // one.
            member.count = array && !pointer ? static_cast<int32_t>(count) : 0;
            member.offset = static_cast<int32_t>(offset);
            if (!record.members.push(&member)) {
                member.name.free();
                return noMemory();
            }
            offset += size;
            // A "," stays with the same type word for another name; a ";" returns to the outer
            // loop, which expects a new type word or "}".
            more = delimiterIs(type, ',');
        }
    }
}

// Functions.

bool ScriptCompiler::declareFunction(int32_t kind) {
    // Reads the return type, name and parameters, then either registers a new function or matches
    // an earlier declaration. In both cases currentFunction and the locals are left ready for a
    // body.
    if (skipSpacers() != TokenWord) return false;
    const int32_t basic = basicTypeOfWord(lexer.token.text());
    const int32_t structIndex = basic < 0 ? findStruct(lexer.token.text()) : -1;
    if (basic < 0 && structIndex < 0) return false;
    // The previous function's locals must be gone before readParameters adds the new ones, and the
    // frame size starts again from 0.
    clearLocals(-1);
    frameSize = 0;
    FunctionRecord record;
    record.kind = kind;
    record.returnType = basic >= 0 ? basic : TypeStruct;
    record.returnStruct = structIndex;
    int32_t type = skipSpacers();
    // A struct can be returned through a pointer but not by value, and VOID has no pointer form.
    if (delimiterIs(type, '*')) {
        if (basic == TypeVoid) return false;
        record.returnType = pointerTypeOf(record.returnType);
        type = skipSpacers();
    } else if (structIndex >= 0) {
        return report("Could not return a struct-type");
    }
    if (type != TokenWord || !isIdentifier(lexer.token.text())) return false;
    const int32_t nameLength = lexer.token.length;
    if (nameLength > FunctionRecord::kNameSize) return false;
    for (int32_t i = 0; i < nameLength && i < FunctionRecord::kNameSize - 1; ++i) {
        record.name[i] = lexer.token.buffer[i];
    }
    if (!delimiterIs(skipSpacers(), '(') || !readParameters(record)) return false;
    // An unnamed record for the two cells at BP and BP+1. It must come after the parameters,
    // because addVariable places the first local from the last record: offset 0 plus size 1 gives
    // BP-1. Without it, two parameters ending at offset -3 would put that local at -2, on top of
    // the first parameter.
    SymbolRecord frame;
    frame.name.pool = pool;
    frame.initialiser.pool = pool;
    frame.type = TypeIntArray;
    frame.size = 2;
    frame.offset = 0;
    frame.hidden = 1;
    if (!locals.push(&frame)) return noMemory();

    // A repeated declaration must agree in the number and types of parameters; their names may
    // differ. The first record is kept and no second one is added, while the locals already hold
    // the names of the new declaration.
    if (const FunctionRecord* existing = findFunction(record.name)) {
        if (existing->parameterCount != record.parameterCount) {
            return report("Function redefined error.");
        }
        for (int32_t i = 0; i < record.parameterCount; ++i) {
            if (existing->parameters[i].type != record.parameters[i].type) {
                return report("Function parameters are not compatible");
            }
        }
        currentFunction = *existing;
        return true;
    }
    // Each parameter takes one cell, because structs are passed by pointer, so the two numbers are
    // equal.
    record.parameterCells = record.parameterCount;
    if (!functions.push(&record)) return noMemory();
    // Reached for a new function alone, so repeating a host declaration adds no second mark.
    if (kind == FunctionHost && !markHost(record)) return false;
    currentFunction = record;
    return true;
}

bool ScriptCompiler::readParameters(FunctionRecord& record) {
    // The "(" has already been consumed. An immediate ")" means no parameters; line ends are
    // allowed between the tokens.
    int32_t type = skipSpacersAndLines();
    if (delimiterIs(type, ')')) return true;
    for (;;) {
        if (type != TokenWord || !isBasicValueWord(lexer.token.text())) {
            if (type != TokenWord || findStruct(lexer.token.text()) < 0) return false;
        }
        const int32_t basic = basicTypeOfWord(lexer.token.text());
        const int32_t structIndex = basic < 0 ? findStruct(lexer.token.text()) : -1;
        int32_t declared = basic >= 0 ? basic : TypeStruct;
        type = skipSpacersAndLines();
        if (delimiterIs(type, '*')) {
            declared = pointerTypeOf(declared);
            type = skipSpacersAndLines();
        } else if (structIndex >= 0) {
            return report(
                "Could not use a struct for parameter.consider use a struct pointer.");
        }
        if (type != TokenWord || !isIdentifier(lexer.token.text())) return false;
        // Tested before the record's fixed parameter array is written, so one parameter too many
        // fails instead of running past its end.
        if (record.parameterCount == FunctionRecord::kMaxParameters) return false;
        SymbolRecord parameter;
        parameter.type = declared;
        parameter.structIndex = structIndex;
        // Offsets count down from BP, so negative ones lie above it: the first parameter has -2,
        // the cell BP+2, and the second -3, the cell BP+3. BP and BP+1 are left for the frame
        // record.
        parameter.offset = -2 - record.parameterCount;
        parameter.size = 1;
        parameter.hidden = 1;
        // The record keeps types and places for later calls and redeclarations, while the name
        // goes to the locals alone and is lost when they are cleared.
        record.parameters[record.parameterCount++] =
            ParameterRecord{parameter.type, parameter.structIndex, parameter.offset, parameter.size};
        parameter.name.pool = pool;
        parameter.initialiser.pool = pool;
        if (!parameter.name.set(lexer.token.text())) return noMemory();
        if (!locals.push(&parameter)) {
            parameter.name.free();
            return noMemory();
        }
        type = skipSpacersAndLines();
        if (delimiterIs(type, ')')) return true;
        if (!delimiterIs(type, ',')) return false;
        // After a comma another type word must follow; in "(INT A,)" the ")" reaches the test at
        // the top of the loop and fails.
        type = skipSpacersAndLines();
    }
}

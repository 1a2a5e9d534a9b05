// The control statements of a function body: IF/ELSE, WHILE, FOR, SWITCH/CASE, BREAK, CONTINUE
// and inline assembly blocks. Control flow becomes numbered labels and conditional jumps on R1;
// the closing code of each block kind is emitted when the block closes (compiler_statements).

#include "runtime/byte_utils.h"
#include "script/compiler/compiler_statements.h"
#include "script/compiler/script_compiler.h"

namespace {

// Scoped strings of one statement, given back to the pool on every path.
struct StatementStrings {
    DynString text, code;
    explicit StatementStrings(MemoryPool* pool) {
        text.pool = pool;
        code.pool = pool;
    }
    ~StatementStrings() {
        text.free();
        code.free();
    }
};

}  // namespace

// The tested token is consumed even when it is not "(", so there is no way to go on after false;
// the callers fail their statement at once.
bool ScriptCompiler::openParenthesis() { return delimiterIs(skipSpacersAndLines(), '('); }

// Looks one token ahead for "{". Without one, the lexer goes back to the saved position so that
// the body's first token is read again as a statement. Both outcomes return true, which lets
// callers chain the call before pushBlock; the answer itself is in braced.
bool ScriptCompiler::detectBraces(int32_t& braced) {
    const int32_t after = lexer.position;
    if (delimiterIs(skipSpacersAndLines(), '{')) {
        braced = 1;
        return true;
    }
    lexer.position = after;
    braced = 0;
    return true;
}

bool ScriptCompiler::pushBlock(const BlockRecord& block) {
    return blocks.push(&block) || noMemory();
}

// The compiled code leaves its result in R1, the register that the callers' conditional jump
// tests. A condition of a non-numeric kind gives false even though its code was produced.
bool ScriptCompiler::numericCondition(const char* text, DynString& code) {
    ValueDescriptor value;
    if (!compileExpression(text, code, value)) return false;
    return isNumericKind(value.kind);
}

// Takes two label numbers at once and jumps to the first when the condition is 0. With
// labelCounter at 5 the block gets 5 and 6, the jump reads "JE R1,0,_IF_5", and the next statement
// starts numbering at 7.
bool ScriptCompiler::ifStatement() {
    StatementStrings s(pool);
    if (!openParenthesis() || !collectText(s.text, ')')) return false;
    if (!emitFormat(functionCode, ";IF (%1) \n", s.text.text())) return false;
    if (!numericCondition(s.text.text(), s.code) || !emit(functionCode, s.code.text())) {
        return false;
    }
    BlockRecord block;
    block.kind = BlockIf;
    block.labels[0] = labelCounter;
    block.labels[1] = labelCounter + 1;
    labelCounter += 2;
    // detectBraces has to run before pushBlock, because the pushed record carries the braced flag.
    return detectBraces(block.braced) && pushBlock(block) &&
           emitFormat(functionCode, "JE R1,0,_IF_%1\n", block.labels[0]);
}

// The first label stands before the condition's code, so a jump to it evaluates the condition
// again; the second is the exit. With labelCounter at 4, "_WHILE_4:" opens the loop and "JE
// R1,0,_WHILE_5" leaves it.
bool ScriptCompiler::whileStatement() {
    StatementStrings s(pool);
    if (!openParenthesis() || !collectText(s.text, ')')) return false;
    BlockRecord block;
    block.kind = BlockWhile;
    block.labels[0] = labelCounter;
    block.labels[1] = labelCounter + 1;
    labelCounter += 2;
    if (!emitFormat(functionCode, ";WHILE (%1) \n", s.text.text()) ||
        !emitFormat(functionCode, "_WHILE_%1:\n", block.labels[0])) {
        return false;
    }
    if (!numericCondition(s.text.text(), s.code) || !emit(functionCode, s.code.text())) {
        return false;
    }
    return detectBraces(block.braced) && pushBlock(block) &&
           emitFormat(functionCode, "JE R1,0,_WHILE_%1\n", block.labels[1]);
}

// Label 0 marks the addition, label 1 the condition and label 2 the exit. The code runs the
// initial part, jumps over the addition to the condition, and falls into the body; a jump back to
// label 0 then runs the addition and the condition in turn.
bool ScriptCompiler::forStatement() {
    if (!openParenthesis()) return false;
    BlockRecord block;
    block.kind = BlockFor;
    for (int32_t i = 0; i < 3; ++i) block.labels[i] = labelCounter + i;
    labelCounter += 3;
    // Three separate buffers are needed because the source order (initial part, condition,
    // addition) differs from the emitted order, where the addition comes before the condition.
    StatementStrings init(pool), condition(pool), addition(pool);
    ValueDescriptor value;
    if (!collectText(init.text, ';') || !compileExpression(init.text.text(), init.code, value)) {
        return false;
    }
    if (!collectText(condition.text, ';') ||
        !compileExpression(condition.text.text(), condition.code, value)) {
        return false;
    }
    // Kept now, because compiling the addition overwrites value.
    const bool numeric = isNumericKind(value.kind);
    if (!collectText(addition.text, ')') ||
        !compileExpression(addition.text.text(), addition.code, value)) {
        return false;
    }
    bool ok = emitFormat(functionCode, ";FOR (%1;%2;%3) \n", init.text.text(),
                         condition.text.text(), addition.text.text()) &&
              emit(functionCode, init.code.text()) &&
              emitFormat(functionCode, "JMP _FOR_%1\n", block.labels[1]) &&
              emitFormat(functionCode, "_FOR_%1:\n", block.labels[0]) &&
              emit(functionCode, addition.code.text()) &&
              emitFormat(functionCode, "_FOR_%1:\n", block.labels[1]) &&
              emit(functionCode, condition.code.text()) &&
              emitFormat(functionCode, "JE R1,0,_FOR_%1\n", block.labels[2]);
    if (!ok || !numeric) return false;
    return detectBraces(block.braced) && pushBlock(block);
}

// Evaluates the switch value once and pushes it, so that the CASE statements can read it back
// through GLOBAL[SP]. The single label number is the target of a BREAK, "_COMPARE_n".
bool ScriptCompiler::switchStatement() {
    BlockRecord block;
    block.kind = BlockSwitch;
    block.labels[0] = labelCounter++;
    StatementStrings s(pool);
    if (!openParenthesis() || !collectText(s.text, ')')) return false;
    if (!emitFormat(functionCode, ";SWITCH (%1) \n", s.text.text())) return false;
    if (!compileExpression(s.text.text(), s.code, block.switchValue)) return false;
    // The descriptor outlives the expression's tokens: keep no pointer into them.
    block.switchValue.text = nullptr;
    return emit(functionCode, s.code.text()) && emit(functionCode, "PUSH R1\n") &&
           detectBraces(block.braced) && pushBlock(block);
}

namespace {

// Whether a CASE item's kind can be compared with the switch value's.
bool caseKindsFit(int32_t item, int32_t value) {
    // This test must stay ahead of the equality at the end, which would otherwise accept two
    // struct values of the same kind.
    if (isStructValuedKind(item) || isStructValuedKind(value)) return false;
    if (isNumericKind(item) && isNumericKind(value)) return true;
    if (isStringKind(item) && isStringKind(value)) return true;
    if (isMemoryKind(item) && isMemoryKind(value)) return true;
    return item == value;
}

}  // namespace

// Belongs to the innermost open SWITCH, found by walking the block stack from the top past other
// block kinds; without one the statement fails. The items are first gathered as text, then
// compiled one by one into a chain of comparisons.
bool ScriptCompiler::caseStatement() {
    const BlockRecord* owner = nullptr;
    for (int32_t i = blocks.count - 1; i >= 0 && !owner; --i) {
        const BlockRecord* b = blocks.item<BlockRecord>(i);
        if (b->kind == BlockSwitch) owner = b;
    }
    if (!owner || !openParenthesis()) return false;
    // Copied by value, so the kind checks below do not depend on the record staying in place in
    // the block table.
    const ValueDescriptor switchValue = owner->switchValue;
    BlockRecord block;
    block.kind = BlockCase;
    block.labels[0] = labelCounter++;

    // The item list: items separated by ";" at depth 0, on one line, ended by ")".
    StatementStrings all(pool);
    Vector items;  // int32_t start offsets into all.text of each item; items end at a zero
    if (!items.init(pool, sizeof(int32_t))) return noMemory();
    bool ok = all.text.set("") || noMemory();
    int32_t depthParen = 0, depthBracket = 0;
    int32_t start = 0;
    ok = ok && (items.push(&start) || noMemory());
    while (ok) {
        const int32_t type = lexer.next();
        if (type == TokenWhitespace) continue;
        if (type == TokenNewline || type == TokenEnd || type == TokenError) {
            // The lexer can also stop because memory ran out, so that case is told apart from a
            // malformed list.
            ok = outOfMemory ? noMemory() : false;
            break;
        }
        if (type == TokenDelimiter) {
            const char c = lexer.token.buffer[0];
            if (c == ')' && depthParen == 0 && depthBracket == 0) break;
            if (c == ';' && depthParen == 0 && depthBracket == 0) {
                ok = all.text.appendChar(';') || noMemory();
                // Taken after the ";" is appended, so it is the offset of the next item's first
                // byte: "1;23" gives the starts 0 and 2.
                start = all.text.length;
                ok = ok && (items.push(&start) || noMemory());
                continue;
            }
            if (c == '(') ++depthParen;
            if (c == '[') ++depthBracket;
            // The decrements are part of the test. A closing bracket without its opening one, such
            // as the ")" in "[)", takes its depth below zero and ends the list as an error.
            if ((c == ')' && --depthParen < 0) || (c == ']' && --depthBracket < 0)) {
                failWithoutText = true;
                ok = false;
                break;
            }
        }
        ok = all.text.append(lexer.token.text()) || noMemory();
    }
    // R2 holds the switch value and R3 collects the matches. Both are set once, ahead of the
    // items, so the code of an item has to leave them intact.
    ok = ok && emitFormat(functionCode, ";WITH (%1) \n", all.text.text()) &&
         emit(functionCode, "MOV R3,0\nMOV R2,GLOBAL[SP]\n");
    for (int32_t i = 0; ok && i < items.count; ++i) {
        const int32_t from = *items.item<int32_t>(i);
        // The next start minus one leaves out the ";". For "1;23" the first item is bytes 0 to 1
        // and the second, bounded by the text length, 2 to 4, end excluded.
        const int32_t to = i + 1 < items.count ? *items.item<int32_t>(i + 1) - 1
                                               : all.text.length;
        StatementStrings item(pool);
        ValueDescriptor value;
        ok = (item.text.set("") && item.text.appendBytes(all.text.text() + from, to - from)) ||
             noMemory();
        ok = ok && compileExpression(item.text.text(), item.code, value);
        if (ok && !caseKindsFit(value.kind, switchValue.kind)) {
            ok = report("Invalid operand-type.");
        }
        // The comparison result replaces R1 and is ORed into R3. There is no early jump: the
        // remaining items are still evaluated after a match.
        ok = ok && emit(functionCode, item.code.text()) &&
             emit(functionCode, "LGE R1,R1,R2\nOR R3,R1\n");
    }
    // The loops above leave through ok and break instead of returning, so the offsets are released
    // on failure too.
    items.release();
    return ok && emitFormat(functionCode, "JE R3,0,_WITH_%1\n", block.labels[0]) &&
           detectBraces(block.braced) && pushBlock(block);
}

// Walks outward from the innermost block to the first one the statement can leave or repeat; IF
// and CASE blocks are passed over. A BREAK in a SWITCH inside a loop therefore leaves the SWITCH,
// not the loop.
bool ScriptCompiler::loopExitStatement(bool isBreak) {
    int32_t type = skipSpacers();
    if (!delimiterIs(type, ';')) return false;
    for (int32_t i = blocks.count - 1; i >= 0; --i) {
        const BlockRecord* b = blocks.item<BlockRecord>(i);
        bool ok = true;
        if (b->kind == BlockWhile) {
            ok = emitFormat(functionCode, "JMP _WHILE_%1\n", b->labels[isBreak ? 1 : 0]);
        } else if (b->kind == BlockFor) {
            // CONTINUE goes to label 0, the addition, so the loop variable still advances before
            // the condition is tested.
            ok = emitFormat(functionCode, "JMP _FOR_%1\n", b->labels[isBreak ? 2 : 0]);
        } else if (b->kind == BlockSwitch && isBreak) {
            ok = emitFormat(functionCode, "JMP _COMPARE_%1\n", b->labels[0]);
        } else {
            continue;
        }
        return ok && closeAfterSimpleStatement();
    }
    return report("Could not matched  break to block.");
}

// Copies the tokens up to the first "}" unchanged, whitespace and line ends included, but replaces
// variable names by their storage operand. A first parameter, at offset -2, becomes "LOCAL[-2]".
bool ScriptCompiler::assemblyBlock() {
    if (!delimiterIs(skipSpacersAndLines(), '{')) return false;
    StatementStrings s(pool);
    if (!s.text.set("")) return noMemory();
    for (;;) {
        const int32_t type = lexer.next();
        if (type == TokenEnd || type == TokenError) return outOfMemory ? noMemory() : false;
        if (delimiterIs(type, '}')) break;
        bool ok;
        int32_t storage = 0;
        const SymbolRecord* symbol =
            type == TokenWord ? findVariable(lexer.token.text(), storage) : nullptr;
        // Names of arrays, pointers and structs fail this test and stay in the text as written.
        if (symbol && (symbol->type == TypeInt || symbol->type == TypeString ||
                       symbol->type == TypeFloat || symbol->type == TypeMemory)) {
            ok = storage == StorageLocal ? s.text.appendFormat("LOCAL[%1]", symbol->offset)
                                         : s.text.appendFormat("GLOBAL[%1]", symbol->offset);
        } else {
            ok = s.text.append(lexer.token.text());
        }
        if (!ok) return noMemory();
    }
    // The added line end keeps the next emitted instruction off the block's last line.
    return (s.text.appendChar('\n') || noMemory()) && emit(functionCode, s.text.text());
}

// Statements inside a function body: the closing of blocks, which completes a function with
// its prologue and epilogue, expression statements and RETURN.

#include "script/compiler/compiler_statements.h"

#include "runtime/byte_utils.h"
#include "script/compiler/script_compiler.h"

namespace {

// Turns the statements of a function body into assembly text appended to functionCode.
// compileStatement picks a handler by the current token; expressions and RETURN first gather their
// text up to the semicolon, compile it, then emit it. The stack of open blocks links the rest: a
// finished simple statement or a closing brace pops a block, emits its end labels and may close
// the unbraced blocks around it. Popping the function block completes the function, and only then
// is its prologue put in front of the body.
const char* const kStatementWords[] = {"IF",     "WHILE", "_ASM",     "FOR",   "SWITCH",
                                       "CASE",   "BREAK", "CONTINUE", "RETURN"};

}  // namespace

// Each word of the table has its own branch in compileStatement, so the two must change together.
// ELSE is absent because emitBlockEnd consumes it when the IF before it closes.
bool isStatementWord(const char* word) {
    for (const char* w : kStatementWords) {
        if (stringEqual(word, w)) return true;
    }
    return false;
}

bool isLoopExitWord(const char* word) {
    return stringEqual(word, "BREAK") || stringEqual(word, "CONTINUE");
}

// Expects the statement's first token to be already read, with remembered as the position before
// it. Keyword handlers go on after the word; an expression starts with that token, so the lexer is
// set back to read it again.
bool ScriptCompiler::compileStatement(int32_t remembered) {
    const int32_t type = lexer.tokenType;
    if (type == TokenWord) {
        const char* word = lexer.token.text();
        if (stringEqual(word, "IF")) return ifStatement();
        if (stringEqual(word, "WHILE")) return whileStatement();
        if (stringEqual(word, "FOR")) return forStatement();
        if (stringEqual(word, "SWITCH")) return switchStatement();
        if (stringEqual(word, "CASE")) return caseStatement();
        if (stringEqual(word, "BREAK")) return loopExitStatement(true);
        if (stringEqual(word, "CONTINUE")) return loopExitStatement(false);
        if (stringEqual(word, "_ASM")) return assemblyBlock();
        if (stringEqual(word, "RETURN")) {
            simpleItem = true;
            return returnStatement();
        }
        // Declarations cannot stand inside a body; without this test the words would be compiled
        // as the start of an expression.
        if (stringEqual(word, "STRUCT") || stringEqual(word, "HOST") ||
            stringEqual(word, "EXPORT")) {
            return false;
        }
    }
    if (delimiterIs(type, '}')) return closeBlock();
    lexer.position = remembered;
    simpleItem = true;
    return expressionStatement();
}

// Joins the tokens up to end without spacers or line ends, so "A = B[ 1 ];" gives "A=B[1]" and an
// expression may span lines. The end character is consumed but not stored.
bool ScriptCompiler::collectText(DynString& text, char end) {
    if (!text.pool) text.pool = pool;
    if (!text.set("") || !reserveText(text, 256)) return noMemory();
    int32_t parentheses = 0;
    int32_t brackets = 0;
    for (;;) {
        const int32_t type = lexer.next();
        if (type == TokenWhitespace || type == TokenNewline) continue;
        if (type == TokenEnd || type == TokenError) return outOfMemory ? noMemory() : false;
        if (type == TokenDelimiter) {
            const char c = lexer.token.buffer[0];
            // Tested before the counters change, so that end may itself be a closing parenthesis:
            // in "A+(B))" the first one lowers the count from 1 to 0 and the second ends the text.
            if (c == end && parentheses == 0 && brackets == 0) return true;
            if (c == '(') ++parentheses;
            if (c == '[') ++brackets;
            if ((c == ')' && --parentheses < 0) || (c == ']' && --brackets < 0)) return false;
        }
        if (!text.appendBytes(lexer.token.text(), lexer.token.length)) return noMemory();
    }
}

bool ScriptCompiler::expressionStatement() {
    DynString text, code;
    text.pool = pool;
    code.pool = pool;
    ValueDescriptor value;
    // The block is closed last, because its end labels must follow the code of the statement it
    // holds.
    bool ok = collectText(text, ';') && compileExpression(text.text(), code, value) &&
              emit(functionCode, code.text()) && closeAfterSimpleStatement();
    text.free();
    code.free();
    return ok;
}

bool ScriptCompiler::returnStatement() {
    DynString text, code;
    text.pool = pool;
    code.pool = pool;
    ValueDescriptor value;
    bool ok = collectText(text, ';') &&
              emitFormat(functionCode, ";RETURN (%1)\n", text.text()) &&
              compileExpression(text.text(), code, value) && emit(functionCode, code.text());
    if (ok) {
        const int32_t k = value.kind;
        const char* conversion = nullptr;
        bool fits = false;
        // The result must fit the declared return type. Between integer and float it is converted
        // in R1: "RETURN 2.5;" in an int function adds "INT R1" after the expression's code.
        switch (currentFunction.returnType) {
            case TypeInt:
                fits = isNumericKind(k);
                if (isFloatKind(k)) conversion = "INT R1\n";
                break;
            case TypeFloat:
                fits = isNumericKind(k);
                if (k == KindIntVar || k == KindIntValue) conversion = "FLT R1\n";
                break;
            case TypeString: fits = isStringKind(k); break;
            case TypeMemory: fits = isMemoryKind(k); break;
            case TypeVoid: fits = k == KindNothing; break;
            case TypeIntPtr: fits = k == KindIntPtrVar || k == KindIntAddress; break;
            case TypeStringPtr: fits = k == KindStringPtrVar || k == KindStringAddress; break;
            case TypeFloatPtr: fits = k == KindFloatPtrVar || k == KindFloatAddress; break;
            case TypeMemoryPtr: fits = k == KindMemoryPtrVar || k == KindMemoryAddress; break;
            case TypeStructPtr:
                // Pointers to structs also need the same struct table index; a pointer to another
                // struct is refused.
                fits = (k == KindStructPtrVar || k == KindStructAddress) &&
                       value.structIndex == currentFunction.returnStruct;
                break;
            default: ok = false; break;
        }
        if (ok && !fits) ok = report("Return-type not matched.");
        // Every open SWITCH keeps its value on the machine stack; the epilogue expects SP at
        // the frame, so a RETURN from inside switches drops those values first.
        int32_t pendingSwitches = 0;
        for (int32_t i = 0; i < blocks.count; ++i) {
            if (blocks.item<BlockRecord>(i)->kind == BlockSwitch) ++pendingSwitches;
        }
        // The order matters: convert the result, drop the switch values, jump, and only then close
        // the blocks. Inside two nested switches this emits "POPN 2" before the jump.
        ok = ok && (!conversion || emit(functionCode, conversion)) &&
             (pendingSwitches == 0 || emitFormat(functionCode, "POPN %1\n", pendingSwitches)) &&
             emitFormat(functionCode, "JMP _%1_RET\n", currentFunction.name) &&
             closeAfterSimpleStatement();
    }
    text.free();
    code.free();
    return ok;
}

bool ScriptCompiler::emitBlockEnd(const BlockRecord& block, bool& elseOpened) {
    elseOpened = false;
    switch (block.kind) {
        case BlockIf: {
            const int32_t after = lexer.position;
            // Looks past spacers and lines for an ELSE; if another token comes, the position is
            // restored so that the next statement can read it.
            if (tokenIs(skipSpacersAndLines(), "ELSE")) {
                BlockRecord otherwise;
                otherwise.kind = BlockElse;
                otherwise.labels[0] = block.labels[1];
                elseOpened = true;
                // With labels 4 and 5 this gives "JMP _ELSE_5" and "_IF_4:", and closing the ELSE
                // block later gives "_ELSE_5:". The jump must precede the label, or the IF body
                // would run on into the ELSE body.
                return emitFormat(functionCode, "JMP _ELSE_%1\n", block.labels[1]) &&
                       detectBraces(otherwise.braced) && pushBlock(otherwise) &&
                       emitFormat(functionCode, "_IF_%1:\n", block.labels[0]);
            }
            lexer.position = after;
            return emitFormat(functionCode, "_IF_%1:\n", block.labels[0]);
        }
        case BlockElse:
            return emitFormat(functionCode, "_ELSE_%1:\n", block.labels[0]);
        case BlockWhile:
            return emitFormat(functionCode, "JMP _WHILE_%1\n", block.labels[0]) &&
                   emitFormat(functionCode, "_WHILE_%1:\n", block.labels[1]);
        case BlockFor:
            return emitFormat(functionCode, "JMP _FOR_%1\n", block.labels[0]) &&
                   emitFormat(functionCode, "_FOR_%1:\n", block.labels[2]);
        case BlockSwitch:
            // The pop drops the value the switch kept on the stack. A RETURN jumps past it and so
            // has to drop that value itself.
            return emitFormat(functionCode, "_COMPARE_%1:\n", block.labels[0]) &&
                   emit(functionCode, "POP R1\n");
        case BlockCase:
            return emitFormat(functionCode, "_WITH_%1:\n", block.labels[0]);
        default:
            return false;
    }
}

bool ScriptCompiler::closeBlock() {
    if (blocks.count == 0) return false;
    for (;;) {
        const int32_t depth = blocks.count;
        // Copied, not referenced, since opening an ELSE pushes a new record where this one stood.
        const BlockRecord block = *blocks.item<BlockRecord>(--blocks.count);
        if (block.kind == BlockFunction) {
            const bool ok = finishFunction();
            inFunction = 0;
            clearLocals(depth);
            return ok;
        }
        // Locals of the closed block go before an ELSE opens at the same depth.
        clearLocals(depth);
        bool elseOpened = false;
        if (!emitBlockEnd(block, elseOpened)) return false;
        // An opened ELSE still awaits its body, so the chain stops here. In "IF (A) IF (B) X; ELSE
        // Y;" the ELSE therefore belongs to the inner IF, and the outer one closes after Y.
        if (elseOpened || blocks.count == 0) return true;
        // A single-statement body ends with the block it holds: the chain runs outward until a
        // braced block or the function block.
        const BlockRecord* top = blocks.item<BlockRecord>(blocks.count - 1);
        if (top->kind == BlockFunction || top->braced) return true;
    }
}

bool ScriptCompiler::closeAfterSimpleStatement() {
    if (blocks.count == 0) return true;
    const BlockRecord* top = blocks.item<BlockRecord>(blocks.count - 1);
    if (top->kind == BlockFunction || top->braced) return true;
    if (top->kind == BlockSwitch) return report("expression in useless compared.");
    return closeBlock();
}

// The prologue needs the final frameSize, known only once the body is compiled, so it is inserted
// at prologuePosition afterwards. A frame of 3 cells gives "SUB SP,3" here and "POPN 3" in the
// epilogue; both are left out for 0, and they must stay equal for POP BP to find the saved value.
bool ScriptCompiler::finishFunction() {
    DynString prologue, rest;
    prologue.pool = pool;
    rest.pool = pool;
    const bool exported = currentFunction.kind == FunctionExport;
    bool ok = prologue.set(exported ? "EXPORT " : "") &&
              prologue.appendFormat("FUNCTION %1:\nPUSH BP\nMOV BP,SP\n", currentFunction.name) &&
              (frameSize == 0 || prologue.appendFormat("SUB SP,%1\n", frameSize));
    int32_t at = prologuePosition;
    if (at < 0 || at > functionCode.length) at = functionCode.length;
    // The text after the insertion point must be copied before the buffer is cut there, then
    // appended again behind the prologue.
    ok = ok && rest.set(functionCode.text() + at);
    if (ok && functionCode.buffer) {
        functionCode.buffer[at] = 0;
        functionCode.length = at;
    }
    if (ok) {
        ok = functionCode.append(prologue.text()) && functionCode.append(rest.text()) &&
             functionCode.appendFormat("_%1_RET:\n", currentFunction.name) &&
             (frameSize == 0 || functionCode.appendFormat("POPN %1\n", frameSize)) &&
             functionCode.append("POP BP\nRET\n");
    }
    prologuePosition = -1;
    prologue.free();
    rest.free();
    // Only building the strings can fail here, so each failure is reported as lack of memory.
    return ok || noMemory();
}

// The compiler driver: set-up and tear-down of the state, the top-level loop that hands each
// item of the program to the declaration or statement compiler, the output layout and the
// error report shared by all compiler files.

#include "script/compiler/script_compiler.h"

#include "script/compiler/compiler_expression_tokens.h"

#include "runtime/byte_utils.h"
#include "runtime/conversion.h"
#include "script/compiler/compiler_declarations.h"
#include "script/compiler/compiler_statements.h"

namespace {

// report compares its argument with this constant by address, not by content, so the termination
// text has to be passed through this very name for the last specific message to survive.
constexpr const char* kTerminated = "ERROR:Compile terminated.";

// Appends text to a fixed buffer, cutting it where the buffer would overflow.
void appendBounded(char* buffer, int32_t size, const char* text, int32_t maxLength = -1) {
    // The buffer must already hold terminated text, because appending starts at its current end. A
    // full buffer stays as it is.
    int32_t at = stringLength(buffer);
    // A negative maxLength means no limit of its own. Otherwise it counts the characters of this
    // call alone, not those already in the buffer.
    for (int32_t i = 0; text[i] != 0 && at < size - 1 && (maxLength < 0 || i < maxLength); ++i) {
        buffer[at++] = text[i];
    }
    buffer[at] = 0;
}

// Runs as the pool's callback while a compilation is active; setUp makes the compiler the pool's
// userData, which is what the cast relies on. The flag stays set for the rest of the compilation,
// and the owner's own callback is still called, with its own user data.
void onCompilerOutOfMemory(void* userData, int32_t code) {
    auto* compiler = static_cast<ScriptCompiler*>(userData);
    compiler->outOfMemory = true;
    if (compiler->savedCallback) compiler->savedCallback(compiler->savedUserData, code);
}

bool initVector(Vector& v, MemoryPool* pool, int32_t itemSize) {
    return v.init(pool, itemSize, 1);
}

// Whole number of a "#RUNTIME" line: digits with an optional leading sign, no point.
bool isWholeNumber(const char* word) {
    int32_t i = (word[0] == '+' || word[0] == '-') ? 1 : 0;
    // Refuses the empty word and a sign with no digits after it.
    if (word[i] == 0) return false;
    for (; word[i] != 0; ++i) {
        if (word[i] < '0' || word[i] > '9') return false;
    }
    return true;
}

}  // namespace

void configureProgramLexer(Lexer& lexer, bool memoryContainer) {
    // '#' is not among the delimiters, so topLevel can compare "#RUNTIME" as one word.
    for (const char* d = ",;+-*/%&^~()!=><{}[]"; *d; ++d) lexer.addDelimiter(*d);
    lexer.addWhitespace(' ');
    lexer.addWhitespace('\t');
    lexer.addContainer("\"", "\"", '\\');
    lexer.addContainer("'", "'", 0);
    if (memoryContainer) lexer.addContainer("@", "@", 0);
    // Keywords are compared in upper case throughout the driver, which makes them case-insensitive
    // in the source.
    lexer.caseMode = CaseUpper;
}

bool compileProgram(SourceSet& sources, const char* entryName, DynString& output, char* errorText) {
    return compileProgram(sources, entryName, output, errorText, nullptr);
}

namespace {

// Shared body of the public entry points: sets up a compiler on the sources' pool, runs it, copies
// the report and location out on failure, and tears the state down whatever the result.
bool compileWith(SourceSet& sources, const char* entryName, DynString& output, char* errorText,
                 CompileLocation* location, bool lineMarks) {
    if (errorText) errorText[0] = 0;
    if (location) *location = CompileLocation{};
    if (!sources.pool) return false;
    ScriptCompiler compiler;
    compiler.sourceSet = &sources;
    compiler.lineMarks = lineMarks;
    bool ok = compiler.setUp(sources.pool) && compiler.run(sources, entryName, output);
    // A failure marked failWithoutText leaves the caller's buffer empty, unless the pool also ran
    // out: then the memory error is reported after all.
    if (!ok && !(compiler.failWithoutText && !compiler.outOfMemory)) {
        compiler.terminate();
        if (errorText) {
            errorText[0] = 0;
            appendBounded(errorText, kCompileErrorSize, compiler.errorText);
        }
    }
    if (!ok && location) {
        // terminate has normally located the failure through report; this covers the failures that
        // end without text. It has to come before tearDown, which drops the context lexer and the
        // origins.
        if (!compiler.located) compiler.locate();
        *location = compiler.location;
        appendBounded(location->message, CompileLocation::kMessageSize, compiler.message);
    }
    // Needed on success too: the pool's userData points at this local compiler until tearDown puts
    // the owner's values back.
    compiler.tearDown();
    return ok;
}

}  // namespace

bool compileProgram(SourceSet& sources, const char* entryName, DynString& output, char* errorText,
                    CompileLocation* location) {
    return compileWith(sources, entryName, output, errorText, location, false);
}

bool compileProgramMarked(SourceSet& sources, const char* entryName, DynString& output,
                          char* errorText) {
    return compileWith(sources, entryName, output, errorText, nullptr, true);
}

bool ScriptCompiler::setUp(MemoryPool* owner) {
    pool = owner;
    savedCallback = owner->outOfMemory;
    savedUserData = owner->userData;
    // Installed before the first allocation, so that exhaustion during set-up is flagged as well.
    owner->outOfMemory = onCompilerOutOfMemory;
    owner->userData = this;
    bootCode.pool = owner;
    functionCode.pool = owner;
    currentFunction = FunctionRecord{};
    bool ok = lexer.init(owner);
    // The call stands before "&& ok" so that it runs even after an earlier failure; every
    // container has then been through its initialisation when tearDown releases it.
    ok = bootCode.set("") && ok;
    ok = functionCode.set("") && ok;
    ok = initVector(globals, owner, sizeof(SymbolRecord)) && ok;
    ok = initVector(locals, owner, sizeof(SymbolRecord)) && ok;
    ok = initVector(structs, owner, sizeof(StructRecord)) && ok;
    ok = initVector(functions, owner, sizeof(FunctionRecord)) && ok;
    ok = initVector(blocks, owner, sizeof(BlockRecord)) && ok;
    return ok || noMemory();
}

void ScriptCompiler::tearDown() {
    // The pool pointer doubles as the "set up" flag: it is cleared at the end, so a second call
    // does nothing.
    if (!pool) return;
    // The records are freed one by one while their vectors still exist, since the vectors are
    // needed to reach them.
    for (int32_t i = 0; i < globals.count; ++i) freeSymbol(*globals.item<SymbolRecord>(i));
    clearLocals(-1);
    for (int32_t i = 0; i < structs.count; ++i) freeStruct(*structs.item<StructRecord>(i));
    globals.release();
    locals.release();
    structs.release();
    functions.release();
    blocks.release();
    bootCode.free();
    functionCode.free();
    lexer.release();
    if (expressionLexerReady) expressionLexer.release();
    expressionLexerReady = false;
    for (int32_t level = 0; level < kKeptLevels; ++level) {
        // Only the nesting levels that some expression reached have a pool; the others were never
        // initialised.
        if (levelValues[level].pool) levelValues[level].release();
        if (levelOperators[level].pool) levelOperators[level].release();
        levelValues[level] = Vector{};
        levelOperators[level] = Vector{};
    }
    // The tokens go before the arena, because their texts are cut from it.
    if (expressionTokens.pool) releaseTokens(expressionTokens);
    expressionTokens = Vector{};
    if (tokenArena) pool->free(tokenArena);
    tokenArena = nullptr;
    tokenArenaSize = tokenArenaUsed = 0;
    origins.release();
    contextLexer = nullptr;
    // Restored last, after all releases, so the pool is handed back with the callback it came
    // with.
    pool->outOfMemory = savedCallback;
    pool->userData = savedUserData;
    pool = nullptr;
}

bool ScriptCompiler::run(SourceSet& sources, const char* entryName, DynString& output) {
    // A null entry name is looked up as the empty name.
    SourceEntry* entry = sources.find(entryName ? entryName : "");
    if (!entry) return report("Code of name was not existed");
    entry->included = 1;
    // find gives a pointer but the origins store an index, so the entry's index is searched for
    // here.
    int32_t entryIndex = 0;
    while (entryIndex < sources.count() && sources.entry(entryIndex) != entry) ++entryIndex;
    startOrigins(entryIndex);
    DynString work;
    // Includes are joined before the macros are expanded, so the define pass sees the whole
    // program as one text.
    work.pool = pool;
    bool ok = (work.set(entry->text.text()) || noMemory()) && expandIncludes(sources, work) &&
              expandDefines(work);
    if (ok) {
        configureProgramLexer(lexer, true);
        ok = lexer.load(work.text(), true) || (outOfMemory ? noMemory() : report("lexer error."));
        // Loading normalises the text, so the line origins can be matched to it only afterwards.
        if (ok) composeOrigins(lexer);
    }
    // Freed before the early return, so that a failed preprocessing or load does not leak it.
    work.free();
    if (!ok) return false;
    contextLexer = &lexer;
    inFunction = 0;
    prologuePosition = -1;
    labelCounter = 0;
    if (!topLevel()) return false;
    // Names of the last function's parameters and locals must not capture the names used by
    // the global initialisers, which run in the boot function.
    clearLocals(-1);
    // The initialisers must be compiled first: appendLayout copies bootCode into the boot
    // function.
    if (!compileGlobalInitialisers() || !appendLayout(output)) return false;
    if (outOfMemory) return noMemory();
    // A block still open at the end of the text, such as a function body without its closing
    // brace, fails the compilation.
    return blocks.count == 0;
}

bool ScriptCompiler::topLevel() {
    for (;;) {
        if (outOfMemory) return noMemory();
        // The position before the item's first token lets typedItem and compileStatement go back
        // and read that token again.
        int32_t remembered = lexer.position;
        int32_t type = skipSpacers();
        if (type == TokenError) return outOfMemory ? noMemory() : false;
        if (type == TokenEnd) return true;
        if (type == TokenNewline) continue;
        const int32_t itemStart = lexer.position - lexer.token.length;
        // Checks the previous item once the start of the next one is known. Only the first run-on
        // found is kept, as later ones may merely follow from it.
        if (simpleItem && runOnPoint < 0) runOnPoint = runOnBreak(statementStart, itemStart, false);
        simpleItem = false;
        statementStart = itemStart < 0 ? lexer.position : itemStart;
        // A token hinted at during an earlier item must not be named in a failure of this one.
        hintToken[0] = 0;
        const char* word = type == TokenWord ? lexer.token.text() : "";
        if (inFunction && !markLine(functionCode, 'L', statementStart)) return false;
        bool ok;
        if (type == TokenWord && stringEqual(word, "#RUNTIME")) {
            ok = runtimeLine();
        } else if (type == TokenWord && isTypeWord(word)) {
            ok = typedItem(remembered, word);
        } else if (type == TokenWord && stringEqual(word, "STRUCT") && !inFunction) {
            ok = structItem();
        } else if (type == TokenWord && stringEqual(word, "HOST") && !inFunction) {
            ok = functionItem(FunctionHost);
        } else if (type == TokenWord && stringEqual(word, "EXPORT") && !inFunction) {
            ok = functionItem(FunctionExport);
        } else if (inFunction) {
            // Statements, including HOST, EXPORT and STRUCT, which fail inside a body.
            ok = compileStatement(remembered);
        } else if (isStatementWord(word)) {
            // Outside a function, a loop exit gets its own message; other statement words fail
            // with the termination line alone.
            ok = isLoopExitWord(word) ? report("Could not matched  break to block.") : false;
        } else {
            ok = report("Invalid expression.");
        }
        if (!ok) return false;
    }
}

bool ScriptCompiler::runtimeLine() {
    if (skipSpacers() != TokenWord) return false;
    bool stack = stringEqual(lexer.token.text(), "STACK");
    bool thread = stringEqual(lexer.token.text(), "THREAD");
    // Any other word after "#RUNTIME" is accepted without effect, and topLevel goes on reading
    // after it.
    if (!stack && !thread) return true;
    if (skipSpacers() != TokenWord || !isWholeNumber(lexer.token.text())) return false;
    int32_t value = textToInt(lexer.token.text());
    // Reads with next rather than skipSpacers: a line end has to be the very next token after the
    // number, and the value is stored only then.
    if (lexer.next() != TokenNewline) return false;
    (stack ? stackSize : threadCount) = value;
    return true;
}

bool ScriptCompiler::typedItem(int32_t remembered, const char* word) {
    // Both tests come before the next token is read, because word points into the lexer's current
    // token.
    bool isVoid = stringEqual(word, "VOID");
    bool basic = stringEqual(word, "INT") || stringEqual(word, "FLOAT") ||
                 stringEqual(word, "STRING") || stringEqual(word, "MEMORY");
    int32_t type = skipSpacers();
    if (delimiterIs(type, '*')) type = skipSpacers();
    if (type != TokenWord || !isIdentifier(lexer.token.text())) return false;
    // An opening parenthesis after the name decides the case: "INT F(" is a function, while "INT
    // X" followed by anything else is a variable declaration.
    if (delimiterIs(skipSpacers(), '(')) {
        if (inFunction) return false;
        // declareFunction reads the return type itself, so the lexer goes back to before the type
        // word.
        lexer.position = remembered;
        if (!declareFunction(FunctionPlain)) return false;
        int32_t after = skipSpacersAndLines();
        if (delimiterIs(after, '{')) return beginFunctionBody();
        // Without a body the item must be a bare declaration ending in ";".
        return delimiterIs(after, ';');
    }
    lexer.position = remembered;
    if (isVoid) return false;
    // Lets topLevel check, when the next item starts, whether this one ran on past a missing ";".
    simpleItem = true;
    return basic ? declareBasicVariables() : declareStructVariables();
}

bool ScriptCompiler::structItem() {
    int32_t afterWord = lexer.position;
    if (skipSpacers() != TokenWord) return false;
    if (!delimiterIs(skipSpacersAndLines(), '{')) return false;
    // The name and brace were only looked at; defineStruct reads them again from just after
    // STRUCT.
    lexer.position = afterWord;
    return defineStruct();
}

bool ScriptCompiler::functionItem(int32_t kind) {
    int32_t afterWord = lexer.position;
    if (skipSpacers() != TokenWord || !isTypeWord(lexer.token.text())) return false;
    lexer.position = afterWord;
    if (!declareFunction(kind)) return false;
    int32_t after = skipSpacersAndLines();
    if (delimiterIs(after, ';')) return true;
    if (delimiterIs(after, '{')) {
        // A host function may only be declared, so a body is refused with its own message.
        if (kind == FunctionHost) return report("Could not implement host function.");
        return beginFunctionBody();
    }
    return false;
}

bool ScriptCompiler::beginFunctionBody() {
    BlockRecord block;
    block.kind = BlockFunction;
    for (int32_t i = 0; i < FunctionRecord::kNameSize; ++i) block.name[i] = currentFunction.name[i];
    if (!blocks.push(&block)) return noMemory();
    // The function's mark goes before its prologue, its parameters' after it.
    if (!markLine(functionCode, 'D', statementStart)) return false;
    inFunction = 1;
    // Remembers where the prologue is to go: after the function's mark and ahead of the parameter
    // marks appended below.
    prologuePosition = functionCode.length;
    for (int32_t i = 0; i < locals.count; ++i) {
        const SymbolRecord* s = locals.item<SymbolRecord>(i);
        if (s->hidden && !markSymbol(functionCode, 'P', *s)) return false;
    }
    return true;
}

bool ScriptCompiler::appendLayout(DynString& output) {
    if (!output.pool) output.pool = pool;
    int32_t cells = 0;
    // Global sizes add up to the .GLOBAL figure: sizes 1, 1 and 10 give ".GLOBAL 12".
    for (int32_t i = 0; i < globals.count; ++i) cells += globals.item<SymbolRecord>(i)->size;
    // The mark's literal is split after \x01 because the D would otherwise be read as another hex
    // digit. Its -1 -1 stands for no source and no line.
    bool ok =
        output.appendFormat(".GLOBAL %1\n.STACK %2\n.THREAD %3\n", cells, stackSize, threadCount) &&
        (!lineMarks || output.append("\x01" "D -1 -1\n")) && output.append("EXPORT FUNCTION _BOOT:\n");
    for (int32_t i = 0; ok && i < globals.count; ++i) {
        const SymbolRecord* g = globals.item<SymbolRecord>(i);
        // String and memory globals are given an empty value ahead of bootCode, so initialisers
        // that read them find one of the right type.
        if (g->type == TypeString) ok = output.appendFormat("MOV GLOBAL[%1],\"\"\n", g->offset);
        if (g->type == TypeMemory) ok = output.appendFormat("MOV GLOBAL[%1],@@\n", g->offset);
    }
    ok = ok && output.append(bootCode.text()) && output.append("RET\n");
    if (!ok) return noMemory();
    // The function code is most of the program: when its block has room for what goes before
    // it, the text is completed there and handed over instead of being copied, so a long
    // program never holds its code twice.
    const int32_t head = output.length;
    // The strict comparison leaves a byte for the terminator: 1000 characters of code and a head
    // of 100 need 1101 bytes, so a capacity of 1100 is refused. The pools must match because the
    // block changes owner, and the 64-bit sum cannot overflow.
    if (output.pool == pool && functionCode.buffer &&
        static_cast<int64_t>(functionCode.length) + head < functionCode.capacity) {
        // The code moves up first, with its terminator; writing the head first would overwrite the
        // start of the code.
        memoryMove(functionCode.buffer + head, functionCode.buffer, functionCode.length + 1);
        memoryMove(functionCode.buffer, output.buffer, head);
        functionCode.length += head;
        output.free();
        output = functionCode;
        // output now owns the block, so functionCode must forget it or tearDown would free it a
        // second time.
        functionCode = DynString{};
        functionCode.pool = pool;
        return true;
    }
    return output.append(functionCode.text()) || noMemory();
}

bool ScriptCompiler::report(const char* text) {
    // Has to come before the text is cut below. Only the first report locates, so the later
    // termination report keeps the original place.
    if (!located) locate();
    errorText[0] = 0;
    Lexer* source = contextLexer;
    if (source && source->text) {
        int32_t at = source->position;
        if (at < 0) at = 0;
        if (at > source->length) at = source->length;
        // The text is not read again after an error; the cut also ends the quoted context.
        source->text[at] = 0;
        // At position 500 the quote starts at 300 and takes at most kContextLength characters; up
        // to position 200 it starts at the beginning of the text.
        int32_t from = at <= 200 ? 0 : at - 200;
        appendBounded(errorText, kErrorTextSize, source->text + from, kContextLength);
    }
    appendBounded(errorText, kErrorTextSize, "\n");
    appendBounded(errorText, kErrorTextSize, text);
    appendBounded(errorText, kErrorTextSize, "\n");
    // The termination step must not replace the specific message, which terminate still needs.
    if (text != kTerminated) {
        message[0] = 0;
        appendBounded(message, kMessageSize, text);
    }
    return false;
}

bool ScriptCompiler::noMemory() {
    outOfMemory = true;
    return false;
}

void ScriptCompiler::terminate() {
    if (outOfMemory) {
        // Exhaustion takes precedence over any message reported before it.
        message[0] = 0;
        appendBounded(message, kMessageSize, "memory error.");
    }
    report(kTerminated);
    if (message[0] != 0) {
        // The specific message stays on the line before the termination line.
        char terminated[kErrorTextSize];
        terminated[0] = 0;
        // Cuts off the termination text and its line end but keeps the line end after the context.
        // With 199 characters of context the report is 199 + 1 + 25 + 1 = 226 long, and 226 - 25 -
        // 1 leaves 200.
        int32_t contextEnd = stringLength(errorText) - stringLength(kTerminated) - 1;
        appendBounded(terminated, kErrorTextSize, errorText, contextEnd);
        appendBounded(terminated, kErrorTextSize, message);
        appendBounded(terminated, kErrorTextSize, "\n");
        appendBounded(terminated, kErrorTextSize, kTerminated);
        appendBounded(terminated, kErrorTextSize, "\n");
        errorText[0] = 0;
        appendBounded(errorText, kErrorTextSize, terminated);
    }
    blocks.clear();
}

// A line end is returned like any other token, so callers that must stay on one line can notice
// it.
int32_t ScriptCompiler::skipSpacers() {
    int32_t type;
    do {
        type = lexer.next();
    } while (type == TokenWhitespace);
    return type;
}

// Used where a brace or ";" may stand on a later line than the header before it.
int32_t ScriptCompiler::skipSpacersAndLines() {
    int32_t type;
    do {
        type = lexer.next();
    } while (type == TokenWhitespace || type == TokenNewline);
    return type;
}

bool ScriptCompiler::tokenIs(int32_t type, const char* text) const {
    return type == TokenWord && stringEqual(lexer.token.text(), text);
}

// type must be the result of the latest read, since the character is taken from the lexer's
// current token.
bool ScriptCompiler::delimiterIs(int32_t type, char c) const {
    return type == TokenDelimiter && lexer.token.length == 1 && lexer.token.buffer[0] == c;
}

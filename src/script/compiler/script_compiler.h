#pragma once
// ScriptCompiler: the QuarnScript compiler. It takes the entry source of a SourceSet, joins the
// included sources, expands the "#DEFINE" macros, reads the program statement by statement and
// writes the assembly text that the assembler turns into a bytecode image.
//
// The work is spread over one file pair per concern, all acting on this one state record:
//   script_compiler        the driver: set-up, top-level loop, output layout, error report
//   compiler_preprocessor  include and define expansion
//   compiler_declarations  identifiers, the symbol tables, variables and their storage
//   compiler_definitions   struct definitions and function declarations
//   compiler_expression_tokens  cutting an expression into tokens
//   compiler_expressions   the evaluator, operands, loads into registers, calls
//   compiler_operators     the code of every operator
//   compiler_statements    function bodies, blocks, expression statements and RETURN
//   compiler_control       IF/ELSE, WHILE, FOR, SWITCH/CASE, BREAK, CONTINUE, _ASM
//
// Users: the build pipeline (compileProgram), which the join page, the server and ortivex-cli
// call. Compiling is safe on hostile text: every allocation is checked and pool exhaustion
// fails the compilation; the state is torn down on every path.

#include <cstdint>

#include "runtime/dyn_string.h"
#include "runtime/memory_pool.h"
#include "runtime/vector.h"
#include "script/compiler/compiler_records.h"
#include "script/compiler/source_set.h"
#include "text/lexer.h"

// Size of the caller's error buffer of compileProgram.
constexpr int32_t kCompileErrorSize = 1024;

// Where a failed compilation stopped, in the terms of the sources the user registered: which
// source, which of its lines, and the failing token when the compiler knows it. ortivex-cli
// shows the user's own line from it, with a caret under the token.
struct CompileLocation {
    static constexpr int32_t kNameSize = 48;
    static constexpr int32_t kLineSize = 256;
    static constexpr int32_t kTokenSize = 64;
    static constexpr int32_t kMessageSize = 96;

    char source[kNameSize] = {};  // name of the registered source; empty when unknown
    int32_t line = 0;             // 1-based line of that source; 0 when unknown
    // The line as the compiler read it (blanks collapsed, macros expanded), from its start up
    // to the failing token, or up to the line end when atLineEnd.
    char lineText[kLineSize] = {};
    char token[kTokenSize] = {};  // the failing token as read (upper case); empty when unknown
    // The statement ran on past the end of this line into one that starts a new statement or
    // declaration: the ";" that should end it is missing here.
    bool atLineEnd = false;
    char message[kMessageSize] = {};  // the specific message; empty when there is none
};

// The origin of one line of a text the compiler reads: a registered source and its line.
struct LineOrigin {
    int32_t source = -1;  // index in the SourceSet
    int32_t line = -1;    // 0-based line of that source
};

// Compiles the sources from the entry source (the build pipeline passes "main") and appends the
// whole assembly text to output. On failure returns false with the error report in errorText
// (kCompileErrorSize bytes): up to 199 characters of source context, the specific message on
// its own line when there is one, and "ERROR:Compile terminated."; the caller discards output.
// errorText is set to the empty text first.
bool compileProgram(SourceSet& sources, const char* entryName, DynString& output, char* errorText);
// The same, filling location (when given) on failure; a success leaves it cleared.
bool compileProgram(SourceSet& sources, const char* entryName, DynString& output, char* errorText,
                    CompileLocation* location);
// The same with line marks in the text (see ScriptCompiler::lineMarks): the line table's own
// compilation. Without the marked lines the text is the one compileProgram writes.
bool compileProgramMarked(SourceSet& sources, const char* entryName, DynString& output,
                          char* errorText);

// Line marks: a line that starts with this byte is no assembly; the line table reads it.
constexpr char kLineMark = '\x01';

// Sets up a lexer for program text: the compiler's delimiters, spacers and quote kinds, words
// upper-cased. The include and define passes read without the "@" memory quote.
void configureProgramLexer(Lexer& lexer, bool memoryContainer);

// One operator on the evaluator's operator stack.
struct OperatorEntry {
    int32_t code;
    int32_t precedence;
};

struct ExprToken;
struct BlockRecord;

struct ScriptCompiler {
    static constexpr int32_t kErrorTextSize = 512;  // context, message, termination line
    static constexpr int32_t kMessageSize = 96;
    static constexpr int32_t kContextLength = 199;
    // Nesting of parentheses, indexes and calls within one expression; deeper text is refused
    // before it can exhaust the thread's stack.
    static constexpr int32_t kMaxNesting = 200;
    // Largest size in cells of one object and of the global space.
    static constexpr int32_t kMaxCells = 0x00FFFFFF;

    MemoryPool* pool = nullptr;
    DynString bootCode;             // the compiled global initialisers
    DynString functionCode;         // every function body in source order
    Lexer lexer;                    // reads the program text
    Lexer* contextLexer = nullptr;  // the lexer whose text an error report quotes
    // The expression tokenizer's lexer, set up once and loaded with each expression, and the
    // block its tokens' texts are cut from (one expression's tokens live at a time).
    Lexer expressionLexer;
    bool expressionLexerReady = false;
    Vector expressionTokens;  // ExprToken: the tokens of the expression being compiled
    // The value and operator stacks of the first nesting levels of evaluate, kept from one
    // expression to the next; deeper levels take their own.
    static constexpr int32_t kKeptLevels = 16;
    Vector levelValues[kKeptLevels];
    Vector levelOperators[kKeptLevels];
    char* tokenArena = nullptr;
    int32_t tokenArenaSize = 0;
    int32_t tokenArenaUsed = 0;
    int32_t inFunction = 0;
    int32_t prologuePosition = -1;  // where the current function's prologue goes
    FunctionRecord currentFunction;
    Vector globals;    // SymbolRecord
    Vector locals;     // SymbolRecord
    Vector structs;    // StructRecord
    Vector functions;  // FunctionRecord
    Vector blocks;     // BlockRecord; the count is the block depth
    int32_t frameSize = 0;
    int32_t labelCounter = 0;
    int32_t stackSize = 256;
    int32_t threadCount = 1;
    int32_t nesting = 0;
    bool outOfMemory = false;  // the pool ran out at some point of this compilation
    // Set by the few failures that return at once without any report (the bracket-imbalance
    // exits of a CASE list): the caller's error buffer then stays empty.
    bool failWithoutText = false;
    char errorText[kErrorTextSize] = {};
    char message[kMessageSize] = {};  // the last specific message reported
    OutOfMemoryCallback savedCallback = nullptr;
    void* savedUserData = nullptr;

    // Failure location (compiler_location.cpp). origins holds a LineOrigin for every line of
    // the text contextLexer reads; it follows the text through every join, cut and reload.
    SourceSet* sourceSet = nullptr;
    Vector origins;
    int32_t statementStart = -1;  // where the item or statement being compiled began
    // A declaration, expression statement or RETURN was compiled since statementStart; such an
    // item ends at its ";", so one that ran on into a new statement lost that ";".
    bool simpleItem = false;
    int32_t runOnPoint = -1;  // the line end of the first item that ran on, -1 for none
    char hintToken[CompileLocation::kTokenSize] = {};
    bool located = false;
    CompileLocation location;

    // Line marks (compiler_line_marks.cpp). With lineMarks the code gets a marked line before
    // each statement (its source and line), at each function body, and wherever a variable,
    // struct or host function is declared or a local's block closes; nothing else changes.
    bool lineMarks = false;
    int32_t markPosition = 0;  // lexer position up to which markLines counts
    int32_t markLines = 0;     // line ends in lexer.text before markPosition
    // The origin of the line holding position in the text the compiler reads.
    LineOrigin originOf(int32_t position);
    // "\x01KIND SOURCE LINE" for the line at position.
    bool markLine(DynString& out, char kind, int32_t position);
    // "\x01KIND NAME TYPE STRUCT OFFSET SIZE" for a global (G), parameter (P) or local (A).
    bool markSymbol(DynString& out, char kind, const SymbolRecord& symbol);
    bool markStruct(const StructRecord& record);
    bool markHost(const FunctionRecord& record);
    // A local's block closed: "\x01X NAME".
    bool markScopeEnd(const SymbolRecord& symbol);

    // Driver (script_compiler.cpp).
    bool setUp(MemoryPool* owner);
    void tearDown();
    bool run(SourceSet& sources, const char* entryName, DynString& output);
    bool topLevel();
    bool runtimeLine();
    bool typedItem(int32_t remembered, const char* word);
    bool structItem();
    bool functionItem(int32_t kind);
    bool beginFunctionBody();
    bool appendLayout(DynString& output);
    // Records the message in the error text; returns false so that callers can fail with it.
    bool report(const char* text);
    // Marks the pool as exhausted; returns false.
    bool noMemory();
    // The termination step: builds the final report into errorText.
    void terminate();
    int32_t skipSpacers();
    int32_t skipSpacersAndLines();
    bool tokenIs(int32_t type, const char* text) const;
    bool delimiterIs(int32_t type, char c) const;

    // Failure location (compiler_location.cpp).
    bool startOrigins(int32_t sourceIndex);
    // After loaded normalized the text origins described: origins describe loaded's text.
    bool composeOrigins(const Lexer& loaded);
    // text[from, to) is replaced by the text of source insertedSource (-1: by nothing).
    bool spliceOrigins(const char* text, int32_t from, int32_t to, int32_t insertedSource);
    // Names the token a failure is about, before the report that follows.
    void hint(const char* token);
    bool reportAbout(const char* token, const char* text) {
        hint(token);
        return report(text);
    }
    // Fills location from the context lexer's position (the first report of a failure).
    void locate();
    // The first line end in lexer.text[from, to) after which a line begins a statement or a
    // declaration, or (adjacent) where an operand ends one line and another begins the next;
    // -1 when there is none.
    int32_t runOnBreak(int32_t from, int32_t to, bool adjacent) const;

    // Preprocessing (compiler_preprocessor.cpp).
    bool expandIncludes(SourceSet& sources, DynString& work);
    bool expandDefines(DynString& work);

    // Tables and declarations (compiler_declarations.cpp, compiler_definitions.cpp).
    int32_t findStruct(const char* name) const;
    SymbolRecord* findVariable(const char* name, int32_t& storage) const;
    FunctionRecord* findFunction(const char* name) const;
    const MemberRecord* findMember(int32_t structIndex, const char* name) const;
    bool isTypeWord(const char* word) const;
    bool declareBasicVariables();
    bool declareStructVariables();
    bool defineStruct();
    bool declareFunction(int32_t kind);
    bool compileGlobalInitialisers();
    bool addVariable(SymbolRecord& symbol);
    bool readArrayCount(int32_t& count);
    bool readInitialiser(DynString& text);
    bool readStructMembers(StructRecord& record);
    bool readParameters(FunctionRecord& record);
    void clearLocals(int32_t fromDepth);
    void freeSymbol(SymbolRecord& symbol);
    void freeStruct(StructRecord& record);

    // Expressions (compiler_expressions.cpp, compiler_expression_tokens.cpp).
    // Compiles text so that R1 holds its value; result describes the value. An empty text
    // gives KindNothing and no code; otherwise output is replaced by the code.
    bool compileExpression(const char* text, DynString& output, ValueDescriptor& result);
    bool tokenizeExpression(const char* text, Vector& tokens);
    bool evaluate(Vector& tokens, int32_t& index, int32_t endKind, DynString& output,
                  ValueDescriptor& result);
    bool resolveOperand(const ExprToken& token, int32_t context, ValueDescriptor& out);
    bool compileCall(Vector& tokens, int32_t& index, DynString& output, ValueDescriptor& result);
    bool loadValue(const ValueDescriptor& value, int32_t reg, DynString& output);
    bool emit(DynString& output, const char* text);
    template <class... A>
    bool emitFormat(DynString& output, const char* format, A... args) {
        static_assert(sizeof...(A) <= 8, "at most 8 placeholders");
        FormatArg list[8] = {FormatArg(args)...};
        return emitFormatArgs(output, format, list) || noMemory();
    }
    bool emitFormatArgs(DynString& output, const char* format, const FormatArg* args);
    // Gives an empty or short string a block of at least capacity bytes, keeping its text, so
    // that code collected line by line does not pass through every smaller block.
    bool reserveText(DynString& text, int32_t capacity);

    // Operators (compiler_operators.cpp).
    bool applyOperator(Vector& operators, Vector& values, DynString& output);

    // Statements (compiler_statements.cpp).
    bool compileStatement(int32_t remembered);
    bool closeBlock();
    bool closeAfterSimpleStatement();
    bool finishFunction();
    bool collectText(DynString& text, char end);
    bool expressionStatement();
    bool returnStatement();

    // Control statements (compiler_control.cpp).
    bool ifStatement();
    bool whileStatement();
    bool forStatement();
    bool switchStatement();
    bool caseStatement();
    bool loopExitStatement(bool isBreak);
    bool assemblyBlock();
    // Reads the "(" that opens a statement's header; spacers and line ends may precede it.
    bool openParenthesis();
    // After a header: a "{" makes the body braced; otherwise the lexer goes back.
    bool detectBraces(int32_t& braced);
    bool pushBlock(const BlockRecord& block);
    // Compiles a condition into code; false unless its kind is numeric.
    bool numericCondition(const char* text, DynString& code);
    // Emits the closing code of a popped block; IF looks ahead for ELSE (elseOpened is then
    // true and the enclosing block is not examined).
    bool emitBlockEnd(const BlockRecord& block, bool& elseOpened);
};

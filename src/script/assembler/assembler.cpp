// The assembler's passes: statements (ASSUME, labels, directives, instructions), operand
// matching against the instruction table, label fix-up and writing the image.

#include "script/assembler/assembler.h"

#include "runtime/byte_utils.h"
#include "runtime/conversion.h"
#include "script/machine/opcodes.h"

namespace {

// Turns assembly text into a bytecode image by reading it twice. run loads the text into the
// lexer; pass 1 collects the labels and counts the instructions, pass 2 fixes label addresses and
// chooses an instruction-table entry for each statement. Then label operands are replaced by
// addresses and writeImage appends header, tables and code to the output. The passes share the
// lexer position, tokenStart and address. A failing method records the reason through fail or
// report and returns false, which its callers hand up to end the run.
enum Directive : int32_t { DirectiveGlobal, DirectiveStack, DirectiveThread };
// Indexed by Directive, so both lists must keep the same order.
const char* const directiveNames[] = {".GLOBAL", ".STACK", ".THREAD"};

bool isLineEnd(int32_t type) {
    return type == TokenNewline || type == TokenEnd;
}
bool isOperandToken(int32_t type) {
    return type == TokenWord || type == TokenContainer;
}

// A label name: capitals, digits and "_", not empty and not starting with a digit.
bool isLabelName(const char* name, int32_t n) {
    // A word that is only ":" arrives here with n = 0 and is refused.
    if (n <= 0 || (name[0] >= '0' && name[0] <= '9')) return false;
    for (int32_t i = 0; i < n; ++i) {
        char c = name[i];
        if (!(c >= 'A' && c <= 'Z') && !(c >= '0' && c <= '9') && c != '_') return false;
    }
    return true;
}

// A detail for a one-line reason: at most 40 bytes, line breaks and control bytes as spaces.
void shorten(const char* text, char* out, int32_t size) {
    int32_t n = 0;
    // Leaves room for three dots and the closing zero: a 44-byte buffer takes 40 bytes of text. A
    // null text gives an empty string.
    int32_t limit = size - 4;
    for (; text && text[n] != 0 && n < limit; ++n) {
        char c = text[n];
        out[n] = (static_cast<uint8_t>(c) < 0x20) ? ' ' : c;
    }
    if (text && text[n] != 0) {
        for (int32_t k = 0; k < 3; ++k) out[n++] = '.';
    }
    out[n] = 0;
}

// An encoded instruction is one opcode byte, three operand-kind bytes and four bytes per operand,
// so two operands take 12 bytes. Pass 2 advances address by this length and writeImage writes the
// same length; the two must agree or labels point to the wrong place.
int32_t operandLength(int32_t count) {
    return 4 + 4 * count;
}

// Serves for operand counts and also for 1-based operand positions, where index i + 1 is used.
const char* const operandCountText[] = {"0", "1", "2", "3"};

// The 1-based line on which a string, character or memory constant opens and never closes,
// read as the lexer reads the text; -1 when every one closes.
int32_t unclosedLine(const char* text) {
    int32_t line = 1;
    for (const char* p = text; *p; ++p) {
        if (*p == '\n') {
            ++line;
        } else if (*p == ';') {
            while (p[1] != 0 && p[1] != '\n' && p[1] != '\r') ++p;
        } else if (*p == '"' || *p == '\'' || *p == '@') {
            char close = *p;
            // The constant may run over several lines, and line moves on with it, so the opening
            // line is kept for the answer.
            int32_t opened = line;
            const char* q = p + 1;
            for (; *q && *q != close; ++q) {
                // Only strings have escapes: in "a\"b" the second quote is stepped over, while a
                // backslash before ' or @ does not keep it from closing.
                if (close == '"' && *q == '\\' && (q[1] == '"' || q[1] == '\\')) ++q;
                if (*q == '\n') ++line;
            }
            if (*q == 0) return opened;
            p = q;
        }
    }
    return -1;
}

}  // namespace

// The details replace %1 and %2 in the reason after being shortened. The result is false in every
// case, so callers can write "return fail(...)".
bool Assembler::fail(const char* reason, const char* first, const char* second) {
    char a[44];
    char b[44];
    shorten(first, a, sizeof(a));
    shorten(second, b, sizeof(b));
    char text[sizeof(AssemblyError::reason)];
    formatInto(text, static_cast<int32_t>(sizeof(text)), reason, static_cast<const char*>(a),
               static_cast<const char*>(b));
    return report(text);
}

bool Assembler::report(const char* text) {
    // The first failure wins; a later one, reported while the calls unwind, does not overwrite its
    // reason or line.
    if (failed) return false;
    failed = true;
    if (!error) return false;
    int32_t line = lexer.text && tokenStart >= 0 ? lexer.sourceLine(tokenStart) : -1;
    error->line = line >= 0 ? line + 1 : 0;
    int32_t n = stringLength(text);
    int32_t room = static_cast<int32_t>(sizeof(error->reason)) - 1;
    memoryMove(error->reason, text, n < room ? n : room);
    error->reason[n < room ? n : room] = 0;
    return false;
}

int32_t Assembler::sourceLineAt(int32_t textPosition) {
    // Statements come in text order within a pass, so the count of line breaks before the
    // position goes on from the last one asked; a step back starts again from the top.
    if (lexer.lineMap.count == 0 || !lexer.text) return -1;
    if (textPosition > lexer.length) textPosition = lexer.length;
    if (textPosition < countedTo) {
        countedTo = 0;
        countedLines = 0;
    }
    for (; countedTo < textPosition; ++countedTo) {
        if (lexer.text[countedTo] == '\n') ++countedLines;
    }
    // Maps a line of the lexer's text to its line in the source. For "A\nB", position 2 has one
    // break before it and reads entry 1; lines past the map use its last entry.
    int32_t line = countedLines < lexer.lineMap.count ? countedLines : lexer.lineMap.count - 1;
    return *lexer.lineMap.item<int32_t>(line);
}

bool Assembler::init(MemoryPool* owner) {
    pool = owner;
    bool ok = lexer.init(owner);
    // Each init stands before "&& ok", so it runs even after an earlier one failed. assemble calls
    // release on that path too, and every table then has been set up.
    ok = labels.init(owner, sizeof(AsmLabel)) && ok;
    ok = definitions.init(owner, sizeof(AsmDefinition)) && ok;
    ok = strings.init(owner, sizeof(AsmString)) && ok;
    ok = memories.init(owner, sizeof(AsmMemory)) && ok;
    ok = hosts.init(owner, sizeof(AsmHost)) && ok;
    ok = instructions.init(owner, sizeof(AsmInstruction)) && ok;
    ok = inner.init(owner) && ok;
    ok = innerMost.init(owner) && ok;
    ok = constant.init(owner) && ok;
    bytes.init(owner);
    // The assembly language: words separated by blanks and commas, ";" comments to the line
    // end, strings with backslash escapes, quoted characters and @hex@ memory constants.
    lexer.addWhitespace(' ');
    lexer.addWhitespace('\t');
    lexer.addDelimiter(',');
    lexer.addComment(";", "\n");
    lexer.addComment(";", "\r");
    lexer.addContainer("\"", "\"", '\\');
    lexer.addContainer("'", "'", 0);
    lexer.addContainer("@", "@", 0);
    // The keywords, the directive names and isLabelName are written for capitals only and depend
    // on this mode.
    lexer.caseMode = CaseUpper;
    return ok;
}

void Assembler::release() {
    releaseTables();
    lexer.release();
    inner.free();
    innerMost.free();
    constant.free();
    bytes.release();
}

int32_t Assembler::nextToken() {
    int32_t type;
    do {
        // Set again for each token skipped, so tokenStart ends at the start of the returned token
        // and not at the blanks before it. report takes the error line from it. Line breaks are
        // returned, as they end statements.
        tokenStart = lexer.position;
        type = lexer.next();
    } while (type == TokenWhitespace);
    return type;
}

bool Assembler::run(const char* text, ByteBuffer& output) {
    if (!text) text = "";
    // A comment on a last line without a line break would otherwise never end; give the text
    // its final line break.
    int32_t n = stringLength(text);
    char* mended = nullptr;
    if (n > 0 && text[n - 1] != '\n' && text[n - 1] != '\r') {
        mended = copyText(text, n + 1);
        if (!mended) return fail("out of memory");
        mended[n] = '\n';
        text = mended;
    }
    bool loaded = lexer.load(text, true);
    if (!loaded) {
        // load gives no reason for its failure, so the text is scanned again: an unclosed constant
        // gives a line, and anything else is taken as lack of memory. The scan must come before
        // mended is freed, because text may point to it.
        int32_t line = unclosedLine(text);
        if (mended) pool->free(mended);
        if (line < 0) return fail("out of memory");
        fail("a string, character or memory constant is not closed");
        // No statement has been read yet, so tokenStart cannot supply the line; the scanned one
        // replaces it.
        if (error) error->line = line;
        return false;
    }
    if (mended) pool->free(mended);
    if (!runPass(1)) return false;
    // Pass 1 counted the instructions: the list is taken at its final size at once, so a long
    // program needs no room for a list twice its size while it grows (the build's pool holds
    // the assembly text, its normalized copy and this list together).
    instructions.release();
    if (!instructions.init(pool, sizeof(AsmInstruction),
                           instructionCount > 0 ? instructionCount : 1)) {
        return fail("out of memory");
    }
    if (!runPass(2)) return false;
    // Label references become integer immediates holding the label's address.
    for (int32_t i = 0; i < instructions.count; ++i) {
        AsmInstruction* ins = instructions.item<AsmInstruction>(i);
        for (int32_t k = 0; k < ins->operandCount; ++k) {
            if (ins->kinds[k] != KindLabel) continue;
            ins->kinds[k] = KindInteger;
            // Until now the value was an index into labels: with label 2 at address 24, the value
            // 2 becomes 24. This has to wait for the end of pass 2, since a label may stand after
            // its use.
            ins->values[k] = labels.item<AsmLabel>(ins->values[k])->address;
        }
    }
    return writeImage(output);
}

bool Assembler::runPass(int32_t which) {
    pass = which;
    lenient = which == 1;
    // Only pass 2 advances the address, and at its end it equals the size of the code, which
    // writeImageHead relies on.
    address = 0;
    lexer.position = 0;
    for (;;) {
        int32_t type = nextToken();
        if (type == TokenEnd) return true;
        if (type == TokenNewline) continue;
        if (!statement(type)) return false;
    }
}

bool Assembler::statement(int32_t type) {
    if (type == TokenError) return fail("a string, character or memory constant is not closed");
    const char* w = lexer.token.text();
    if (type != TokenWord) return fail("unexpected %1 at the start of a statement", w);
    int32_t n = lexer.token.length;
    if (stringEqual(w, "ASSUME")) return assume();
    // A label does not ask for a line end, so an instruction may follow on the same line; runPass
    // reads it as the next statement.
    if (w[n - 1] == ':') return label(w, false);
    if (stringEqual(w, "FUNCTION")) {
        type = nextToken();
        const char* name = lexer.token.text();
        if (type != TokenWord || lexer.token.length == 0 || name[lexer.token.length - 1] != ':') {
            return fail("FUNCTION needs a label name ending in ':'");
        }
        // A plain FUNCTION is treated just like a bare label; only EXPORT FUNCTION sets the
        // exported flag.
        return label(name, false);
    }
    if (stringEqual(w, "EXPORT")) {
        type = nextToken();
        if (type == TokenWord && stringEqual(lexer.token.text(), "FUNCTION")) {
            type = nextToken();
            const char* name = lexer.token.text();
            int32_t length = lexer.token.length;
            if (type == TokenWord && length > 0 && name[length - 1] == ':') {
                return label(name, true);
            }
        }
        return fail("EXPORT needs FUNCTION and a label name ending in ':'");
    }
    for (int32_t d = DirectiveGlobal; d <= DirectiveThread; ++d) {
        if (stringEqual(w, directiveNames[d])) return directive(d);
    }
    char mnemonic[16];
    if (n >= static_cast<int32_t>(sizeof(mnemonic))) return fail("unknown mnemonic %1", w);
    // The mnemonic is copied, at most 15 characters and the zero, because reading the operands
    // replaces the current token while the name is still needed.
    memoryMove(mnemonic, w, n + 1);
    return instruction(mnemonic, lexer.position);
}

bool Assembler::assume() {
    int32_t type = nextToken();
    if (type != TokenWord) return fail("ASSUME needs a name and a value");
    // The name is kept in constant, as the next token takes its place in the lexer.
    if (!constant.set(lexer.token.text())) return fail("out of memory");
    type = nextToken();
    if (type == TokenContainer) {
        return fail("the value of ASSUME %1 must be one word", constant.text());
    }
    if (type != TokenWord) return fail("ASSUME %1 needs a value", constant.text());
    const char* name = constant.text();
    const char* value = lexer.token.text();
    if (isIntText(name) || isFloatText(name)) return fail("ASSUME name %1 is a number", name);
    if (stringEqual(name, value)) return fail("ASSUME %1 would replace itself", name);
    if (!define(name, value)) return fail("out of memory");
    if (!isLineEnd(nextToken())) return fail("extra text after ASSUME %1", name);
    return true;
}

bool Assembler::label(const char* word, bool exported) {
    int32_t n = stringLength(word) - 1;
    // A word ending in ':' that is not a label name is passed over.
    if (!isLabelName(word, n)) return true;
    // Copies the word without its colon: "LOOP:" becomes "LOOP".
    if (!constant.set("") || !constant.appendBytes(word, n)) return fail("out of memory");
    const char* name = constant.text();
    int32_t index = findLabel(name);
    if (pass == 1) {
        // Duplicates can only be told in pass 1; in pass 2 each label is already in the table.
        if (index >= 0) return fail("label %1 defined twice", name);
        if (!addLabel(name, exported)) return fail("out of memory");
        return true;
    }
    // The address is that of the next instruction, or the end of the code when none follows.
    if (index >= 0) labels.item<AsmLabel>(index)->address = static_cast<int32_t>(address);
    return true;
}

bool Assembler::directive(int32_t which) {
    const char* name = directiveNames[which];
    int32_t type = nextToken();
    int32_t value = 0;
    if (type != TokenWord) return fail("%1 needs a value", name);
    // Negative values are refused before the casts to unsigned below, where -1 would become a huge
    // cell count.
    if (!parseAsmNumber(lexer.token.text(), value) || value < 0) {
        return fail("bad value %2 for %1", name, lexer.token.text());
    }
    if (which == DirectiveThread && value < 1) return fail(".THREAD needs at least 1 thread");
    if (!isLineEnd(nextToken())) return fail("extra text after the value of %1", name);
    // Both passes come through here and store the value again; when a directive is repeated, the
    // last one counts.
    if (which == DirectiveGlobal) globalCells = static_cast<uint32_t>(value);
    if (which == DirectiveStack) stackCells = static_cast<uint32_t>(value);
    if (which == DirectiveThread) threadCount = static_cast<uint32_t>(value);
    return true;
}

bool Assembler::instruction(const char* mnemonic, int32_t afterMnemonic) {
    int32_t entry = findMnemonic(mnemonic, stringLength(mnemonic));
    if (entry < 0) return fail("unknown mnemonic %1", mnemonic);
    if (pass == 1) {
        ++instructionCount;
        // Pass 1 checks operands against the first entry of the mnemonic only. Entries sharing a
        // mnemonic must therefore have the same operand count, or the other forms are rejected
        // here before pass 2 tries them.
        return readOperands(entry);
    }
    int32_t statementStart = tokenStart;
    char why[sizeof(AssemblyError::reason)];
    for (; entry >= 0; entry = nextInstructionWithMnemonic(entry)) {
        // Each candidate reads the operands afresh from just behind the mnemonic. Entries are
        // tried in the order nextInstructionWithMnemonic gives, and the first that fits is taken.
        lexer.position = afterMnemonic;
        AsmInstruction ins{};
        why[0] = 0;
        if (!matchEntry(entry, ins, why, static_cast<int32_t>(sizeof(why)))) return false;
        // matchEntry has three outcomes: false is an error already reported, true with a reason
        // means that this entry does not fit, and true with an empty reason is a match.
        if (why[0] != 0) continue;
        ins.address = static_cast<int32_t>(address);
        ins.line = sourceLineAt(statementStart);
        if (address + operandLength(ins.operandCount) > INT32_MAX) {
            return fail("the program is too long");
        }
        if (!instructions.push(&ins)) return fail("out of memory");
        address += operandLength(ins.operandCount);
        return true;
    }
    // Matching has moved tokenStart on, perhaps to the line end; it goes back so that the error
    // names the statement's line. The reason is that of the last candidate tried.
    tokenStart = statementStart;
    return report(why);
}

// Reads the operands of one statement in pass 1. Each goes through classify and encode, but the
// resulting operand is dropped here; pass 2 reads them again to fill the instruction.
bool Assembler::readOperands(int32_t entry) {
    const InstructionInfo& info = instructionTable[entry];
    for (int32_t i = 0; i < info.operandCount; ++i) {
        int32_t type = nextToken();
        if (!isOperandToken(type)) {
            return fail("%1 needs %2 operands", info.mnemonic, operandCountText[info.operandCount]);
        }
        AsmOperand operand;
        if (!classify(lexer.token.text(), operand) || !encode(operand)) return false;
        // A comma is expected only between operands, so three operands need two; after the last
        // one just a line end may follow.
        if (i + 1 < info.operandCount) {
            int32_t separator = nextToken();
            if (isLineEnd(separator)) {
                return fail("%1 needs %2 operands", info.mnemonic,
                            operandCountText[info.operandCount]);
            }
            if (separator != TokenDelimiter) {
                return fail("missing ',' between the operands of %1", info.mnemonic);
            }
        }
    }
    if (!isLineEnd(nextToken())) {
        return fail("extra text after the last operand of %1", info.mnemonic);
    }
    return true;
}

bool Assembler::matchEntry(int32_t entry, AsmInstruction& out, char* why, int32_t whySize) {
    const InstructionInfo& info = instructionTable[entry];
    out.opcode = info.opcode;
    out.operandCount = info.operandCount;
    for (int32_t i = 0; i < info.operandCount; ++i) {
        int32_t type = nextToken();
        if (!isOperandToken(type)) {
            formatInto(why, whySize, "%1 needs %2 operands", info.mnemonic,
                       operandCountText[info.operandCount]);
            return true;
        }
        AsmOperand operand;
        if (!classify(lexer.token.text(), operand)) return false;
        // An operand without a class ends the run at once, since no other entry could take it
        // either.
        if (operand.cls == ClassNone) return fail("operand %1 has no class", lexer.token.text());
        // classes[i] is a set of bits, one operand position accepting several classes. No common
        // bit rules out this entry only, so the reason goes to why and the result stays true.
        if ((operand.cls & info.classes[i]) == 0) {
            char detail[44];
            shorten(lexer.token.text(), detail, sizeof(detail));
            formatInto(why, whySize, "%1 does not take %2 as operand %3", info.mnemonic,
                       static_cast<const char*>(detail), operandCountText[i + 1]);
            return true;
        }
        if (!encode(operand)) return false;
        out.kinds[i] = operand.kind;
        out.values[i] = operand.value;
        if (i + 1 < info.operandCount) {
            int32_t separator = nextToken();
            if (isLineEnd(separator)) {
                formatInto(why, whySize, "%1 needs %2 operands", info.mnemonic,
                           operandCountText[info.operandCount]);
                return true;
            }
            if (separator != TokenDelimiter) {
                formatInto(why, whySize, "missing ',' between the operands of %1", info.mnemonic);
                return true;
            }
        }
    }
    if (!isLineEnd(nextToken())) {
        // The result is still true: the reason alone tells instruction that the entry does not
        // fit.
        formatInto(why, whySize, "extra text after the last operand of %1", info.mnemonic);
    }
    return true;
}

bool Assembler::writeImage(ByteBuffer& output) {
    int32_t base = 0;
    if (!writeImageHead(output, base)) return false;
    bool ok = true;
    for (int32_t i = 0; ok && i < instructions.count; ++i) {
        const AsmInstruction* ins = instructions.item<AsmInstruction>(i);
        // Four bytes plus four for each of up to three operands make 16. Kind bytes of absent
        // operands stay 0.
        uint8_t code[16] = {ins->opcode, 0, 0, 0};
        for (int32_t k = 0; k < ins->operandCount; ++k) {
            code[1 + k] = ins->kinds[k];
            writeImageU32(code + 4 + 4 * k, static_cast<uint32_t>(ins->values[k]));
        }
        ok = output.append(code, operandLength(ins->operandCount));
    }
    if (!ok) return fail("out of memory");
    // base is an offset and not a pointer because appending may move the buffer. Sealing comes
    // last, when header, tables and code are all in place, and leaves bytes before base alone.
    sealImage(output.data + base, static_cast<uint32_t>(output.size - base));
    return true;
}

bool Assembler::writeImageHead(ByteBuffer& output, int32_t& base) {
    tokenStart = -1;  // a failure here belongs to no line
    ImageHeader h;
    h.stackCells = stackCells;
    h.globalCells = globalCells;
    h.threadCount = threadCount;
    for (int32_t i = 0; i < labels.count; ++i) {
        // The counts and sizes must all be set before layOut, which works from them.
        if (labels.item<AsmLabel>(i)->exported) ++h.exportCount;
    }
    h.hostCount = static_cast<uint32_t>(hosts.count);
    h.stringSize = static_cast<uint32_t>(stringTableSize);
    h.memorySize = static_cast<uint32_t>(memoryTableSize);
    h.codeSize = static_cast<uint32_t>(address);
    // Checked before the first append, so an image that is too large leaves the output as it was.
    if (!h.layOut() || static_cast<int64_t>(output.size) + h.imageLength() > INT32_MAX / 2) {
        return fail("the image is too large");
    }
    // The output may already hold bytes; the image starts behind them.
    base = output.size;
    uint8_t header[imageHeaderSize];
    h.write(header);
    bool ok = output.append(header, imageHeaderSize);
    for (int32_t i = 0; ok && i < labels.count; ++i) {
        const AsmLabel* l = labels.item<AsmLabel>(i);
        if (!l->exported) continue;
        uint8_t entry[imageExportEntrySize] = {};
        int32_t n = stringLength(l->name);
        // Longer names are cut to 47 bytes, and as the entry starts as zeros, shorter ones are
        // padded with them.
        memoryMove(entry, l->name, n < 47 ? n : 47);
        writeImageU32(entry + imageNameFieldSize, static_cast<uint32_t>(l->address));
        ok = output.append(entry, imageExportEntrySize);
    }
    for (int32_t i = 0; ok && i < hosts.count; ++i) {
        uint8_t entry[imageHostEntrySize] = {};
        const char* name = hosts.item<AsmHost>(i)->name;
        int32_t n = stringLength(name);
        memoryMove(entry, name, n < 47 ? n : 47);
        ok = output.append(entry, imageHostEntrySize);
    }
    for (int32_t i = 0; ok && i < strings.count; ++i) {
        const AsmString* s = strings.item<AsmString>(i);
        // The extra byte is the closing zero of the string.
        ok = output.append(s->text, s->length + 1);
    }
    for (int32_t i = 0; ok && i < memories.count; ++i) {
        const AsmMemory* m = memories.item<AsmMemory>(i);
        uint8_t count[4];
        writeImageU32(count, static_cast<uint32_t>(m->length));
        // Each memory constant is preceded by its length in four bytes; an empty one is the length
        // alone.
        ok = output.append(count, 4) && (m->length == 0 || output.append(m->bytes, m->length));
    }
    if (!ok) return fail("out of memory");
    return true;
}

bool assemble(MemoryPool* pool, const char* text, ByteBuffer& output, AssemblyError* error) {
    if (error) *error = AssemblyError{};
    if (!pool) return false;
    // An output that has no pool yet is bound to the assembler's; one that has a pool keeps it and
    // its contents.
    if (!output.pool) output.init(pool);
    Assembler assembler;
    assembler.error = error;
    bool ok = assembler.init(pool) ? assembler.run(text, output) : assembler.fail("out of memory");
    assembler.release();
    return ok;
}

bool assembleImage(MemoryPool* pool, const char* text, BytecodeImage& image, AssemblyError* error) {
    ByteBuffer fresh;
    // The image's own pool is preferred, so its bytes stay in the pool they came from. Assembling
    // into a separate buffer keeps the old image intact when the text has an error.
    fresh.init(image.bytes.pool ? image.bytes.pool : pool);
    if (!assemble(pool, text, fresh, error)) {
        fresh.release();
        return false;
    }
    image.bytes.release();
    // The image takes over the block, so fresh is not released on this path.
    image.bytes = fresh;
    return true;
}

// Operand classification: definition replacement, the operand classes in their order of
// precedence, the inner forms of cell operands, string escapes and memory literals.

#include "runtime/byte_utils.h"
#include "runtime/conversion.h"
#include "script/assembler/assembler.h"
#include "script/machine/opcodes.h"

namespace {

bool startsWith(const char* text, const char* prefix) {
    // The zero that ends a shorter text differs from the prefix byte there, so the loop stops
    // without reading past it.
    for (int32_t i = 0; prefix[i] != 0; ++i) {
        if (text[i] != prefix[i]) return false;
    }
    return true;
}

// True when text starts with open and ends with close and is longer than both.
bool wrapped(const char* text, int32_t n, const char* open, char close) {
    int32_t m = stringLength(open);
    // The length test keeps one byte from serving as both marks: a lone '"' has n = 1 and m = 1
    // and fails, while '""' passes with nothing inside.
    return n > m && startsWith(text, open) && text[n - 1] == close;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isCapital(char c) {
    return c >= 'A' && c <= 'Z';
}

// Value of a hex digit of either case, -1 for any other byte.
int32_t hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// "0X" followed by one or more of 0-9 and A-F; the digits wrap in 32 bits without a check.
bool hexNumber(const char* text, int32_t& value) {
    // Each test runs only when the one before it held, so a short text is never read past its end.
    // A bare "0X" is refused.
    if (text[0] != '0' || text[1] != 'X' || text[2] == 0) return false;
    uint32_t v = 0;
    for (const char* p = text + 2; *p; ++p) {
        // hexValue also takes small letters, for memory constants; here they are refused before it
        // is asked, so it cannot return -1 below.
        if (!isDigit(*p) && !(*p >= 'A' && *p <= 'F')) return false;
        // 0XFFFFFFFF becomes -1, and so does 0X1FFFFFFFF, whose top digit is shifted out.
        v = v * 16u + static_cast<uint32_t>(hexValue(*p));
    }
    value = static_cast<int32_t>(v);
    return true;
}

// "$" then a name of digits, capitals and "_" that does not start with a digit.
bool hostName(const char* text) {
    if (text[0] != '$' || text[1] == 0 || isDigit(text[1])) return false;
    for (const char* p = text + 1; *p; ++p) {
        if (!isDigit(*p) && !isCapital(*p) && *p != '_') return false;
    }
    return true;
}

uint32_t floatBits(float f) {
    uint32_t bits;
    memoryMove(&bits, &f, 4);
    return bits;
}

}  // namespace

bool parseAsmNumber(const char* text, int32_t& value) {
    if (hexNumber(text, value)) return true;
    if (!isIntText(text)) return false;
    value = textToInt(text);
    return true;
}

// Follows a chain of definitions until a text has none of its own. Only a whole text is looked up,
// never a part of it, which is why cell calls this again for what stands between the brackets.
const char* Assembler::resolve(const char* text) {
    const char* original = text;
    for (int32_t steps = 0;;) {
        const char* value = definitionOf(text);
        if (!value) return text;
        // A circle is found by counting, not by remembering names: 254 replacements pass and the
        // 255th fails. The null result means the failure is already recorded.
        if (++steps >= kReplacementLimit) {
            fail("definitions starting at %1 run in a circle", original);
            return nullptr;
        }
        text = value;
    }
}

bool Assembler::classify(const char* text, AsmOperand& out) {
    // The reset matters: a text that meets no test below leaves with cls 0, which callers read as
    // an operand without a class.
    out = AsmOperand{};
    const char* t = resolve(text);
    if (!t) return false;
    out.text = t;
    int32_t n = stringLength(t);
    int32_t v = 0;
    // The classes in their order of precedence; each test first looks at the byte its class
    // must open with, so an operand meets only the tests that can take it.
    const char c = t[0];
    if (n == 2 && t[1] == 'P' && (c == 'S' || c == 'I' || c == 'B')) {
        out.cls = c == 'S' ? ClassSp : c == 'I' ? ClassIp : ClassBp;
        out.kind = c == 'S' ? KindSp : c == 'I' ? KindIp : KindBp;
    } else if (c == 'G' && wrapped(t, n, "GLOBAL[", ']')) {
        return cell(t, true, out);
    } else if (c == 'L' && wrapped(t, n, "LOCAL[", ']')) {
        return cell(t, false, out);
    } else if (c == '"' && wrapped(t, n, "\"", '"')) {
        // Strings, hosts and memory constants only get their class here. Their value stays 0 until
        // encode looks up the table.
        out.cls = ClassString;
        out.kind = KindString;
    } else if (c == '$' && hostName(t)) {
        out.cls = ClassHost;
        out.kind = KindHost;
    } else if (c == '\'' && wrapped(t, n, "'", '\'')) {
        // A quoted character is the code of its first byte; '' is 0.
        out.cls = ClassInteger;
        out.kind = KindInteger;
        // Escapes are not read here: 'A' gives 65, but '\n' gives 92, the backslash. The cast
        // keeps bytes above 127 positive.
        out.value = n > 2 ? static_cast<uint8_t>(t[1]) : 0;
    } else if (c == '0' && hexNumber(t, v)) {
        out.cls = ClassInteger;
        out.kind = KindInteger;
        out.value = v;
    } else if (c == '@' && wrapped(t, n, "@", '@')) {
        out.cls = ClassMemory;
        out.kind = KindMemory;
    } else if (c == 'R' && isIntText(t + 1)) {
        out.cls = ClassRegister;
        out.kind = KindRegister;
        out.value = textToInt(t + 1);
    } else if ((c == '-' || c == '.' || isDigit(c)) && isIntText(t)) {
        // Integers are tried before floats, so a text that both tests accept is an integer.
        out.cls = ClassInteger;
        out.kind = KindInteger;
        out.value = textToInt(t);
    } else if ((c == '-' || c == '.' || isDigit(c)) && isFloatText(t)) {
        out.cls = ClassFloat;
        out.kind = KindFloat;
        // The value carries the float's bit pattern, not a rounded number: 1.0 is stored as
        // 1065353216 (0x3F800000).
        out.value = static_cast<int32_t>(floatBits(textToFloat(t)));
    } else {
        // Labels come last, so a label named like a register, say R1, cannot be reached as an
        // operand. The value is the label's index; its address is put in when the instruction is
        // encoded. An unknown name is no error here and keeps cls 0.
        int32_t label = findLabel(t);
        if (label >= 0) {
            out.cls = ClassLabel;
            out.kind = KindLabel;
            out.value = label;
        }
    }
    return true;
}

bool Assembler::cell(const char* text, bool global, AsmOperand& out) {
    // These are the lengths of "GLOBAL[" and "LOCAL[". For GLOBAL[12], n is 10 and 10 - 7 - 1 = 2
    // bytes, "12", are copied.
    int32_t prefix = global ? 7 : 6;
    int32_t n = stringLength(text);
    if (!inner.set("") || !inner.appendBytes(text + prefix, n - prefix - 1)) {
        return fail("out of memory");
    }
    // p may point into inner itself, so inner must stay unchanged while p is in use. That is why
    // the nested form below has a second buffer, innerMost.
    const char* p = resolve(inner.text());
    if (!p) return false;
    int32_t pn = stringLength(p);
    int32_t v = 0;
    bool ok = false;
    bool nestedGlobal = wrapped(p, pn, "GLOBAL[", ']');
    if (nestedGlobal || wrapped(p, pn, "LOCAL[", ']')) {
        int32_t nestedPrefix = nestedGlobal ? 7 : 6;
        if (!innerMost.set("") || !innerMost.appendBytes(p + nestedPrefix, pn - nestedPrefix - 1)) {
            return fail("out of memory");
        }
        const char* q = resolve(innerMost.text());
        if (!q) return false;
        // Nesting ends here: the innermost text must be a number once definitions are replaced.
        // GLOBAL[LOCAL[3]] gives KindGlobalLocal with value 3, the outer cell named first in the
        // kind.
        ok = parseAsmNumber(q, v);
        if (nestedGlobal) {
            out.kind = global ? KindGlobalGlobal : KindLocalGlobal;
        } else {
            out.kind = global ? KindGlobalLocal : KindLocalLocal;
        }
    } else if (global && startsWith(p, "BP+")) {
        // Addressed like GLOBAL[LOCAL[n]]; the compiler never writes it.
        ok = parseAsmNumber(p + 3, v);
        out.kind = KindGlobalLocal;
    } else if (global && stringEqual(p, "BP")) {
        ok = true;
        out.kind = KindGlobalLocal;
    } else if (global && startsWith(p, "SP+")) {
        // The offset is parsed as it stands. A definition is replaced only when it is the whole
        // inner text, so a defined name after "SP+" is not a number and fails.
        ok = parseAsmNumber(p + 3, v);
        out.kind = KindGlobalStack;
    } else if (global && stringEqual(p, "SP")) {
        // v is still 0, so GLOBAL[SP] encodes exactly like GLOBAL[SP+0].
        ok = true;
        out.kind = KindGlobalStack;
    } else if (p[0] == 'R' && isIntText(p + 1)) {
        ok = true;
        v = textToInt(p + 1);
        out.kind = global ? KindGlobalRegister : KindLocalRegister;
    } else if (parseAsmNumber(p, v)) {
        ok = true;
        out.kind = global ? KindGlobal : KindLocal;
    }
    if (!ok) {
        if (lenient) return true;  // cls stays 0; pass 2 judges it with every definition known
        return fail("bad cell operand %1", text);
    }
    // The class is set only once the form has proved good. A branch above may have written kind
    // before its number failed, so cls, not kind, tells whether the operand is usable.
    out.cls = global ? ClassGlobal : ClassLocal;
    out.value = v;
    return true;
}

// Leaves the result in constant, which the next string overwrites, so encode interns it at once.
// The text must have both its quotes, as classify ensures.
bool Assembler::unescapeString(const char* quoted) {
    int32_t n = stringLength(quoted);
    if (!constant.set("")) return fail("out of memory");
    const char* end = quoted + n - 1;
    for (const char* p = quoted + 1; p < end; ++p) {
        char c = *p;
        // A backslash just before the closing quote has nothing to escape and stays as it is. So
        // does one before an unlisted letter: "\q" yields both bytes.
        if (c == '\\' && p + 1 < end) {
            char e = p[1];
            char put = 0;
            if (e == 'n' || e == 'N') put = '\n';
            if (e == 'r' || e == 'R') put = '\r';
            if (e == 't' || e == 'T') put = '\t';
            if (e == '"' || e == '\\') put = e;
            if (put != 0) {
                // Skipping the escape letter makes "a\nb" three bytes: a, 10 and b.
                c = put;
                ++p;
            }
        }
        if (!constant.appendChar(c)) return fail("out of memory");
    }
    return true;
}

bool Assembler::decodeMemory(const char* quoted) {
    // The two '@' marks are not counted. "@@" gives n = 0, an empty constant that passes without
    // entering the loop.
    int32_t n = stringLength(quoted) - 2;
    if (n % 2 != 0) return fail("odd number of hex digits in memory constant %1", quoted);
    bytes.size = 0;
    bytes.cursor = 0;
    for (int32_t i = 0; i < n; i += 2) {
        int32_t high = hexValue(quoted[1 + i]);
        int32_t low = hexValue(quoted[2 + i]);
        if (high < 0 || low < 0) return fail("bad hex digit in memory constant %1", quoted);
        // Two digits make one byte, high digit first: @0AFF@ becomes 10, 255.
        uint8_t b = static_cast<uint8_t>(high * 16 + low);
        if (!bytes.append(&b, 1)) return fail("out of memory");
    }
    return true;
}

// Registers, numbers, cells and labels pass through unchanged, since classify has already given
// them their value.
bool Assembler::encode(AsmOperand& operand) {
    if (operand.cls == ClassString) {
        if (!unescapeString(operand.text)) return false;
        int32_t offset = internString(constant.text(), constant.length);
        if (offset < 0) return fail("out of memory");
        operand.value = offset;
    } else if (operand.cls == ClassMemory) {
        if (!decodeMemory(operand.text)) return false;
        // Pass 1 adds every constant, even a repeated one. Pass 2 looks for an equal entry
        // instead, because runInstructions has by then written the tables and their sizes into the
        // image, and new entries would not be in it.
        int32_t offset = pass == 1 ? -1 : findMemory(bytes.data, bytes.size);
        if (offset < 0) offset = addMemory(bytes.data, bytes.size);
        if (offset < 0) return fail("out of memory");
        operand.value = offset;
    } else if (operand.cls == ClassHost) {
        int32_t index = internHost(operand.text);
        // Only a negative result means failure; 0 is the first host's index, just as 0 is a valid
        // offset in the tables above.
        if (index < 0) return fail("out of memory");
        operand.value = index;
    }
    return true;
}

// The operators of QuarnScript: for each one the accepted operand kinds, the folding of
// constants, the emitted code and the kind of the result. An operator takes its operands from
// the evaluator's value stack and leaves one descriptor there.

#include "runtime/byte_utils.h"
#include "script/compiler/compiler_expression_tokens.h"
#include "script/compiler/script_compiler.h"

namespace {

// Doubles as the list of known operators: applyOperator refuses a code for which this returns
// null, and does so without a message. An operator added to the dispatch there therefore needs an
// entry here too.
const char* messageOf(int32_t code) {
    switch (code) {
        case OpAdd:
        case OpUnaryPlus: return "'+' not match error.";
        case OpSubtract:
        case OpNegate: return "'-' not match error.";
        case OpMultiply:
        case OpDereference: return "'*' not match error.";
        case OpDivide: return "'/' not match error.";
        case OpModulo: return "'%' not match error.";
        case OpBitAnd:
        case OpAddress: return "'&' not match error.";
        case OpBitOr: return "'|' not match error.";
        case OpXor: return "'^' not match error.";
        case OpNot: return "'!' not match error.";
        case OpInvert: return "'~' not match error.";
        case OpShiftLeft: return "'<<' not match error.";
        case OpShiftRight: return "'>>' not match error.";
        case OpGreater: return "'>' not match error.";
        case OpGreaterEqual: return "'>=' not match error.";
        case OpLess: return "'<' not match error.";
        case OpLessEqual: return "'<=' not match error.";
        case OpNotEqual: return "'!=' not match error.";
        case OpEqual: return "Matched-type difference.";
        case OpLogicalAnd: return "'&&' not match error.";
        case OpLogicalOr: return "'||' not match error.";
        case OpAssign: return "'=' not match error.";
        case OpMember: return "'.' not match error.";
        case OpIndex: return "'[]' not match error.";
        case OpArrow: return "'->' not match error.";
        case OpIncrement: return "'++' not match error.";
        case OpDecrement: return "'--' not match error.";
        case OpToInt: return "'int' not match error.";
        case OpToFloat: return "'float' not match error.";
        case OpToString: return "'string' not match error.";
        case OpToMemory: return "'memory' not match error.";
        case OpStrlen: return "'strlen' not match error.";
        case OpMemlen: return "'memlen' not match error.";
        default: return nullptr;
    }
}

// Tells applyOperator whether to take one descriptor or two off the value stack. A code that unary
// or conversion handles but that is absent here would need a second operand present and would
// remove it as well.
bool isUnary(int32_t code) {
    switch (code) {
        case OpIncrement:
        case OpDecrement:
        case OpUnaryPlus:
        case OpNegate:
        case OpNot:
        case OpInvert:
        case OpDereference:
        case OpAddress:
        case OpToInt:
        case OpToString:
        case OpToFloat:
        case OpToMemory:
        case OpStrlen:
        case OpMemlen: return true;
        default: return false;
    }
}

// The kinds assign can store with a plain MOV: the four simple variables and the pointer
// variables. Struct variables are left out because they are copied cell by cell with DATACPY, and
// text and memory elements because they have their own set instructions.
bool isVariableKind(int32_t k) {
    return (k >= KindIntVar && k <= KindMemoryVar) || (k >= KindIntPtrVar && k <= KindStructPtrVar);
}
bool isPointerOrAddress(int32_t k) { return k >= KindIntPtrVar && k <= KindStructAddress; }

// A float constant travels as its bit pattern in the integer field value, so it has to be copied
// out bytewise; a numeric cast would turn 1.0, stored as 0x3F800000, into 1065353216.0. An integer
// constant is really converted, which lets fold mix the two kinds.
float asFloat(const ValueDescriptor& d) {
    if (d.kind == KindIntValue) return static_cast<float>(d.value);
    float f;
    memoryMove(&f, &d.value, 4);
    return f;
}

// The inverse of the bit copy in asFloat: value receives the pattern of f, not its rounded number.
// Code that reads value must look at kind first.
ValueDescriptor floatConstant(float f) {
    ValueDescriptor d;
    d.kind = KindFloatValue;
    memoryMove(&d.value, &f, 4);
    return d;
}

// Takes an unsigned number so that callers can compute with wraparound, which is defined for
// unsigned types but not for signed ones. For example 2147483647 + 1 arrives as 0x80000000 and is
// stored as -2147483648.
ValueDescriptor intConstant(uint32_t v) {
    ValueDescriptor d;
    d.kind = KindIntValue;
    d.value = static_cast<int32_t>(v);
    return d;
}

// Describes a result that the emitted code has pushed at run time. With a value kind the pushed
// cell is the value itself; with a variable kind it is the variable's address, which later code
// pops and uses as GLOBAL[R1]. The kind given here must therefore agree with what the emitted
// lines push.
ValueDescriptor onStack(int32_t kind, int32_t structIndex = -1) {
    ValueDescriptor d;
    d.kind = kind;
    d.storage = StorageStack;
    d.structIndex = structIndex;
    return d;
}

// One application of an operator: the operands taken off the value stack and the result.
struct Application {
    ScriptCompiler& c;
    DynString& out;
    int32_t code;
    // Filled in by the method that handles the operator, often before its code has been emitted.
    // It counts only when that method returns true, because applyOperator pushes it only then.
    ValueDescriptor result;

    bool fail() { return c.report(messageOf(code)); }
    bool emit(const char* text) { return c.emit(out, text); }
    bool load(const ValueDescriptor& v, int32_t reg) { return c.loadValue(v, reg, out); }
    // The usual shape: right into R2, left into R1, the operation's lines.
    bool binaryCode(const ValueDescriptor& l, const ValueDescriptor& r, const char* lines,
                    int32_t kind, int32_t structIndex = -1) {
        result = onStack(kind, structIndex);
        // The order matters when both operands lie on the run-time stack: the right one was pushed
        // last and is on top, so it has to come off first. Loading the left one first would swap
        // the operands, and 7 - 2 would be computed as 2 - 7.
        return load(r, 2) && load(l, 1) && emit(lines);
    }

    bool arithmetic(const ValueDescriptor& l, const ValueDescriptor& r);
    bool fold(const ValueDescriptor& l, const ValueDescriptor& r);
    bool bitwise(const ValueDescriptor& l, const ValueDescriptor& r);
    bool comparison(const ValueDescriptor& l, const ValueDescriptor& r);
    bool unary(const ValueDescriptor& v);
    bool conversion(const ValueDescriptor& v);
    bool member(const ValueDescriptor& l, const ValueDescriptor& r);
    bool index(const ValueDescriptor& base, const ValueDescriptor& at);
    bool assign(const ValueDescriptor& l, const ValueDescriptor& r);
};

// Settles the result kind from the two operand kinds and only then chooses between folding and
// emitting. A kind that stays at -1 means no rule accepted the pair, so constants of unsuitable
// kinds are refused with the same message as variables.
bool Application::arithmetic(const ValueDescriptor& l, const ValueDescriptor& r) {
    const int32_t lk = l.kind;
    const int32_t rk = r.kind;
    const bool additive = code == OpAdd || code == OpSubtract;
    int32_t kind = -1;
    int32_t structIndex = -1;
    const char* lines = nullptr;
    if (additive) {
        lines = code == OpAdd ? "ADD R1,R2\nPUSH R1\n" : "SUB R1,R2\nPUSH R1\n";
        // What may be appended to a text or a block besides another of its own sort: an integer or
        // a single element. Floats are not in the list, so they need an explicit conversion first.
        const bool textRight = rk == KindIntVar || rk == KindIntValue ||
                               rk == KindStringElement || rk == KindMemoryElement;
        if (isFloatKind(lk) && isNumericKind(rk)) {
            kind = KindFloatValue;
        } else if (code == OpAdd && isStringKind(lk) && (textRight || isStringKind(rk))) {
            kind = KindStringValue;
            lines = "STRCAT R1,R2\nPUSH R1\n";
        } else if (code == OpAdd && isMemoryKind(lk) && (textRight || isMemoryKind(rk))) {
            kind = KindMemoryValue;
            lines = "MEMCAT R1,R2\nPUSH R1\n";
        } else if (isPointerOrAddress(lk) && isIntegerKind(rk)) {
            // Pointer arithmetic counts cells, whatever the pointee.
            kind = lk <= KindStructPtrVar ? lk + 5 : lk;
            // A pointer variable moved by an offset is no longer a variable but a computed
            // address, and adding 5 to a pointer variable's kind gives the address kind for the
            // same pointee. The struct index goes along so that '->' and '[]' still know the
            // layout.
            structIndex = l.structIndex;
        } else if (isIntegerKind(lk) && isNumericKind(rk)) {
            kind = isFloatKind(rk) ? KindFloatValue : KindIntValue;
        }
    } else if (code == OpModulo) {
        if (isIntegerKind(lk) && isIntegerKind(rk)) kind = KindIntValue;
        lines = "MOD R1,R2\nPUSH R1\n";
    } else if (isNumericKind(lk) && isNumericKind(rk)) {
        kind = isFloatKind(lk) || isFloatKind(rk) ? KindFloatValue : KindIntValue;
        lines = code == OpMultiply ? "MUL R1,R2\nPUSH R1\n" : "DIV R1,R2\nPUSH R1\n";
    }
    if (kind < 0) return fail();
    // Folding writes no code and yields another constant, so it carries on through an expression:
    // 2 * 3 + 4 becomes 6 and then 10.
    if (isConstant(l) && isConstant(r)) return fold(l, r);
    return binaryCode(l, r, lines, kind, structIndex);
}

// Called only from arithmetic, after the kinds have been accepted. That is why the default
// branches are unambiguous: modulo for two integers, and division once a float is involved, since
// modulo with a float has already been refused.
bool Application::fold(const ValueDescriptor& l, const ValueDescriptor& r) {
    if (l.kind == KindIntValue && r.kind == KindIntValue) {
        const uint32_t a = static_cast<uint32_t>(l.value);
        const uint32_t b = static_cast<uint32_t>(r.value);
        switch (code) {
            case OpAdd: result = intConstant(a + b); return true;
            case OpSubtract: result = intConstant(a - b); return true;
            case OpMultiply: result = intConstant(a * b); return true;
            case OpDivide:
                if (b == 0) return c.report("Divide by zero error.");
                // The one quotient that leaves the range wraps to itself.
                result = intConstant(l.value == INT32_MIN && r.value == -1
                                         ? a
                                         : static_cast<uint32_t>(l.value / r.value));
                return true;
            default:
                if (b == 0) {
                    c.report("mod by zero error.");
                    return fail();
                }
                result = intConstant(r.value == -1 ? 0u : static_cast<uint32_t>(l.value % r.value));
                return true;
        }
    }
    // One integer operand is enough to come here if the other is a float: 1 + 2.5 is computed as
    // 1.0 + 2.5 and gives the float constant 3.5.
    const float a = asFloat(l);
    const float b = asFloat(r);
    switch (code) {
        case OpAdd: result = floatConstant(a + b); return true;
        case OpSubtract: result = floatConstant(a - b); return true;
        case OpMultiply: result = floatConstant(a * b); return true;
        default:
            if (b == 0.0f) return c.report("Divide by zero error.");
            result = floatConstant(a / b);
            return true;
    }
}

bool Application::bitwise(const ValueDescriptor& l, const ValueDescriptor& r) {
    if (!isIntegerKind(l.kind) || !isIntegerKind(r.kind)) return fail();
    if (isConstant(l) && isConstant(r)) {
        const uint32_t a = static_cast<uint32_t>(l.value);
        const uint32_t b = static_cast<uint32_t>(r.value);
        switch (code) {
            case OpBitAnd: result = intConstant(a & b); break;
            case OpBitOr: result = intConstant(a | b); break;
            case OpXor: result = intConstant(a ^ b); break;
            // Only the low five bits of the count are used, because shifting a 32-bit number by 32
            // or more is undefined in C++. A count of 33 therefore shifts by 1.
            case OpShiftLeft: result = intConstant(a << (b & 31u)); break;
            // Shifts the signed value, so the sign bit is carried in from the left: -8 >> 1 folds
            // to -4. Shifting the unsigned copy would give a large positive number instead.
            default: result = intConstant(static_cast<uint32_t>(l.value >> (b & 31u))); break;
        }
        return true;
    }
    const char* lines = code == OpBitAnd    ? "AND R1,R2\nPUSH R1\n"
                        : code == OpBitOr   ? "OR R1,R2\nPUSH R1\n"
                        : code == OpXor     ? "XOR R1,R2\nPUSH R1\n"
                        : code == OpShiftLeft ? "SHL R1,R2\nPUSH R1\n"
                                              : "SHR R1,R2\nPUSH R1\n";
    return binaryCode(l, r, lines, KindIntValue);
}

// Each ordering test subtracts and then compares the difference with zero: for 3 > 5, R1 becomes
// -2 and LGGZ turns that into false. ANDL and ORL get both operands loaded, and no jump is written
// here to skip the right one. Nothing is folded, so two constants also produce code.
bool Application::comparison(const ValueDescriptor& l, const ValueDescriptor& r) {
    const char* lines = nullptr;
    switch (code) {
        case OpGreater: lines = "SUB R1,R2\nLGGZ R1\nPUSH R1\n"; break;
        case OpGreaterEqual: lines = "SUB R1,R2\nLGGEZ R1\nPUSH R1\n"; break;
        case OpLess: lines = "SUB R1,R2\nLGLZ R1\nPUSH R1\n"; break;
        case OpLessEqual: lines = "SUB R1,R2\nLGLEZ R1\nPUSH R1\n"; break;
        case OpLogicalAnd: lines = "ANDL R1,R2\nPUSH R1\n"; break;
        case OpLogicalOr: lines = "ORL R1,R2\nPUSH R1\n"; break;
        default: break;
    }
    if (lines) {
        if (!isNumericKind(l.kind) || !isNumericKind(r.kind)) return fail();
        return binaryCode(l, r, lines, KindIntValue);
    }
    // "==" and "!=": numbers, texts, blocks, or exactly the same kind.
    const bool same = (isNumericKind(l.kind) && isNumericKind(r.kind)) ||
                      (isStringKind(l.kind) && isStringKind(r.kind)) ||
                      (isMemoryKind(l.kind) && isMemoryKind(r.kind)) || l.kind == r.kind;
    // Structs are tested separately because two struct variables have equal kinds and would
    // otherwise pass as the same. For '==' the mismatch text is already the operator's own
    // message, so only '!=' goes on to fail and adds its own.
    if (l.kind == KindStructVar || !same) {
        c.report(l.kind == KindStructVar ? "Struct-type could not be compared."
                                         : "Matched-type difference.");
        return code == OpNotEqual ? fail() : false;
    }
    return binaryCode(l, r, code == OpEqual ? "LGE R1,R1,R2\nPUSH R1\n" : "LGNE R1,R1,R2\nPUSH R1\n",
                      KindIntValue);
}

bool Application::unary(const ValueDescriptor& v) {
    const int32_t k = v.kind;
    switch (code) {
        case OpUnaryPlus:
            if (!isNumericKind(k)) return fail();
            result = v;
            return true;
        case OpNegate:
            if (!isNumericKind(k)) return fail();
            if (isConstant(v)) {
                result = v;
                // The integer is negated as unsigned, so -2147483648 stays itself instead of
                // overflowing. For a float only the sign bit is flipped: 1.0, stored as
                // 0x3F800000, becomes 0xBF800000. Since result started as a copy of v, the kind is
                // kept.
                result.value = k == KindIntValue
                                   ? static_cast<int32_t>(0u - static_cast<uint32_t>(v.value))
                                   : static_cast<int32_t>(static_cast<uint32_t>(v.value) ^ 0x80000000u);
                return true;
            }
            result = onStack(isIntegerKind(k) ? KindIntValue : KindFloatValue);
            return load(v, 1) && emit("NEG R1\nPUSH R1\n");
        case OpNot:
        case OpInvert:
            if (!isIntegerKind(k)) return fail();
            if (isConstant(v)) {
                result = intConstant(code == OpNot ? (v.value == 0 ? 1u : 0u)
                                                   : ~static_cast<uint32_t>(v.value));
                return true;
            }
            result = onStack(KindIntValue);
            return load(v, 1) && emit(code == OpNot ? "NOT R1\nPUSH R1\n" : "INV R1\nPUSH R1\n");
        case OpIncrement:
        case OpDecrement: {
            // Only integer variables and pointer variables can be stepped; floats and computed
            // values are refused. A pointer moves by one cell, even if it points to a struct
            // larger than that.
            if (k != KindIntVar && !(k >= KindIntPtrVar && k <= KindStructPtrVar)) return fail();
            const char* op = code == OpIncrement ? "ADD" : "SUB";
            // The variable itself stays the operand, so the expression sees the new value.
            result = v;
            if (v.storage == StorageLocal) return c.emitFormat(out, "%1 LOCAL[%2],1\n", op, v.value);
            if (v.storage == StorageGlobal) {
                return c.emitFormat(out, "%1 GLOBAL[%2],1\n", op, v.value);
            }
            // Here the stack holds the variable's address, as after a dereference or an index. The
            // address is pushed back because result still describes a variable on the stack, and
            // the next operator will pop it.
            return c.emitFormat(out, "POP R1\n%1 GLOBAL[R1],1\nPUSH R1\n", op);
        }
        case OpAddress:
            if (k < KindIntVar || k > KindStructVar) return fail();
            result = v;
            // Variable and address kinds run in the same order, 14 apart, so an integer variable
            // gives an integer address and a struct variable a struct address. OpDereference takes
            // off the same 14, or 9 from a pointer variable, whose kind lies 5 below the address
            // kind.
            result.kind = k + 14;
            result.member = false;
            // The address of a global is its offset, already held in value, so no code is needed.
            // A local's address depends on BP and exists only at run time: for offset 5 the lines
            // below push BP - 5, and value is cleared because the stack now holds the address.
            if (v.storage != StorageLocal) return true;
            result.storage = StorageStack;
            result.value = 0;
            return c.emitFormat(out, "MOV R1,BP\nSUB R1,%1\nPUSH R1\n", v.value);
        case OpDereference:
            if (!isPointerOrAddress(k)) return fail();
            result = onStack(k <= KindStructPtrVar ? k - 9 : k - 14, v.structIndex);
            // Loading the pointer puts the address it holds into R1, and that address is pushed
            // unread. The result is a variable kind on the stack, so it can be read or assigned to
            // later.
            return load(v, 1) && emit("PUSH R1\n");
        default:
            return conversion(v);
    }
}

bool Application::conversion(const ValueDescriptor& v) {
    const int32_t k = v.kind;
    const bool measuring = code == OpStrlen || code == OpMemlen;
    // The length instructions read their operand from R2 and write to R1, while the conversions
    // work in R1 alone. Either way the answer ends up in R1, so one PUSH at the end serves all
    // cases.
    if (!load(v, measuring ? 2 : 1)) return false;
    const char* lines = nullptr;
    int32_t kind = KindIntValue;
    switch (code) {
        case OpToInt:
            if (isNumericKind(k)) lines = "INT R1\n";
            if (isStringKind(k)) lines = "STRTOI R1,R1\n";
            break;
        case OpToFloat:
            kind = KindFloatValue;
            if (isNumericKind(k)) lines = "FLT R1\n";
            if (isStringKind(k)) lines = "STRTOF R1,R1\n";
            break;
        case OpToString:
            kind = KindStringValue;
            if (isIntegerKind(k)) lines = "STRFRI R1,R1\n";
            if (isFloatKind(k)) lines = "STRFRF R1,R1\n";
            // An empty text is not the same as null here: a string converted to a string is
            // accepted and pushed unchanged, while lines left at null means the conversion is
            // refused.
            if (isStringKind(k)) lines = "";
            if (isMemoryKind(k)) lines = "MEMTSTR R1\n";
            break;
        case OpToMemory:
            kind = KindMemoryValue;
            if (isStringKind(k)) lines = "STRTMEM R1\n";
            break;
        case OpStrlen:
            if (isStringKind(k)) lines = "STRLEN R1,R2\n";
            break;
        case OpMemlen:
            if (isMemoryKind(k)) lines = "MEMLEN R1,R2\n";
            break;
        default:
            break;
    }
    if (!lines) return fail();
    result = onStack(kind);
    return emit(lines) && emit("PUSH R1\n");
}

bool Application::member(const ValueDescriptor& l, const ValueDescriptor& r) {
    if (!r.member) return fail();
    // The result is the member's own descriptor, with its kind and struct index, placed where the
    // left operand lives. Clearing the member flag makes it an ordinary variable, so a.b.c can
    // take a.b as the struct for the next '.'.
    result = r;
    result.member = false;
    if (code == OpArrow) {
        if (l.kind != KindStructVar && l.kind != KindStructPtrVar && l.kind != KindStructAddress) {
            return fail();
        }
        result.storage = StorageStack;
        result.value = 0;
        // The address comes from the operand at run time, so even a global or local pointer gives
        // a member on the stack, unlike '.', which can often work out the place without code.
        return load(l, 1) && c.emitFormat(out, "ADD R1,%1\nPUSH R1\n", r.value);
    }
    if (l.kind != KindStructVar) return fail();
    result.storage = l.storage;
    switch (l.storage) {
        case StorageGlobal: result.value = l.value + r.value; return true;
        // Locals are addressed downward from BP.
        case StorageLocal: result.value = l.value - r.value; return true;
        default:
            result.storage = StorageStack;
            result.value = 0;
            return c.emitFormat(out, "POP R1\nADD R1,%1\nPUSH R1\n", r.value);
    }
}

bool Application::index(const ValueDescriptor& base, const ValueDescriptor& at) {
    const int32_t k = base.kind;
    if (!isIntegerKind(at.kind)) return fail();
    const bool text = k == KindStringVar || k == KindMemoryVar;
    const bool pointer = k >= KindIntPtrVar && k <= KindStructPtrVar;
    const bool address = k >= KindIntAddress && k <= KindStructAddress;
    if (!text && !pointer && !address) return fail();
    // The index was evaluated after the base, so it must leave the stack first; only then is the
    // base address on top for the POP instructions below.
    if (!load(at, 2)) return false;
    const int32_t off = base.value;
    const bool local = base.storage == StorageLocal;
    const bool global = base.storage == StorageGlobal;
    if (text) {
        result = onStack(k == KindStringVar ? KindStringElement : KindMemoryElement);
        // An element needs two cells on the stack, the index below and the address of the text or
        // block on top. All three forms below leave them in this order, and assign pops them in
        // the reverse one, so a change to either must be made in both.
        result.indexOnStack = true;
        if (local) return c.emitFormat(out, "PUSH R2\nMOV R2,BP\nSUB R2,%1\nPUSH R2\n", off);
        if (global) return c.emitFormat(out, "PUSH R2\nMOV R2,%1\nPUSH R2\n", off);
        return emit("MOV R1,R2\nPOP R2\nPUSH R1\nPUSH R2\n");
    }
    if (k == KindStructPtrVar || k == KindStructAddress) {
        if (base.structIndex < 0 || base.structIndex >= c.structs.count) return fail();
        const int32_t size = c.structs.item<StructRecord>(base.structIndex)->size;
        // Turns an element number into cells: with a struct of 6 cells, index 2 becomes 12. The
        // struct index is checked against the table first because the size is read from there.
        // Other pointees are indexed by single cells.
        if (!c.emitFormat(out, "MUL R2,%1\n", size)) return false;
        result = onStack(KindStructVar, base.structIndex);
    } else {
        result = onStack(pointer ? k - 9 : k - 14);
    }
    // A pointer variable has to be read to get the base address, hence LOCAL[...] or GLOBAL[...]
    // in these lines. An address kind is the base itself, so its offset is added directly, and a
    // local one amounts to BP - offset + index.
    if (pointer) {
        if (local) return c.emitFormat(out, "ADD R2,LOCAL[%1]\nPUSH R2\n", off);
        if (global) return c.emitFormat(out, "ADD R2,GLOBAL[%1]\nPUSH R2\n", off);
        return emit("POP R3\nADD R2,GLOBAL[R3]\nPUSH R2\n");
    }
    if (local) return c.emitFormat(out, "SUB R2,%1\nADD R2,BP\nPUSH R2\n", off);
    if (global) return c.emitFormat(out, "ADD R2,%1\nPUSH R2\n", off);
    return emit("POP R3\nADD R2,R3\nPUSH R2\n");
}

// The right kind selects the case and the left kind is checked within it; a pair not listed leaves
// kind at -1 and is refused. The result has a value kind, so a = b = 3 can use it as the next
// right side, but it cannot be assigned to.
bool Application::assign(const ValueDescriptor& l, const ValueDescriptor& r) {
    const int32_t lk = l.kind;
    const int32_t rk = r.kind;
    int32_t kind = -1;
    const char* conversion = nullptr;
    switch (rk) {
        case KindIntVar:
        case KindIntValue:
            if (lk == KindIntVar || lk == KindStringElement || lk == KindMemoryElement) {
                kind = KindIntValue;
            }
            if (lk == KindFloatVar) {
                kind = KindFloatValue;
                conversion = "FLT R2\n";
            }
            break;
        case KindFloatVar:
        case KindFloatValue:
            if (lk == KindIntVar) {
                kind = KindIntValue;
                conversion = "INT R2\n";
            }
            if (lk == KindFloatVar) kind = KindFloatValue;
            break;
        case KindStringElement:
        case KindMemoryElement:
            if (lk == KindIntVar || lk == KindStringElement || lk == KindMemoryElement) {
                kind = KindIntValue;
            }
            break;
        case KindStringVar:
        case KindStringValue:
            if (lk == KindStringVar) kind = KindStringValue;
            break;
        case KindMemoryVar:
        case KindMemoryValue:
            if (lk == KindMemoryVar) kind = KindMemoryValue;
            break;
        case KindStructVar:
            if (lk == KindStructVar && l.structIndex == r.structIndex && l.structIndex >= 0 &&
                l.structIndex < c.structs.count) {
                const int32_t size = c.structs.item<StructRecord>(l.structIndex)->size;
                result = onStack(KindStructVar, l.structIndex);
                // The copy needs both struct addresses in registers and the size in cells. R1, the
                // destination address, is pushed afterwards, which fits a struct variable on the
                // stack and lets a chained assignment copy from it.
                return load(r, 2) && load(l, 1) &&
                       c.emitFormat(out, "DATACPY R1,R2,%1\nPUSH R1\n", size);
            }
            break;
        default:
            // A pointer variable takes either another of the same kind or the matching address,
            // whose kind is 5 higher. Both give an address kind as the result, since what was
            // stored is an address.
            if (rk >= KindIntPtrVar && rk <= KindStructPtrVar && lk == rk) kind = rk + 5;
            if (rk >= KindIntAddress && rk <= KindStructAddress && lk == rk - 5) kind = rk;
            break;
    }
    if (kind < 0) return fail();
    result = onStack(kind, kind == KindStructAddress ? r.structIndex : -1);
    // The right side has to leave the stack before the target's address, and index if there is
    // one, can be popped. The conversion works on R2 before the store, so an integer variable
    // never receives a float's bits.
    if (!load(r, 2) || (conversion && !emit(conversion))) return false;
    if (lk == KindStringElement || lk == KindMemoryElement) {
        if (l.storage != StorageStack) return fail();
        return emit(lk == KindStringElement
                        ? "POP R1\nPOP R3\nSTRSET GLOBAL[R1],R3,R2\nPUSH GLOBAL[R1]\n"
                        : "POP R1\nPOP R3\nMEMSET GLOBAL[R1],R3,R2\nPUSH GLOBAL[R1]\n");
    }
    if (!isVariableKind(lk)) return fail();
    if (l.storage == StorageLocal) {
        // The variable is pushed again after the store, so the expression's value is what was
        // stored, already converted to the variable's type.
        return c.emitFormat(out, "MOV LOCAL[%1],R2\nPUSH LOCAL[%1]\n", l.value);
    }
    if (l.storage == StorageGlobal) {
        return c.emitFormat(out, "MOV GLOBAL[%1],R2\nPUSH GLOBAL[%1]\n", l.value);
    }
    return emit("POP R1\nMOV GLOBAL[R1],R2\nPUSH GLOBAL[R1]\n");
}

}  // namespace

// Applies the topmost operator. It is removed before anything is checked, and its operands before
// the work starts, so a failure leaves both stacks shortened and no result pushed; the caller
// cannot retry from the same state.
bool ScriptCompiler::applyOperator(Vector& operators, Vector& values, DynString& output) {
    if (operators.count == 0) return false;
    const OperatorEntry op = *operators.item<OperatorEntry>(--operators.count);
    Application a{*this, output, op.code, ValueDescriptor{}};
    const bool one = isUnary(op.code);
    if (!messageOf(op.code) || values.count < (one ? 1 : 2)) {
        return messageOf(op.code) ? a.fail() : false;
    }
    const ValueDescriptor right = *values.item<ValueDescriptor>(values.count - 1);
    // The right operand was pushed last and is on top, with the left one below it. A unary
    // operator has a single operand, and both names then refer to it.
    const ValueDescriptor left = one ? right : *values.item<ValueDescriptor>(values.count - 2);
    values.count -= one ? 1 : 2;
    bool ok;
    switch (op.code) {
        case OpAdd:
        case OpSubtract:
        case OpMultiply:
        case OpDivide:
        case OpModulo: ok = a.arithmetic(left, right); break;
        case OpBitAnd:
        case OpBitOr:
        case OpXor:
        case OpShiftLeft:
        case OpShiftRight: ok = a.bitwise(left, right); break;
        case OpGreater:
        case OpGreaterEqual:
        case OpLess:
        case OpLessEqual:
        case OpNotEqual:
        case OpEqual:
        case OpLogicalAnd:
        case OpLogicalOr: ok = a.comparison(left, right); break;
        case OpMember:
        case OpArrow: ok = a.member(left, right); break;
        case OpIndex: ok = a.index(left, right); break;
        case OpAssign: ok = a.assign(left, right); break;
        default: ok = a.unary(right); break;
    }
    return ok && (values.push(&a.result) || noMemory());
}

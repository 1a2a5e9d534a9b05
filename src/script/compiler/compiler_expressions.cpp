// The expression evaluator: an operator-precedence pass over the token list with a value stack
// of descriptors and an operator stack, the resolution of operands, the loads of operands into
// registers and the compilation of calls.

#include "runtime/byte_utils.h"
#include "runtime/conversion.h"
#include "script/compiler/compiler_expression_tokens.h"
#include "script/compiler/script_compiler.h"

namespace {

const ExprToken& tokenAt(const Vector& tokens, int32_t i) { return *tokens.item<ExprToken>(i); }

int32_t floatBits(float f) {
    int32_t bits;
    memoryMove(&bits, &f, 4);
    return bits;
}

float bitsFloat(int32_t bits) {
    float f;
    memoryMove(&f, &bits, 4);
    return f;
}

// Decimal digits, wrapping at 32 bits.
int32_t decimalValue(const char* w) {
    uint32_t v = 0;
    for (const char* p = w; *p >= '0' && *p <= '9'; ++p) v = v * 10u + static_cast<uint32_t>(*p - '0');
    return static_cast<int32_t>(v);
}

// "0X" digits, four bits each; the characters between "9" and "A" count as 0.
int32_t hexValue(const char* w) {
    uint32_t v = 0;
    for (const char* p = w + 2; *p; ++p) {
        uint32_t digit = 0;
        if (*p >= '0' && *p <= '9') digit = static_cast<uint32_t>(*p - '0');
        if (*p >= 'A' && *p <= 'F') digit = static_cast<uint32_t>(*p - 'A' + 10);
        v = (v << 4) | digit;
    }
    return static_cast<int32_t>(v);
}

bool pushValue(ScriptCompiler& c, Vector& values, const ValueDescriptor& v) {
    return values.push(&v) || c.noMemory();
}

// The kind a parameter of the declared type accepts, checked against the argument's kind.
bool argumentFits(int32_t kind, int32_t structIndex, const ParameterRecord& parameter) {
    const int32_t t = parameter.type;
    if (isStringKind(kind)) return t == TypeString;
    if (isMemoryKind(kind)) return t == TypeMemory;
    if (isNumericKind(kind)) return t == TypeInt || t == TypeFloat;
    switch (kind) {
        case KindIntPtrVar:
        case KindIntAddress: return t == TypeIntArray || t == TypeIntPtr;
        case KindFloatPtrVar:
        case KindFloatAddress: return t == TypeFloatArray || t == TypeFloatPtr;
        case KindStringPtrVar:
        case KindStringAddress: return t == TypeStringArray || t == TypeStringPtr;
        case KindMemoryPtrVar:
        case KindMemoryAddress: return t == TypeMemoryArray || t == TypeMemoryPtr;
        case KindStructPtrVar:
        case KindStructAddress: return t == TypeStructPtr && parameter.structIndex == structIndex;
        default: return false;
    }
}

}  // namespace

bool ScriptCompiler::emit(DynString& output, const char* text) {
    // An empty text (the code of an empty expression) adds nothing, even to a string that has
    // no buffer yet.
    if (!text || text[0] == 0) return true;
    return output.append(text) || noMemory();
}

bool ScriptCompiler::reserveText(DynString& text, int32_t capacity) {
    if (text.buffer && text.capacity >= capacity) return true;
    char* block = static_cast<char*>(pool->allocate(static_cast<uint32_t>(capacity)));
    if (!block) return false;
    const int32_t length = text.buffer ? text.length : 0;
    if (length > 0) memoryMove(block, text.buffer, length);
    block[length] = 0;
    text.free();
    text.buffer = block;
    text.length = length;
    text.capacity = capacity;
    text.pool = pool;
    return true;
}

bool ScriptCompiler::emitFormatArgs(DynString& output, const char* format,
                                    const FormatArg* args) {
    // An emitted line is short: it is formatted on the stack and appended once, without the
    // scratch block of appendFormat.
    // What it can need: the template's bytes, and for each placeholder its text or at most
    // 64 bytes of a number. The line is formatted straight behind the text, whose block
    // grows by doubling.
    int32_t bound = 0;
    for (const char* p = format; *p; ++p) {
        if (p[0] == '%' && p[1] >= '1' && p[1] <= '8') {
            const FormatArg& arg = args[p[1] - '1'];
            bound += arg.tag == FormatArg::Text ? (arg.value.s ? stringLength(arg.value.s) : 0) : 64;
        }
        ++bound;
    }
    if (output.pool != pool || bound > (1 << 20)) return output.appendFormatArgs(format, args);
    const int32_t length = output.buffer ? output.length : 0;
    const int64_t need = static_cast<int64_t>(length) + bound + 1;
    if (need >= INT32_MAX / 4) return output.appendFormatArgs(format, args);
    if (!output.buffer || output.capacity < need) {
        const int32_t doubled = output.capacity * 2;
        if (!reserveText(output, doubled > need ? doubled : static_cast<int32_t>(need > 64 ? need : 64))) {
            output.free();
            return false;
        }
    }
    const int32_t n = formatIntoArgs(output.buffer + length, bound + 1, format, args);
    output.length = length + n;
    output.buffer[output.length] = 0;
    return true;
}

bool ScriptCompiler::compileExpression(const char* text, DynString& output,
                                       ValueDescriptor& result) {
    result = ValueDescriptor{};
    if (!text || text[0] == 0) return true;
    if (!output.pool) output.pool = pool;
    if (!output.set("")) return noMemory();
    // The tokens' list is kept from one expression to the next (expressions do not nest).
    Vector& tokens = expressionTokens;
    bool ok = tokens.pool || tokens.init(pool, sizeof(ExprToken), 32) || noMemory();
    ok = ok && tokenizeExpression(text, tokens);
    // The comment line: ";" and the text with its line breaks as blanks.
    const int32_t n = stringLength(text);
    ok = ok && (reserveText(output, 2 * n + 256) || noMemory());
    if (ok) {
        char* w = output.buffer + output.length;
        *w++ = ';';
        for (int32_t i = 0; i < n; ++i) w[i] = text[i] == '\n' || text[i] == '\r' ? ' ' : text[i];
        w[n] = '\n';
        w[n + 1] = 0;
        output.length += n + 2;
    }
    int32_t index = 1;
    ok = ok && evaluate(tokens, index, ExprClose, output, result) && loadValue(result, 1, output);
    // A literal's text lives in the tokens, which go now.
    result.text = nullptr;
    clearTokens(tokens);
    return ok && !outOfMemory;
}

bool ScriptCompiler::evaluate(Vector& tokens, int32_t& index, int32_t endKind, DynString& output,
                              ValueDescriptor& result) {
    if (nesting >= kMaxNesting) return report("Expression nested too deeply.");
    const int32_t level = nesting++;
    Vector ownValues, ownOperators;
    const bool kept = level < kKeptLevels;
    Vector& values = kept ? levelValues[level] : ownValues;
    Vector& operators = kept ? levelOperators[level] : ownOperators;
    bool ok = ((values.pool || values.init(pool, sizeof(ValueDescriptor), 16)) &&
               (operators.pool || operators.init(pool, sizeof(OperatorEntry), 16))) ||
              noMemory();
    values.clear();
    operators.clear();
    int32_t pushedLast = 255;
    int32_t context = -1;  // struct of the operand just read, for "." and "->"
    while (ok) {
        if (index >= tokens.count) {
            ok = false;
            break;
        }
        const ExprToken& token = tokenAt(tokens, index++);
        const int32_t kind = token.kind;
        if (kind == endKind) {
            while (ok && operators.count > 0) ok = applyOperator(operators, values, output);
            if (ok) {
                result = values.count > 0 ? *values.item<ValueDescriptor>(values.count - 1)
                                          : ValueDescriptor{};
            }
            break;
        }
        ValueDescriptor value;
        switch (kind) {
            case ExprOperand:
                ok = (resolveOperand(token, context, value) || reportAbout(token.text.text(),
                                                                           "Function error.")) &&
                     pushValue(*this, values, value);
                context = isStructValuedKind(value.kind) ? value.structIndex : -1;
                continue;
            case ExprFunction:
                ok = compileCall(tokens, index, output, value) && pushValue(*this, values, value);
                context = -1;
                continue;
            case ExprOpen:
                ok = evaluate(tokens, index, ExprClose, output, value) &&
                     pushValue(*this, values, value);
                context = isStructValuedKind(value.kind) ? value.structIndex : -1;
                continue;
            case ExprComma:
                while (ok && operators.count > 0) ok = applyOperator(operators, values, output);
                ok = ok && values.count == 1 &&
                     loadValue(*values.item<ValueDescriptor>(0), 1, output);
                values.clear();
                pushedLast = 255;
                context = -1;
                continue;
            case ExprClose:
            case ExprIndexClose:
                // A bracket that closes something this level did not open.
                ok = false;
                continue;
            default:
                break;
        }
        const int32_t code = operatorCodeOfKind(kind);
        if (code < 0) {
            ok = false;
            break;
        }
        if (kind == ExprDot || kind == ExprArrow) {
            if (context < 0) {
                ok = false;
                break;
            }
        } else if (kind != ExprIndexOpen) {
            // An indexed element of a struct array or struct pointer keeps the struct, so that
            // a "." or "->" after the "]" reaches the element's member.
            context = -1;
        }
        const int32_t p = token.precedence;
        if (p >= pushedLast) {
            while (ok && operators.count > 0 &&
                   operators.item<OperatorEntry>(operators.count - 1)->precedence <= p) {
                ok = applyOperator(operators, values, output);
            }
        }
        OperatorEntry entry{code, p};
        ok = ok && (operators.push(&entry) || noMemory());
        pushedLast = p;
        if (ok && kind == ExprIndexOpen) {
            ok = evaluate(tokens, index, ExprIndexClose, output, value) &&
                 pushValue(*this, values, value);
        }
    }
    if (kept) {
        values.clear();
        operators.clear();
    } else {
        if (values.pool) values.release();
        if (operators.pool) operators.release();
    }
    --nesting;
    return ok;
}

bool ScriptCompiler::resolveOperand(const ExprToken& token, int32_t context,
                                    ValueDescriptor& out) {
    out = ValueDescriptor{};
    const char* w = token.text.text();
    if (token.role == RoleVariable) {
        if (context >= 0) {
            const MemberRecord* m = findMember(context, w);
            if (!m) return false;
            out.kind = kindOfDeclType(m->type);
            out.storage = StorageLocal;
            out.value = m->offset;
            out.structIndex = m->structIndex;
            out.member = true;
            return out.kind >= 0;
        }
        int32_t storage = StorageGlobal;
        const SymbolRecord* s = findVariable(w, storage);
        if (!s) return false;
        out.kind = kindOfDeclType(s->type);
        out.storage = storage;
        out.value = s->offset;
        out.structIndex = s->structIndex;
        return out.kind >= 0;
    }
    out.storage = StorageGlobal;
    if (token.role == RoleNumber) {
        bool point = false;
        for (const char* p = w; *p; ++p) point = point || *p == '.';
        if (w[0] == '0' && w[1] == 'X') {
            out.kind = KindIntValue;
            out.value = hexValue(w);
        } else if (point) {
            out.kind = KindFloatValue;
            out.value = floatBits(textToFloat(w));
        } else {
            out.kind = KindIntValue;
            out.value = decimalValue(w);
        }
        return true;
    }
    switch (w[0]) {
        case '"':
            out.kind = KindStringValue;
            out.text = w;
            return true;
        case '@':
            out.kind = KindMemoryValue;
            out.text = w;
            return true;
        case '\'':
            if (token.text.length != 3) return false;
            out.kind = KindIntValue;
            out.value = static_cast<uint8_t>(w[1]);
            return true;
        default:
            return false;
    }
}

bool ScriptCompiler::compileCall(Vector& tokens, int32_t& index, DynString& output,
                                 ValueDescriptor& result) {
    const char* callee = tokenAt(tokens, index - 1).text.text();
    const FunctionRecord* found = findFunction(callee);
    // Every failure of a call is about the function it calls.
    hint(callee);
    if (!found) return report("Function name undefined.");
    // The record may move when the table grows; nothing adds functions while calls compile.
    const FunctionRecord& function = *found;
    if (index >= tokens.count || tokenAt(tokens, index).kind != ExprOpen) {
        return report("'(' expected but not found.");
    }
    // Split the arguments at the outermost commas up to the matching ")".
    int32_t starts[FunctionRecord::kMaxParameters];
    int32_t commas = 0;
    int32_t depth = 0;
    int32_t close = -1;
    const int32_t first = index + 1;
    starts[0] = first;
    for (int32_t j = first; close < 0; ++j) {
        if (j >= tokens.count) return report("Function parse error.");
        const int32_t k = tokenAt(tokens, j).kind;
        if (k == ExprClose && depth == 0) {
            close = j;
        } else if (k == ExprOpen || k == ExprIndexOpen) {
            ++depth;
        } else if (k == ExprClose || k == ExprIndexClose) {
            --depth;
        } else if (k == ExprComma && depth == 0) {
            // More commas than parameters can only fail the count check below.
            if (++commas < FunctionRecord::kMaxParameters) starts[commas] = j + 1;
        }
    }
    const int32_t count = close == first ? 0 : commas + 1;
    if (count != function.parameterCount) return report("Function parameter-count error.");
    for (int32_t a = count - 1; a >= 0; --a) {
        const bool last = a == count - 1;
        int32_t at = starts[a];
        ValueDescriptor argument;
        if (!evaluate(tokens, at, last ? ExprClose : ExprComma, output, argument)) {
            return report(last ? "Function left-bracket-end missing." : "Function comma missing.");
        }
        if (argument.kind == KindNothing || argument.kind == KindStructVar) {
            return report("unexpected error.");
        }
        const ParameterRecord& parameter = function.parameters[a];
        if (!argumentFits(argument.kind, argument.structIndex, parameter)) {
            return report("Parameter not matched.");
        }
        if (!loadValue(argument, 1, output)) return false;
        if (isFloatKind(argument.kind) && parameter.type == TypeInt && !emit(output, "INT R1\n")) {
            return false;
        }
        if (isIntegerKind(argument.kind) && parameter.type == TypeFloat &&
            !emit(output, "FLT R1\n")) {
            return false;
        }
        if (!emit(output, "PUSH R1\n")) return false;
    }
    bool ok = function.kind == FunctionHost ? emitFormat(output, "CALL $%1\n", function.name)
                                            : emitFormat(output, "CALL %1\n", function.name);
    if (ok && function.parameterCount > 0) {
        ok = emitFormat(output, "POPN %1\n", function.parameterCells);
    }
    ok = ok && emit(output, "PUSH R1\n");
    result = ValueDescriptor{};
    result.kind = kindOfReturnType(function.returnType);
    result.storage = StorageStack;
    result.structIndex = function.returnType == TypeStructPtr ? function.returnStruct : -1;
    index = close + 1;
    return ok && result.kind >= 0;
}

bool ScriptCompiler::loadValue(const ValueDescriptor& v, int32_t reg, DynString& output) {
    const char* r = reg == 2 ? "R2" : "R1";
    const bool local = v.storage == StorageLocal;
    const bool global = v.storage == StorageGlobal;
    switch (v.kind) {
        case KindNothing:
            return emitFormat(output, "MOV %1,0\n", r);
        case KindIntVar:
        case KindFloatVar:
        case KindStringVar:
        case KindMemoryVar:
        case KindIntPtrVar:
        case KindFloatPtrVar:
        case KindStringPtrVar:
        case KindMemoryPtrVar:
        case KindStructPtrVar:
            if (local) return emitFormat(output, "MOV %1,LOCAL[%2]\n", r, v.value);
            if (global) return emitFormat(output, "MOV %1,GLOBAL[%2]\n", r, v.value);
            return emitFormat(output, "POP %1\nMOV %1,GLOBAL[%1]\n", r);
        case KindStructVar:
        case KindIntAddress:
        case KindFloatAddress:
        case KindStringAddress:
        case KindMemoryAddress:
        case KindStructAddress:
            if (local) return emitFormat(output, "MOV %1,BP\nSUB %1,%2\n", r, v.value);
            if (global) return emitFormat(output, "MOV %1,%2\n", r, v.value);
            return emitFormat(output, "POP %1\n", r);
        case KindIntValue:
            if (local) return false;
            if (global) return emitFormat(output, "MOV %1,%2\n", r, v.value);
            return emitFormat(output, "POP %1\n", r);
        case KindFloatValue:
            if (local) return false;
            if (global) return emitFormat(output, "MOV %1,%2.7\n", r, bitsFloat(v.value));
            return emitFormat(output, "POP %1\n", r);
        case KindStringValue:
        case KindMemoryValue:
            if (local || (global && !v.text)) return false;
            if (global) return emitFormat(output, "MOV %1,%2\n", r, v.text);
            return emitFormat(output, "POP %1\n", r);
        case KindStringElement:
            if (v.storage != StorageStack) return false;
            return emitFormat(output, "POP R1\nPOP R3\nSTRCHR %1,GLOBAL[R1],R3\n", r);
        case KindMemoryElement:
            // MEMBYTE takes the index before the block.
            if (v.storage != StorageStack) return false;
            return emitFormat(output, "POP R1\nPOP R3\nMEMBYTE %1,R3,GLOBAL[R1]\n", r);
        default:
            return false;
    }
}

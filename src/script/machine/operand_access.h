#pragma once
// Operand access of the script machine: the register or cell an encoded operand (kind, value)
// names, and the value a source operand reads. The dispatch loop (instructions.cpp) calls these
// for every operand; they read in place and never copy a cell. A source that names no cell
// reads as integer 0; a destination that names none is null, which the loop turns into a
// runtime error. Kinds and their cells are listed in script/opcodes.h.

#include <cstdint>

#include "script/machine/bytecode_image.h"
#include "script/machine/opcodes.h"
#include "script/machine/virtual_machine.h"

// Integer 0: what a missing cell, a bad register number and an unknown kind read as.
extern const ValueCell operandZero;

// The image constants: a string (the empty string for an offset outside the table) and a
// memory value (empty memory for an offset that names no entry), as views in scratch.
const ValueCell* constantText(const VirtualMachine& vm, int32_t offset, ValueCell& scratch);
const ValueCell* constantBytes(const VirtualMachine& vm, int32_t offset, ValueCell& scratch);

inline int32_t operandValue(const uint8_t* pc, int32_t k) {
    return static_cast<int32_t>(readImageU32(pc + 4 * k));
}

inline ValueCell* operandCell(ValueCell* cells, int32_t n, int64_t index) {
    return static_cast<uint64_t>(index) < static_cast<uint64_t>(n) ? cells + index : nullptr;
}

inline bool operandInteger(const ValueCell* c, int32_t& out) {
    if (!c || c->type != CellInteger) return false;
    out = c->i;
    return true;
}

inline const ValueCell* operandRegister(ValueCell* regs, int32_t k) {
    return static_cast<uint32_t>(k) < vmRegisterCount ? regs + k : nullptr;
}

// The register or cell an operand names, or null when it names none (a missing cell, a bad
// register number, an inner register or cell that is no integer, or a kind that is no cell).
inline ValueCell* locateOperand(ValueCell* cells, int32_t n, ValueCell* regs, int32_t bp,
                                int32_t sp, uint8_t kind, int32_t v) {
    if (kind == KindRegister) {
        return static_cast<uint32_t>(v) < vmRegisterCount ? regs + v : nullptr;
    }
    int32_t inner = 0;
    switch (kind) {
        case KindLocal:
            return operandCell(cells, n, int64_t{bp} - v);
        case KindLocalRegister:
            if (!operandInteger(operandRegister(regs, v), inner)) return nullptr;
            return operandCell(cells, n, int64_t{bp} - inner);
        case KindLocalGlobal:
            if (!operandInteger(operandCell(cells, n, v), inner)) return nullptr;
            return operandCell(cells, n, int64_t{bp} - inner);
        case KindLocalLocal:
            if (!operandInteger(operandCell(cells, n, int64_t{bp} - v), inner)) return nullptr;
            return operandCell(cells, n, int64_t{bp} - inner);
        case KindGlobal:
            return operandCell(cells, n, v);
        case KindGlobalRegister:
            if (!operandInteger(operandRegister(regs, v), inner)) return nullptr;
            return operandCell(cells, n, inner);
        case KindGlobalGlobal:
            if (!operandInteger(operandCell(cells, n, v), inner)) return nullptr;
            return operandCell(cells, n, inner);
        case KindGlobalLocal:
            if (!operandInteger(operandCell(cells, n, int64_t{bp} - v), inner)) return nullptr;
            return operandCell(cells, n, inner);
        case KindGlobalStack:
            return operandCell(cells, n, int64_t{sp} + v);
        default:
            return nullptr;
    }
}

// The value a source operand reads; a missing cell reads as integer 0.
inline const ValueCell* readOperand(const VirtualMachine& vm, ValueCell* cells, int32_t n,
                                    ValueCell* regs, int32_t ip, int32_t sp, int32_t bp,
                                    uint8_t kind, int32_t v, ValueCell& scratch) {
    // Registers and immediates are the common operands; they are tested before the switch.
    if (kind == KindRegister) {
        return static_cast<uint32_t>(v) < vmRegisterCount ? regs + v : &operandZero;
    }
    if (kind <= KindFloat) {
        scratch.type = kind;
        scratch.i = v;
        return &scratch;
    }
    switch (kind) {
        case KindInteger:
        case KindHost:
            scratch.type = CellInteger;
            scratch.i = v;
            return &scratch;
        case KindFloat:
            scratch.type = CellFloat;
            scratch.i = v;
            return &scratch;
        case KindRegister:
            return static_cast<uint32_t>(v) < vmRegisterCount ? regs + v : &operandZero;
        case KindString:
            return constantText(vm, v, scratch);
        case KindMemory:
            return constantBytes(vm, v, scratch);
        case KindBp:
        case KindSp:
        case KindIp:
            scratch.type = CellInteger;
            scratch.i = kind == KindBp ? bp : kind == KindSp ? sp : ip;
            return &scratch;
        default: {
            const ValueCell* c = locateOperand(cells, n, regs, bp, sp, kind, v);
            return c ? c : &operandZero;
        }
    }
}

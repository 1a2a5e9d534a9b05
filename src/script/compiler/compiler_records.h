#pragma once
// The records of the QuarnScript compiler: declared types and their sizes, the symbol, struct,
// member and function records of the compiler's tables, and the value descriptors with which
// the expression evaluator describes operands and results. Used by every compiler_* file.

#include <cstdint>

#include "runtime/dyn_string.h"
#include "runtime/vector.h"

// Declared type of a variable, member, parameter or return value.
enum DeclType : int32_t {
    TypeInt = 0,
    TypeString = 1,
    TypeFloat = 2,
    TypeMemory = 3,
    TypeVoid = 4,
    TypeStruct = 5,
    TypeIntArray = 6,
    TypeStringArray = 7,
    TypeFloatArray = 8,
    TypeMemoryArray = 9,
    TypeStructArray = 10,
    TypeIntPtr = 11,
    TypeStringPtr = 12,
    TypeFloatPtr = 13,
    TypeMemoryPtr = 14,
    TypeStructPtr = 15,
};

// A global, local, parameter or the hidden frame entry. Kept by value in the tables; the
// table owns the two strings.
struct SymbolRecord {
    DynString name;  // upper-cased identifier, empty for the hidden frame entry
    int32_t type = TypeInt;
    int32_t depth = 0;         // open blocks when declared
    int32_t structIndex = -1;  // struct table index for TypeStruct, TypeStructArray, TypeStructPtr
    int32_t offset = 0;        // globals: first slot; locals and parameters: frame offset
    int32_t size = 0;          // cells
    int32_t hidden = 0;        // 1 for parameters and the hidden frame entry
    int32_t hasInitialiser = 0;
    DynString initialiser;  // the initialiser's text without spacers
    int32_t declaredAt = -1;  // globals: the compiler's text position of the declaration
};

struct MemberRecord {
    int32_t offset = 0;  // cells from the start of the struct
    DynString name;
    int32_t type = TypeInt;
    int32_t structIndex = -1;  // for struct-typed members, else -1
    int32_t count = 0;         // element count of arrays
};

struct StructRecord {
    DynString name;
    Vector members;  // MemberRecord by value
    int32_t size = 0;
};

enum FunctionKind : int32_t { FunctionHost = 0, FunctionExport = 1, FunctionPlain = 2 };

// What a call needs of a parameter: the fields of its SymbolRecord slot without the two
// strings, whose name lives in the locals table. A function record is copied and kept by value
// for every declared function, so the slots stay small (the build's pool is 512 KiB).
struct ParameterRecord {
    int32_t type = TypeInt;
    int32_t structIndex = -1;
    int32_t offset = 0;
    int32_t size = 0;
};

struct FunctionRecord {
    static constexpr int32_t kNameSize = 48;  // at most 47 characters and the terminator
    static constexpr int32_t kMaxParameters = 16;

    int32_t kind = FunctionPlain;
    char name[kNameSize] = {};
    // Type, struct, offset and size of each parameter; their names live in the locals table.
    ParameterRecord parameters[kMaxParameters];
    int32_t parameterCount = 0;
    int32_t parameterCells = 0;
    int32_t returnType = TypeInt;
    int32_t returnStruct = -1;
};

// What an operand or an intermediate result of an expression is.
enum ValueKind : int32_t {
    KindNothing = 0,
    KindIntVar = 1,
    KindFloatVar = 2,
    KindStringVar = 3,
    KindMemoryVar = 4,
    KindStructVar = 5,
    KindIntValue = 6,
    KindFloatValue = 7,
    KindStringValue = 8,
    KindMemoryValue = 9,
    KindIntPtrVar = 10,
    KindFloatPtrVar = 11,
    KindStringPtrVar = 12,
    KindMemoryPtrVar = 13,
    KindStructPtrVar = 14,
    KindIntAddress = 15,
    KindFloatAddress = 16,
    KindStringAddress = 17,
    KindMemoryAddress = 18,
    KindStructAddress = 19,
    KindStringElement = 20,
    KindMemoryElement = 21,
};

// Where an operand is: a frame offset, a global slot (or the constant itself for value
// kinds), or on the machine stack (a variable's cell address, or the value itself).
enum StorageClass : int32_t { StorageLocal = 0, StorageGlobal = 1, StorageStack = 2 };

struct ValueDescriptor {
    int32_t kind = KindNothing;
    int32_t storage = StorageGlobal;
    int32_t structIndex = -1;  // struct of struct-valued kinds
    int32_t value = 0;         // slot, frame offset, integer, float bits or member offset
    const char* text = nullptr;  // literal text with its marks, valid while the tokens live
    bool indexOnStack = false;   // elements: the index lies below the container's address
    bool member = false;         // a struct member resolved in a struct context
};

inline bool isNumericKind(int32_t k) {
    return k == KindIntVar || k == KindFloatVar || k == KindIntValue || k == KindFloatValue ||
           k == KindStringElement || k == KindMemoryElement;
}
inline bool isIntegerKind(int32_t k) {
    return k == KindIntVar || k == KindIntValue || k == KindStringElement ||
           k == KindMemoryElement;
}
inline bool isFloatKind(int32_t k) { return k == KindFloatVar || k == KindFloatValue; }
inline bool isStringKind(int32_t k) { return k == KindStringVar || k == KindStringValue; }
inline bool isMemoryKind(int32_t k) { return k == KindMemoryVar || k == KindMemoryValue; }
inline bool isStructValuedKind(int32_t k) {
    return k == KindStructVar || k == KindStructPtrVar || k == KindStructAddress;
}
inline bool isConstant(const ValueDescriptor& d) {
    return (d.kind == KindIntValue || d.kind == KindFloatValue) && d.storage == StorageGlobal;
}

// The value kind of a declared variable, member or parameter; -1 for Void.
int32_t kindOfDeclType(int32_t type);
// The value kind of a function's result; -1 for return types outside the mapping.
int32_t kindOfReturnType(int32_t type);

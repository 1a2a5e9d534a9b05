// The cold part of operand access: views of the image's string and memory constants.

#include "script/machine/operand_access.h"

// Resolves string and memory constants into views held by the caller's scratch cell, so a result
// lasts only until scratch is reused. Reads that find no cell share this one constant instead.
const ValueCell operandZero;

const ValueCell* constantText(const VirtualMachine& vm, int32_t offset, ValueCell& scratch) {
    const char* text = imageStringAt(vm.strings, static_cast<uint32_t>(vm.stringSize), offset);
    scratch.viewText(text ? text : "");
    return &scratch;
}

const ValueCell* constantBytes(const VirtualMachine& vm, int32_t offset, ValueCell& scratch) {
    const uint8_t* bytes = nullptr;
    uint32_t count = 0;
    if (!imageMemoryAt(vm.memoryTable, static_cast<uint32_t>(vm.memoryTableSize), offset, &bytes,
                       &count)) {
        // A failed lookup reads as empty memory, whatever it left in the outputs.
        bytes = nullptr;
        count = 0;
    }
    scratch.viewBytes(bytes, static_cast<int32_t>(count));
    return &scratch;
}

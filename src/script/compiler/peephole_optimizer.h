#pragma once
// The peephole optimiser of the build pipeline: textual rewrite rules with numbered wildcards,
// applied by a general pattern-replace over the whole assembly text, in sweeps until a sweep
// changes nothing. The rules remove the redundant register traffic of the compiler's
// stack-based code shape.

#include <cstdint>

#include "runtime/dyn_string.h"
#include "runtime/vector.h"
#include "script/assembler/instruction_list.h"

struct PeepholeRule {
    const char* pattern;
    const char* replacement;
};

// The ten rules in the order in which every sweep applies them.
extern const PeepholeRule PeepholePatterns[10];

// One left-to-right wildcard replace pass. "%" followed by one or two digits names capture slot
// 0 to 15; a wildcard captures up to the pattern character that follows it; a slot bound twice
// in one match must capture the same text, except slot 0, which is a free wildcard.
// A match is tried only where the pattern's text before its first wildcard occurs, and the
// captures are ranges of the text, so a pass copies nothing but its output.
struct PatternReplace {
    int32_t slotStart[16];   // capture slot k is text[slotStart[k], slotStart[k] + slotLength[k])
    int32_t slotLength[16];  // (empty until bound; a slot keeps its last capture within a run)
    bool bound[16];
    bool failed = false;  // the pool ran out; the text is left as it was
    // When set: one int32_t per line of the text, which every replacement keeps in step (the
    // lines a replacement writes take the tag of the line where its match began). The line
    // table follows its source lines through the optimiser with it.
    Vector* lineTags = nullptr;

    // Returns 1 when at least one occurrence was replaced, else 0.
    int32_t run(DynString& text, const char* pattern, const char* replacement);
};

// Applies the rules in sweeps until one changes nothing. False when the pool ran out.
bool optimizeAssembly(DynString& text);
// The same, keeping lineTags (one int32_t per line of text) in step with the text.
bool optimizeAssembly(DynString& text, Vector* lineTags);

// The same rules over the records of an InstructionList, giving exactly the lines the text
// rewrite gives. The patterns are translated once into records (mnemonic, operands, each a
// literal text or a capture slot after a literal prefix). A text match need not start at a
// line start, and a capture runs to its stop character; the records give the same result
// while every rule's opening word followed by a blank (such as "PUSH ") occurs only at line
// starts, no capture that stops at ',' would meet a comma inside a string, and a line that
// ends in a rule's whole first line (a jump to _F_RET before RET) is matched as the text
// would. When one of these does not hold the function returns false, and the caller
// optimises the text instead (the list is then left in an unspecified state).
bool optimizeInstructions(InstructionList& list);

// The debugger's session: attaching to the contestant's machine, the watch that decides where
// the program stops, the runtime error report, the host call log, the command loop and the
// commands that move the battle on.

#include "battle/debug_session.h"

#include "battle/contestant.h"
#include "runtime/byte_utils.h"
#include "runtime/conversion.h"

// Debugs one contestant's program by hooking its machine and stepping the battle from commands
// read line by line. start installs the hooks, run then alternates between commandLoop, which
// reads until a command resumes, and advanceBattle, which moves the battle on, and release takes
// the hooks off again. During a battle step the machine calls watch, which may open a nested
// commandLoop, so the battle stands still mid-step until that inner loop returns. resume leaves
// its orders in mode, stepLine and stepFrame, and watch reads them at the next instructions. The
// quitting flag is the common way out: the watch and the loops test it and unwind.
const DebugCommandHelp debugCommands[debugCommandCount] = {
    {"break FILE:LINE", "stop where a statement of that line begins"},
    {"break FUNCTION", "stop at the first statement of that function"},
    {"delete [N]", "remove breakpoint N, or every breakpoint"},
    {"run", "start the battle, or go on from here, to the next stop"},
    {"continue", "go on to the next breakpoint (the same as run)"},
    {"step", "go on to the next source line, into called functions"},
    {"next", "go on to the next source line of this function, over calls"},
    {"finish", "go on until this function returns to its caller"},
    {"stepi", "run one machine instruction"},
    {"print EXPR", "show a variable, an element a[I], a field s.field or a target *p"},
    {"info locals", "show the parameters and locals of the stopped function"},
    {"info globals", "show every global variable"},
    {"info breakpoints", "list the breakpoints"},
    {"backtrace", "show the calls that led here, innermost first"},
    {"list", "show the source around the stop (again: the lines after)"},
    {"until MS", "run the battle until its played time reaches MS milliseconds"},
    {"where", "show the battle's time, both units' tiles and the painted counts"},
    {"hosts", "show the last host functions the program called and their answers"},
    {"help", "list the commands"},
    {"quit", "end the session"},
    {"(empty line)", "repeat the last command"},
    {"(end of input)", "end the session as quit does"},
};

// The user value of one wrapped host function.
struct DebugHostWrap {
    // Receives the record of each call through recordHost, so the session has to outlive the
    // hooks.
    DebugSession* session;
    // The position in machine->hosts, and equally in wraps, which is how showHosts finds the name
    // again.
    int32_t index;
    // The machine's own function and user value, kept here so that wrappedHost can call through
    // and release can put them back.
    HostFunction function;
    void* user;
    // Stays 0 when the line table declares no matching host; such a call is logged without
    // arguments.
    int32_t parameters;
    const char* name;  // as the compile header spells it
};

namespace {

// runtimeError compares whole strings with this text to tell the closing line of an error report
// from the message that precedes it.
constexpr const char* kRuntimeErrorLine = "Virtual Machine runtime error";

// Passes on the answer of watch: true lets the program go on, false is given once the session is
// quitting.
bool watchInstruction(VirtualMachine&, int32_t ip, void* user) {
    return static_cast<DebugSession*>(user)->watch(ip);
}

// The report callback has no user parameter, so the session travels in machine.reportUser, which
// start sets.
void reportError(VirtualMachine& machine, const char* text) {
    static_cast<DebugSession*>(machine.reportUser)->runtimeError(text);
}

// Stands in for every host function of the machine. The order matters: arguments are copied first,
// then the real function runs, then recordHost reads the answer from R1.
int32_t wrappedHost(VirtualMachine& machine, void* user) {
    DebugHostWrap& wrap = *static_cast<DebugHostWrap*>(user);
    ValueCell arguments[debugMaxArguments];
    const int32_t count =
        wrap.parameters < debugMaxArguments ? wrap.parameters : debugMaxArguments;
    // Arguments are read before the call: a host may change the caller's cells.
    for (int32_t k = 0; k < count; ++k) {
        // The index runs backwards so that the log reads left to right: with three parameters, k =
        // 0, 1, 2 reads argument(2), argument(1), argument(0).
        const ValueCell* cell = machine.argument(count - 1 - k);
        arguments[k].type = cell ? cell->type : CellInteger;
        // Bits are kept for cell types up to CellFloat; other types, and a null cell, are recorded
        // as 0, so the log holds nothing that could go stale when it is shown later.
        arguments[k].i = cell && cell->type <= CellFloat ? cell->i : 0;
    }
    // The cost is handed back unchanged, so that the machine gets the same cost as from a direct
    // call.
    const int32_t cost = wrap.function ? wrap.function(machine, wrap.user) : 0;
    wrap.session->recordHost(wrap.index, count, arguments);
    return cost;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Works in place: blanks at the end are overwritten with zeros and the result points into the
// caller's buffer, past the leading blanks. A line of blanks gives an empty string, which
// commandLoop takes as a repeat.
char* trim(char* text) {
    while (isBlank(*text)) ++text;
    int32_t n = stringLength(text);
    while (n > 0 && isBlank(text[n - 1])) text[--n] = 0;
    return text;
}

// Cuts the first word off text: returns it, text then points past it and its blanks.
char* firstWord(char*& text) {
    // Cuts in place, so the buffer no longer holds the whole line afterwards: "info  locals"
    // returns "info" and leaves text at "locals".
    char* word = text;
    while (*text && !isBlank(*text)) ++text;
    // The step past the cut is taken only if a blank was there; at the end of the line text stays
    // on the terminator and the rest is an empty string.
    if (*text) *text++ = 0;
    while (isBlank(*text)) ++text;
    return word;
}

// Accepts decimal digits alone: an empty string, a sign or a blank inside gives false. After false
// the value may hold a partial number, so callers must not use it.
bool wholeNumber(const char* text, int64_t& value) {
    if (!*text) return false;
    value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        // Further digits are checked but no longer added once the value has reached 100000000000,
        // so it stays below 1000000000000 and cannot overflow. Callers compare it with their own,
        // much lower limits before narrowing it to 32 bits.
        if (value < 100000000000ll) value = value * 10 + (*p - '0');
    }
    return true;
}

}  // namespace

void DebugSession::say(const char* text) {
    // Without a write function the answers are dropped and the session works on.
    if (io.write) io.write(io.user, text);
}


// Takes over the machine's watch, report and host table. Memory is taken before the hooks that
// need it are set, and a false return can leave breakMap allocated, which release gives back.
bool DebugSession::start() {
    contestant = battle ? battle->contestant(side) : nullptr;
    machine = contestant ? &contestant->machine : nullptr;
    sayFormat("debugging %1 as side %2\n", programName, side);
    // A side without a contestant is no failure: the battle can still be run and looked at, while
    // commands that need the program answer with an error.
    if (!machine) return true;
    if (machine->codeSize > 0) {
        breakMap = static_cast<uint8_t*>(pool->allocate(static_cast<uint32_t>(machine->codeSize)));
        if (!breakMap) return false;
        // The watch reads this map from the first instruction on, before any breakpoint is set, so
        // every byte has to start as 0.
        for (int32_t a = 0; a < machine->codeSize; ++a) breakMap[a] = 0;
    }
    if (machine->hostCount > 0) {
        wraps = static_cast<DebugHostWrap*>(
            pool->allocate(static_cast<uint32_t>(sizeof(DebugHostWrap) * machine->hostCount)));
        if (!wraps) return false;
        for (int32_t k = 0; k < machine->hostCount; ++k) {
            HostCall& host = machine->hosts[k];
            int32_t parameters = 0;
            // The name for a host that the line table does not declare: its own, without the
            // leading dollar sign.
            const char* name = host.name[0] == '$' ? host.name + 1 : host.name;
            for (int32_t h = 0; table && h < table->hosts.count; ++h) {
                const LineHost* declared = table->hosts.item<LineHost>(h);
                // One byte more than a declared name needs, for the dollar sign put in front.
                char wanted[kLineNameSize + 1];
                formatInto(wanted, static_cast<int32_t>(sizeof(wanted)), "$%1",
                           static_cast<const char*>(declared->name));
                // The machine's host names are matched as a dollar sign and the name in capitals:
                // a host declared as getTime is looked for as $GETTIME. The log then shows the
                // declared spelling.
                for (char* p = wanted; *p; ++p) *p = *p >= 'a' && *p <= 'z' ? *p - 32 : *p;
                if (!stringEqual(wanted, host.name)) continue;
                parameters = declared->parameters;
                name = declared->name;
            }
            // The original function and user value must be saved here before the next two lines
            // overwrite them.
            wraps[k] = DebugHostWrap{this, k, host.function, host.user, parameters, name};
            host.function = wrappedHost;
            // The machine now points into wraps, so that block must neither move nor be freed
            // until release has restored the table.
            host.user = &wraps[k];
        }
    }
    machine->breakpoints.enabled = true;
    machine->breakpoints.watch = watchInstruction;
    machine->breakpoints.watchUser = this;
    machine->report = reportError;
    machine->reportUser = this;
    return true;
}

// Undoes start and also copes with a start that failed halfway, since each block is tested before
// use. With the pointers cleared at the end, a second call finds nothing to do.
void DebugSession::release() {
    if (machine) {
        machine->breakpoints.watch = nullptr;
        machine->breakpoints.enabled = false;
        machine->report = nullptr;
        for (int32_t k = 0; wraps && k < machine->hostCount; ++k) {
            // Restoring comes before the free below, because until then the machine's host table
            // refers to the wraps block.
            machine->hosts[k].function = wraps[k].function;
            machine->hosts[k].user = wraps[k].user;
        }
    }
    if (pool && breakMap) pool->free(breakMap);
    if (pool && wraps) pool->free(wraps);
    breakMap = nullptr;
    wraps = nullptr;
    machine = nullptr;
}

// Called by wrappedHost after the real function has returned. The log is a ring: with 16 slots,
// call number 16 (counted from 0) overwrites slot 0. argumentCount must not exceed
// debugMaxArguments, which wrappedHost ensures.
void DebugSession::recordHost(int32_t host, int32_t argumentCount, const ValueCell* arguments) {
    DebugHostCall& call = hostLog[hostLogCount % debugHostLogSize];
    ++hostLogCount;
    call.time = battle->timePlayed();
    call.host = host;
    call.argumentCount = argumentCount;
    for (int32_t k = 0; k < argumentCount; ++k) {
        call.argumentTypes[k] = arguments[k].type;
        call.argumentBits[k] = arguments[k].i;
    }
    // R1 carries the host's answer at this moment; reading it any later could give a value the
    // program has since replaced.
    const ValueCell& r1 = machine->caller().registers[1];
    call.resultType = r1.type;
    call.resultBits = r1.type <= CellFloat ? r1.i : 0;
}

// Decides for each watched instruction whether the program stops before it runs. Continue and
// until look at the breakpoint map alone; the step modes compare the current frame and line with
// those saved by resume. The commandLoop call blocks here until a command resumes or quits.
bool DebugSession::watch(int32_t ip) {
    if (quitting) return false;
    const bool skip = skipIp >= 0;
    const bool skipHere = skip && skipIp == ip;
    // Cleared at the first watched instruction whether or not the address matched, so that a loop
    // coming back to that address stops at its breakpoint again.
    skipIp = -1;
    if (mode == DebugContinue || mode == DebugUntil) {
        // skipHere keeps a breakpoint from firing at the place where an until stop has just been
        // reported; otherwise the next run would stop again without having moved.
        if (!breakMap || ip < 0 || ip >= machine->codeSize || !breakMap[ip] || skipHere) {
            return true;
        }
        reportStop("stopped", nullptr);
        commandLoop();
        return !quitting;
    }
    // A step given after an until stop must first leave the instruction that was already shown,
    // even for stepi.
    if (skipHere) return true;
    bool stop = false;
    if (mode == DebugStepInstruction) {
        stop = true;
    } else {
        DebugFrame frame;
        frames(&frame, 1);
        if (mode == DebugFinish) {
            // Return cells of deeper frames have lower numbers, so a higher one than at the start
            // means that the function has returned. Calls it makes on the way have lower ones and
            // do not stop it, and neither does recursion.
            stop = frame.retCell > stepFrame;
        } else {
            const int32_t index = table ? table->lineIndexAt(ip) : -1;
            const LineEntry* entry = index >= 0 ? table->line(index) : nullptr;
            // Stepping by line stops only at the exact first address of a statement, not at the
            // instructions in its middle.
            const bool lineStart = entry && entry->statement && entry->address == ip;
            if (lineStart) {
                // With stepLine at -1 there is no line to compare with, so any statement counts as
                // another line. A step given before the program has ever stopped therefore halts
                // at the first statement it meets.
                const LineEntry* from = stepLine >= 0 ? table->line(stepLine) : nullptr;
                const bool otherLine =
                    !from || from->line != entry->line || from->source != entry->source;
                // The frame counts as well as the line: a recursive call that begins on the same
                // source line is still a new place for step.
                const bool otherFrame = frame.retCell != stepFrame;
                if (mode == DebugStep) stop = otherLine || otherFrame;
                // next ignores statements in deeper frames. If stepFrame is 500, a called function
                // at 490 is passed over, while the caller at 510 stops it once the function has
                // returned.
                if (mode == DebugNext) stop = frame.retCell >= stepFrame && (otherLine || otherFrame);
            }
        }
        // A breakpoint on the way stops a step as well.
        if (!stop && breakMap && ip >= 0 && ip < machine->codeSize && breakMap[ip]) stop = true;
    }
    if (!stop) return true;
    // The step is done; without this reset its mode would stay in force until another command
    // replaced it.
    mode = DebugContinue;
    reportStop("stopped", nullptr);
    commandLoop();
    return !quitting;
}

// An error arrives in separate reports: the message is stored first, and the fixed closing line
// then triggers the stop, so that one stop shows the actual cause.
void DebugSession::runtimeError(const char* text) {
    if (!stringEqual(text, kRuntimeErrorLine)) {
        errorMessage[0] = 0;
        formatInto(errorMessage, static_cast<int32_t>(sizeof(errorMessage)), "%1", text);
        return;
    }
    if (quitting) return;
    // If no message came before the closing line, the closing line itself is shown as the detail.
    if (errorMessage[0] == 0) formatInto(errorMessage, 160, "%1", kRuntimeErrorLine);
    // Never cleared again: resume refuses the stepping commands from here on, while run and until
    // still move the battle.
    halted = true;
    mode = DebugContinue;
    reportStop("halted", errorMessage);
    commandLoop();
}

// Marks the program as stopped and prints its place, then the source line when the line table
// knows one. The detail, if given, follows the time.
void DebugSession::reportStop(const char* verb, const char* detail) {
    stopped = true;
    DebugFrame frame;
    frames(&frame, 1);
    char place[200];
    placeText(frame.ip, place, static_cast<int32_t>(sizeof(place)));
    if (detail) {
        sayFormat("%1 at %2 time %3: %4\n", verb, static_cast<const char*>(place),
                  battle->timePlayed(), detail);
    } else {
        sayFormat("%1 at %2 time %3\n", verb, static_cast<const char*>(place),
                  battle->timePlayed());
    }
    const LineEntry* entry = table ? table->lineAt(frame.ip) : nullptr;
    if (entry && entry->line > 0) {
        char text[debugLineSize];
        if (sourceLine(entry->source, entry->line, text, debugLineSize)) {
            sayFormat("%1 | %2\n", entry->line, static_cast<const char*>(text));
        }
        listSource = entry->source;
        listLine = entry->line - 5 > 1 ? entry->line - 5 : 1;
    }
}

// Sets over, which makes resume refuse all further running and keeps advanceBattle from reporting
// the end twice.
void DebugSession::reportOver() {
    over = true;
    stopped = false;
    sayFormat("battle over: result %1 painted %2 %3 time %4\n", battle->result, battle->painted1,
              battle->painted2, battle->timePlayed());
}

// The outer loop between battle steps. A battle that has already finished is reported at once, and
// commands can still inspect it until quit.
void DebugSession::run() {
    if (!battle) return;
    if (battle->finished) reportOver();
    for (;;) {
        commandLoop();
        if (quitting) break;
        advanceBattle();
        if (quitting) break;
    }
}

void DebugSession::advanceBattle() {
    while (running && !quitting && !battle->finished) {
        battle->advance(battleStep);
        // The watch or the error report may have met quit inside that step, so this is tested
        // before anything else is done or printed.
        if (quitting) return;
        if (battle->finished) break;
        // The limit is checked after whole steps, so the time may pass it by part of a step. The
        // session then ends without a stop report.
        if (battle->timePlayed() >= timeLimit) {
            quitting = true;
            return;
        }
        // An until stop falls between battle steps: with steps of 20 ms, a target of 50 is met at
        // 60. If a breakpoint stopped the program on the way and another command was given, mode
        // has changed and the target no longer counts.
        if (mode == DebugUntil && battle->timePlayed() >= untilTime) {
            mode = DebugContinue;
            running = false;
            DebugFrame frame;
            frames(&frame, 1);
            // The program stands before this instruction without having run it, so watch is told
            // to let it pass once.
            skipIp = frame.ip;
            reportStop("stopped", nullptr);
            return;
        }
    }
    if (battle->finished && !over) reportOver();
    running = false;
}

// Reads commands until one resumes the program or ends the session. It is entered from run between
// steps and from watch and runtimeError inside a step; returning is what lets the battle go on.
void DebugSession::commandLoop() {
    char line[debugLineSize];
    for (;;) {
        if (quitting) return;
        // The end of input, or no reader at all, counts as quit; otherwise the loop would spin
        // without a way to end.
        if (!io.readLine || !io.readLine(io.user, "(qdb) ", line, debugLineSize)) {
            quitting = true;
            return;
        }
        line[debugLineSize - 1] = 0;
        char* text = trim(line);
        if (*text == 0) {
            if (lastCommand[0] == 0) continue;
            // The repeat works on a copy, because command cuts its text apart with zeros and
            // lastCommand has to stay whole for the next empty line.
            formatInto(line, debugLineSize, "%1", static_cast<const char*>(lastCommand));
            text = line;
        } else {
            // Saved before command runs, for the same reason. Unknown or failing commands are
            // saved too and get repeated.
            formatInto(lastCommand, debugLineSize, "%1", static_cast<const char*>(text));
        }
        if (command(text)) return;
    }
}

// Checks that the new mode makes sense now, then notes where it starts. On false nothing about the
// run has changed and commandLoop asks for another command.
bool DebugSession::resume(int32_t newMode) {
    if (over) {
        say("error: the battle is over\n");
        return false;
    }
    // These modes need a program that executes instructions; continue and until also work without
    // one, since the battle itself can move.
    const bool frameKind = newMode == DebugStep || newMode == DebugNext ||
                           newMode == DebugFinish || newMode == DebugStepInstruction;
    if (halted && frameKind) {
        say("error: the program has halted\n");
        return false;
    }
    if (!machine && frameKind) {
        say("error: the program is not running\n");
        return false;
    }
    DebugFrame frame{};
    if (machine) frames(&frame, 1);
    if (newMode == DebugFinish) {
        if (!stopped) {
            say("error: the program is not stopped\n");
            return false;
        }
        DebugFrame all[2];
        // A capacity of two is enough to learn whether a caller exists; finish from the outermost
        // frame would have no higher return cell to wait for.
        if (frames(all, 2) < 2) {
            say("error: the outermost function has no caller to return to\n");
            return false;
        }
    }
    // The starting line is kept only when the program really stands at a reported place; otherwise
    // -1 lets the next statement count as new.
    stepLine = stopped && table ? table->lineIndexAt(frame.ip) : -1;
    stepFrame = frame.retCell;
    mode = newMode;
    stopped = false;
    // Inside a world step the program goes on from the watch; between steps the battle does.
    running = true;
    return true;
}

// Cuts the text in place and returns true when commandLoop must return, which is the case after a
// successful resume and after quit. Errors and commands that only show something return false.
bool DebugSession::command(char* text) {
    char* rest = text;
    const char* word = firstWord(rest);
    if (stringEqual(word, "run") || stringEqual(word, "r") || stringEqual(word, "continue") ||
        stringEqual(word, "c")) {
        return resume(DebugContinue);
    }
    if (stringEqual(word, "step") || stringEqual(word, "s")) return resume(DebugStep);
    if (stringEqual(word, "next") || stringEqual(word, "n")) return resume(DebugNext);
    if (stringEqual(word, "finish")) return resume(DebugFinish);
    if (stringEqual(word, "stepi") || stringEqual(word, "si")) return resume(DebugStepInstruction);
    if (stringEqual(word, "until") || stringEqual(word, "u")) {
        int64_t time = 0;
        if (!wholeNumber(rest, time)) {
            say("error: until needs a time in milliseconds\n");
            return false;
        }
        // A target that is already reached is refused, because advanceBattle tests it after a step
        // and would move the battle past it.
        if (time <= battle->timePlayed()) {
            sayFormat("error: the battle's time is already %1\n", battle->timePlayed());
            return false;
        }
        // Limited to the battle's length before the 64-bit number is narrowed, so a huge input
        // cannot wrap round.
        untilTime = time > battleDuration ? battleDuration : static_cast<int32_t>(time);
        return resume(DebugUntil);
    }
    if (stringEqual(word, "break") || stringEqual(word, "b")) {
        setBreakpoint(rest);
    } else if (stringEqual(word, "delete") || stringEqual(word, "d")) {
        deleteBreakpoint(rest);
    } else if (stringEqual(word, "print") || stringEqual(word, "p")) {
        printExpression(rest);
    } else if (stringEqual(word, "info")) {
        const char* what = firstWord(rest);
        if (stringEqual(what, "locals")) {
            printVariables(false);
        } else if (stringEqual(what, "globals")) {
            printVariables(true);
        } else if (stringEqual(what, "breakpoints") || stringEqual(what, "break")) {
            bool any = false;
            for (int32_t n = 0; n < breakpointCount; ++n) {
                const DebugBreakpoint& b = breakpoints[n];
                // Deleted entries keep their slot and are skipped, so the numbers of the others do
                // not shift.
                if (b.address < 0) continue;
                any = true;
                sayFormat("breakpoint %1 at %2:%3\n", n + 1, sourceName(b.source), b.line);
            }
            if (!any) say("no breakpoints\n");
        } else {
            say("error: info locals, info globals or info breakpoints\n");
        }
    } else if (stringEqual(word, "backtrace") || stringEqual(word, "bt")) {
        showBacktrace();
    } else if (stringEqual(word, "list") || stringEqual(word, "l")) {
        listLines(rest);
    } else if (stringEqual(word, "where")) {
        showWhere();
    } else if (stringEqual(word, "hosts")) {
        showHosts();
    } else if (stringEqual(word, "help") || stringEqual(word, "h")) {
        for (const DebugCommandHelp& c : debugCommands) {
            char usage[24];
            int32_t n = 0;
            // Pads or cuts the usage to a column of 18 characters: "stepi" gets 13 blanks, and the
            // help texts line up.
            for (; c.usage[n] && n < 18; ++n) usage[n] = c.usage[n];
            for (; n < 18; ++n) usage[n] = ' ';
            usage[n] = 0;
            sayFormat("%1 %2\n", static_cast<const char*>(usage), c.help);
        }
    } else if (stringEqual(word, "quit") || stringEqual(word, "q")) {
        quitting = true;
        return true;
    } else {
        sayFormat("error: unknown command \"%1\" (help lists the commands)\n", word);
    }
    return false;
}

// Turns FILE:LINE or a function name into a code address, then records it in the list and in
// breakMap. Nothing is changed until every check has passed. The same place may be set twice and
// then has two numbers.
void DebugSession::setBreakpoint(const char* where) {
    if (!table || !machine) {
        say("error: the program has no code to stop in\n");
        return;
    }
    if (breakpointCount >= vmBreakpointCount) {
        sayFormat("error: at most %1 breakpoints\n", vmBreakpointCount);
        return;
    }
    int32_t address = -1;
    int32_t source = LineSourceProgram;
    int32_t line = 0;
    const char* colon = nullptr;
    for (const char* p = where; *p; ++p) {
        // The last colon counts, so a file name may itself contain colons.
        if (*p == ':') colon = p;
    }
    if (*where == 0) {
        say("error: break needs FILE:LINE or a function\n");
        return;
    }
    if (colon) {
        char file[256];
        const int32_t n = static_cast<int32_t>(colon - where);
        formatInto(file, static_cast<int32_t>(sizeof(file)), "%1", where);
        // The whole argument was copied above; this cuts it at the colon, or at the buffer's last
        // byte when the name is longer.
        file[n < 255 ? n : 255] = 0;
        int64_t number = 0;
        if (!wholeNumber(colon + 1, number) || number <= 0 || number > 1000000) {
            sayFormat("error: no line \"%1\"\n", colon + 1);
            return;
        }
        // The program's file by the name it was given, its last part, or its source name.
        const char* base = programFile;
        for (const char* p = programFile; *p; ++p) {
            if (*p == '/') base = p + 1;
        }
        if (stringEqual(file, programFile) || stringEqual(file, base) ||
            stringEqual(file, "main")) {
            source = LineSourceProgram;
        } else if (stringEqual(file, "stdlib.h")) {
            source = LineSourceHeader;
        } else {
            sayFormat("error: no source \"%1\"\n", static_cast<const char*>(file));
            return;
        }
        line = static_cast<int32_t>(number);
        address = table->lineBreakAddress(source, line);
        if (address < 0) {
            sayFormat("error: no code at or after %1:%2\n", sourceName(source),
                      static_cast<int32_t>(number));
            return;
        }
    } else {
        const int32_t f = table->findFunction(where);
        if (f < 0) {
            sayFormat("error: no function \"%1\"\n", where);
            return;
        }
        address = table->functionBreakAddress(f);
        const LineEntry* entry = table->lineAt(address);
        source = entry ? entry->source : LineSourceNone;
        line = entry ? entry->line : 0;
    }
    // Guards the write into breakMap below, which has exactly codeSize bytes.
    if (address < 0 || address >= machine->codeSize) {
        say("error: no code there\n");
        return;
    }
    breakpoints[breakpointCount] = DebugBreakpoint{address, source, line};
    // The list serves numbers and messages while the watch reads this map alone, so the two must
    // be changed together.
    breakMap[address] = 1;
    ++breakpointCount;
    sayFormat("breakpoint %1 at %2:%3\n", breakpointCount, sourceName(source), line);
}

// Marks entries with address -1 instead of moving the others up, so each number keeps its meaning.
// An entry that is already deleted is reported as unknown.
void DebugSession::deleteBreakpoint(const char* which) {
    int64_t number = 0;
    if (*which == 0) {
        for (int32_t n = 0; n < breakpointCount; ++n) breakpoints[n].address = -1;
    } else if (!wholeNumber(which, number) || number < 1 || number > breakpointCount ||
               breakpoints[number - 1].address < 0) {
        sayFormat("error: no breakpoint \"%1\"\n", which);
        return;
    } else {
        breakpoints[number - 1].address = -1;
    }
    if (!breakMap) return;
    // The map is rebuilt from the list because two breakpoints may share an address: clearing just
    // the byte of the deleted one would silence the other.
    for (int32_t a = 0; a < machine->codeSize; ++a) breakMap[a] = 0;
    for (int32_t n = 0; n < breakpointCount; ++n) {
        if (breakpoints[n].address >= 0) breakMap[breakpoints[n].address] = 1;
    }
}

// Shows up to ten lines and leaves listLine after the last one, so that a repeated list goes on
// from there. With an argument it starts five lines above: list 20 shows 15 to 24.
void DebugSession::listLines(const char* argument) {
    if (*argument) {
        int64_t number = 0;
        if (!wholeNumber(argument, number) || number < 1 || number > 1000000) {
            say("error: list takes a line number\n");
            return;
        }
        listSource = LineSourceProgram;
        listLine = static_cast<int32_t>(number) - 5 > 1 ? static_cast<int32_t>(number) - 5 : 1;
    }
    if (listSource < 0) {
        listSource = LineSourceProgram;
        listLine = 1;
        const int32_t f = table ? table->findFunction("main") : -1;
        if (f >= 0 && table->function(f)->line > 6) listLine = table->function(f)->line - 5;
    }
    char text[debugLineSize];
    int32_t shown = 0;
    for (; shown < 10 && sourceLine(listSource, listLine, text, debugLineSize); ++shown) {
        sayFormat("%1 | %2\n", listLine, static_cast<const char*>(text));
        ++listLine;
    }
    if (shown == 0) say("error: no more lines\n");
}

void DebugSession::showWhere() {
    // Turns a pixel position into a tile index, held between 0 and battleTiles - 1 so that a unit
    // at or past the edge still gets a valid tile.
    auto tile = [](float pixel) {
        const int32_t t = static_cast<int32_t>(pixel / battleTileSize);
        return t < 0 ? 0 : t >= battleTiles ? battleTiles - 1 : t;
    };
    sayFormat("where time %1 u1 %2 %3 u2 %4 %5 painted %6 %7\n", battle->timePlayed(),
              tile(battle->unitX(1)), tile(battle->unitY(1)), tile(battle->unitX(2)),
              tile(battle->unitY(2)), battle->painted1, battle->painted2);
}

void DebugSession::showHosts() {
    if (hostLogCount == 0) {
        say("no host calls yet\n");
        return;
    }
    // Once the ring has wrapped, the oldest calls are gone: after 20 calls with 16 slots the loop
    // runs from 4 to 19, oldest first.
    const int32_t first = hostLogCount > debugHostLogSize ? hostLogCount - debugHostLogSize : 0;
    for (int32_t n = first; n < hostLogCount; ++n) {
        const DebugHostCall& call = hostLog[n % debugHostLogSize];
        DynString text;
        text.pool = pool;
        bool ok = text.format("host time %1 %2(", call.time, wraps[call.host].name);
        for (int32_t k = 0; ok && k < call.argumentCount; ++k) {
            ValueCell cell;
            cell.type = call.argumentTypes[k] <= CellFloat ? call.argumentTypes[k] : CellInteger;
            cell.i = call.argumentBits[k];
            ok = (k == 0 || text.append(", ")) && debugValueText(text, cell);
        }
        ValueCell result;
        result.type = call.resultType <= CellFloat ? call.resultType : CellInteger;
        result.i = call.resultBits;
        ok = ok && text.append(") -> ") && debugValueText(text, result) && text.append("\n");
        // A line is shown whole or not at all: if the text could not grow, ok is false and this
        // call is left out.
        if (ok) say(text.text());
        // Each pass gives its text back to the session's pool, also when building it failed.
        text.free();
    }
}

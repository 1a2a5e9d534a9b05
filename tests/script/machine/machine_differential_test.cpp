// The decoded dispatch loop against the byte-reading reference loop (reference_interpreter.h):
// random programs, mixed from the compiler's idioms and from every family of instructions with
// operands of every kind, jumps into the middle of instructions included, are loaded twice and
// driven by the same random runs under small budgets, ticks, breakpoints, resumes and thread
// starts. After every step both machines must hold the same registers, cells, pointers, flags,
// signals, diagnostics and pool counters, and the step must have given the same result.

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "reference_interpreter.h"
#include "vm_test_support.h"

namespace {

class ProgramMaker {
public:
    explicit ProgramMaker(uint32_t seed) : random(seed) {}

    std::string program() {
        labels = 2 + pick(8);
        // One program in four has a lone thread (whose ticks have a way of their own).
        std::string text = ".GLOBAL 16\n.STACK 24\n.THREAD " + std::string(chance(25) ? "1" : "2") +
                           "\nEXPORT FUNCTION MAIN:\n";
        // Some programs hold no string until a line makes one, so that the loop runs a while
        // on the way it takes while no cell can hold a block.
        text += "PUSH BP\nMOV BP,SP\nSUB SP,5\nMOV R5,1.5\n";
        text += chance(30) ? "MOV R7,0\n" : "MOV R7,\"s\"\n";
        text += body(12 + pick(40));
        text += "MOV SP,BP\nPOP BP\nRET\n";
        text += "EXPORT FUNCTION B:\nPUSH BP\nMOV BP,SP\nSUB SP,5\nMOV R5,0.5\nMOV R7,\"t\"\n";
        text += body(4 + pick(16));
        text += "MOV SP,BP\nPOP BP\nRET\n";
        // Labels not placed in a body are put at the end, so that every jump assembles.
        text += unplacedLabels();
        text += "RET\n";
        // F has labels of its own and calls nothing, so that a loop around a call holds.
        prefix = "F";
        labels = 1 + pick(3);
        for (bool& p : placed) p = false;
        inFunction = true;
        text += "F:\nPUSH BP\nMOV BP,SP\nSUB SP,2\n" + body(pick(10)) + unplacedLabels();
        text += "MOV SP,BP\nPOP BP\nRET\n";
        return text;
    }

private:
    std::mt19937 random;
    int32_t labels = 0;
    bool placed[16] = {};
    bool inFunction = false;
    std::string prefix = "L";

    std::string unplacedLabels() {
        std::string text;
        for (int32_t k = 0; k < labels; ++k) {
            if (!placed[k]) text += prefix + std::to_string(k) + ":\nNOP\n";
        }
        return text;
    }

    int32_t pick(int32_t n) { return static_cast<int32_t>(random() % static_cast<uint32_t>(n)); }
    bool chance(int32_t percent) { return pick(100) < percent; }

    std::string reg() { return "R" + std::to_string(chance(3) ? 8 + pick(3) : pick(8)); }
    std::string number() {
        static const char* const numbers[] = {
            "0",    "1",   "2",     "-1",   "7",  "1000",  "-7", "3",          "2.5",
            "-0.0", "0.5", "65536", "-3.5", "31", "50000", "4",  "2147483647", "-2147483648"};
        return numbers[pick(sizeof numbers / sizeof numbers[0])];
    }
    std::string local() { return "LOCAL[" + std::to_string(pick(9) - 3) + "]"; }
    std::string global() { return "GLOBAL[" + std::to_string(pick(chance(5) ? 40 : 16)) + "]"; }
    std::string cell() {
        switch (pick(9)) {
            case 0:
                return "GLOBAL[" + reg() + "]";
            case 1:
                return "LOCAL[" + reg() + "]";
            case 2:
                return "GLOBAL[SP+" + std::to_string(pick(4)) + "]";
            case 3:
                return "GLOBAL[LOCAL[" + std::to_string(pick(4)) + "]]";
            case 4:
                return "LOCAL[GLOBAL[" + std::to_string(pick(4)) + "]]";
            case 5:
            case 6:
                return local();
            default:
                return global();
        }
    }
    std::string place() {
        switch (pick(10)) {
            case 0:
            case 1:
                return cell();
            default:
                return reg();
        }
    }
    std::string source() {
        switch (pick(12)) {
            case 0:
                return "\"ab\"";
            case 1:
                return cell();
            case 2:
            case 3:
            case 4:
                return number();
            case 5:
                return chance(50) ? "SP" : "BP";
            default:
                return reg();
        }
    }
    int32_t loneJumps = 0;  // the lone JMPs case 39 places, each under a label of its own
    int32_t loops = 0;      // the loops cases 40 and 41 write, each with labels of its own
    std::string label() { return prefix + std::to_string(pick(labels)); }
    // A jump target: mostly labels, sometimes any offset, inside an instruction too.
    std::string target() { return chance(15) ? std::to_string(pick(300)) : label(); }

    std::string line() {
        static const char* const arithmetic[] = {"ADD", "SUB", "MUL", "DIV", "MOD",  "AND",
                                                 "SHL", "SHR", "OR",  "XOR", "ANDL", "ORL"};
        static const char* const tests[] = {"LGZ", "LGGZ", "LGGEZ", "LGLZ", "LGLEZ",
                                            "INT", "FLT",  "NEG",   "NOT",  "INV"};
        static const char* const jumps[] = {"JE", "JNE", "JL", "JLE", "JG", "JGE"};
        const std::string n = std::to_string(pick(5) - 1);
        const std::string r = reg();
        switch (pick(38)) {
            case 0:
            case 1:
            case 2:
                return "MOV " + place() + "," + source();
            case 3:
                return "MOV " + r + "," + (chance(50) ? local() : global());
            case 4:
                return "MOV " + (chance(50) ? local() : global()) + "," + r;
            case 5:
            case 6:
            case 7:
                return std::string(arithmetic[pick(12)]) + " " + place() + "," +
                       (chance(60) ? r : number());
            case 8:
                return std::string(tests[pick(10)]) + " " + place();
            case 9:
            case 10:
                return std::string(jumps[pick(6)]) + " " + r + "," +
                       (chance(50) ? number() : reg()) + "," + target();
            case 11:
                return "JMP " + target();
            case 12:
                return inFunction ? "NOP" : "CALL F";
            case 13: {
                static const char* const hosts[] = {"$SUM",  "$COST",  "$SLEEP",
                                                    "$STOP", "$START", "$NONE"};
                return std::string("PUSH 2\nPUSH 3\nCALL ") + hosts[pick(6)] + "\nPOPN 2";
            }
            case 14:
                return "PUSH " + source();
            case 15:
                return "POP " + (chance(80) ? r : chance(50) ? "BP" : cell());
            case 16:
                return "POPN " + n;
            case 17:
                return chance(50) ? "MOV BP,SP" : "MOV SP,BP";
            case 18:
                return std::string(chance(50) ? "SUB" : "ADD") + " SP," + n;
            case 19:
                return "STRCAT " + r + ",\"xy\"";
            case 20:
                return "STRLEN " + r + "," + reg();
            case 21:
                return "WAIT " + std::to_string(pick(3));
            case 22:
                return "SIGNAL " + std::to_string(pick(3)) + "," + std::to_string(pick(2));
            case 23:
                return chance(50) ? "BPX" : "NOP";
            case 24:
                return inFunction ? "NOP" : "RET";
            case 25:
                return "LGE " + r + "," + source() + "," + source();
            // The compiler's idioms, which the loop runs fused.
            case 26:
            case 27:
                return "MOV R2," + number() + "\nMOV R1," + local() + "\nSUB R1,R2\n" +
                       tests[pick(5)] + " R1\nJE R1,0," + label();
            case 28:
                return "ADD " + local() + ",1\nMOV R1," + local();
            case 29: {
                const std::string at = local();
                return "MOV " + at + ",R1\nMOV R1," + at;
            }
            case 30:
                return "POPN 1\n" + std::string(chance(50) ? "PUSH R1" : "MOV R2,R1");
            case 31:
                return "MOV R2," + std::string(chance(50) ? "LOCAL[1]" : number()) + "\nMOV R1," +
                       (chance(50) ? local() : "R2") + "\n" + arithmetic[pick(6)] + " R1,R2";
            case 32:
                return "MOV GLOBAL[R1],R2\nMOV R1,GLOBAL[R" + std::to_string(pick(3)) + "]";
            case 33:
                // The same with a register that may hold a string (R7) or a test of one.
                return "MOV " + reg() + "," + number() + "\n" + (chance(50) ? "LGE " : "LGNE ") +
                       reg() + "," + reg() + "," + reg() + "\nJE " + reg() + ",0," + label();
            default:
                return chance(30) ? "MOV IP," + target() : "ADD " + r + ",1";
        }
    }

    // Lines that keep a program running: integers in R0 ... R4, the locals and the globals,
    // numbers of either type in R5 and R6, a string in R7.
    std::string intReg() { return "R" + std::to_string(pick(5)); }
    std::string numberReg() { return "R" + std::to_string(pick(7)); }
    std::string intSource() {
        switch (pick(6)) {
            case 0:
                return "LOCAL[" + std::to_string(1 + pick(4)) + "]";
            case 1:
                return "GLOBAL[" + std::to_string(pick(16)) + "]";
            case 2:
            case 3:
                return std::to_string(pick(2000) - 1000);
            default:
                return intReg();
        }
    }
    // Sometimes the cell a value passed through below SP, read back into R3.
    std::string deadCell() { return chance(50) ? "\nSUB SP,1\nPOP R3" : ""; }
    std::string intLocal() { return "LOCAL[" + std::to_string(1 + pick(4)) + "]"; }
    std::string indexValue() {
        return chance(10) ? std::to_string(54 + pick(4)) : std::to_string(pick(18));
    }
    std::string safeLine() {
        static const char* const intOps[] = {"ADD", "SUB", "MUL", "AND",  "SHL",
                                             "SHR", "OR",  "XOR", "ANDL", "ORL"};
        static const char* const numberOps[] = {"ADD", "SUB", "MUL", "DIV"};
        static const char* const tests[] = {"LGZ", "LGGZ", "LGGEZ", "LGLZ", "LGLEZ", "NEG"};
        static const char* const jumps[] = {"JE", "JNE", "JL", "JLE", "JG", "JGE"};
        const std::string r = intReg();
        switch (pick(43)) {
            case 0:
            case 1:
                return std::string(intOps[pick(10)]) + " " + r + "," + intSource();
            case 2:
                return std::string(intOps[pick(3)]) + " LOCAL[" + std::to_string(1 + pick(4)) +
                       "]," + (chance(50) ? intReg() : std::to_string(pick(9)));
            case 3:
                return std::string(pick(2) ? "DIV " : "MOD ") + r + "," +
                       std::to_string(pick(2) ? 1 + pick(9) : -1 - pick(3));
            case 4:
                return std::string(numberOps[pick(4)]) + " R" + std::to_string(5 + pick(2)) + "," +
                       (chance(50) ? numberReg() : number());
            case 5:
            case 6:
                return "MOV " + r + "," + intSource();
            case 7:
                return "MOV " +
                       (chance(50) ? "LOCAL[" + std::to_string(1 + pick(4)) + "]"
                                   : "GLOBAL[" + std::to_string(pick(16)) + "]") +
                       "," + r;
            case 8:
                return std::string(tests[pick(6)]) + " " + numberReg();
            case 9:
                return std::string(pick(2) ? "INT R" : "FLT R") + std::to_string(5 + pick(2));
            case 10:
            case 11:
                return std::string(jumps[pick(6)]) + " " + numberReg() + "," +
                       (chance(50) ? numberReg() : number()) + "," + label();
            case 12:
                return "PUSH " + (chance(50) ? numberReg() : number()) + "\nPOP " + r;
            case 13:
                if (inFunction) return "NOP";
                return chance(50) ? "PUSH " + intReg() + "\nCALL F\nPOPN 1" : "CALL F";
            case 14: {
                static const char* const hosts[] = {"$SUM", "$COST", "$SLEEP", "$STOP", "$START"};
                return "PUSH " + intReg() + "\nPUSH 3\nCALL " + hosts[pick(5)] + "\nPOPN 2";
            }
            case 15:
                return "STRCAT R7," + std::string(chance(50) ? "\"xy\"" : "R7") + "\nSTRLEN R6,R7";
            case 16:
                return chance(50)
                           ? "WAIT " + std::to_string(pick(2))
                           : "SIGNAL " + std::to_string(pick(2)) + "," + std::to_string(pick(2));
            case 17:
                return "AND R1,15\nMOV GLOBAL[R1],R2\nMOV R1,GLOBAL[R" + std::to_string(pick(3)) +
                       "]";
            case 18:
            case 19:
                return "MOV R2," +
                       (chance(30) ? "LOCAL[" + std::to_string(1 + pick(4)) + "]"
                                   : std::to_string(pick(100))) +
                       "\nMOV R1,LOCAL[" + std::to_string(1 + pick(4)) + "]\nSUB R1,R2\n" +
                       tests[pick(5)] + " R1\nJE R1,0," + label();
            case 20: {
                const std::string at = "LOCAL[" + std::to_string(1 + pick(4)) + "]";
                return chance(50) ? "ADD " + at + ",1\nMOV R1," + at
                                  : "MOV " + at + ",R1\nMOV R1," + at;
            }
            case 21:
                if (chance(50)) {
                    return "PUSH R2\nMOV R2," +
                           (chance(50) ? std::to_string(pick(9))
                                       : "LOCAL[" + std::to_string(pick(5)) + "]") +
                           "\nPOP R1";
                }
                return "PUSH R1\nPOPN 1\n" +
                       std::string(chance(50) ? "PUSH R1\nPOP R3" : "MOV R2,R1");
            case 22:
                return "MOV R2," + intSource() + "\nMOV R1," + intSource() + "\n" +
                       (chance(20) ? "MOD" : intOps[pick(10)]) + " R1,R2";
            case 23: {
                static const char* const ops[] = {"ADD", "SUB", "MUL", "MOD"};
                const std::string op = ops[pick(4)];
                if (chance(50)) {
                    return "MOV R2," + std::to_string(pick(9) - 1) + "\n" + op + " R" +
                           std::to_string(pick(2) ? 1 : 3) + ",R2";
                }
                return "PUSH R1\nMOV R1," + intSource() + "\nMOV R2,R1\nPOP R1\n" + op + " R1,R2";
            }
            case 24: {
                // a[i] = v; LOCAL[7] is the cell the index passes through in MAIN and B.
                const std::string index = chance(50) ? std::to_string(pick(18))
                                                     : "LOCAL[" + std::to_string(1 + pick(4)) + "]";
                const std::string value = chance(50) ? std::to_string(pick(9))
                                          : chance(50)
                                              ? "LOCAL[7]"
                                              : "LOCAL[" + std::to_string(1 + pick(4)) + "]";
                // Sometimes the indexed cell holds a string first.
                const bool poisoned = chance(15) && index[0] != 'L';
                return (poisoned ? "MOV GLOBAL[" + index + "],R7\n" : std::string()) + "MOV R2," +
                       index + "\nPUSH R2\nMOV R2," + value +
                       "\nPOP R1\nMOV GLOBAL[R1],R2\nMOV R1,GLOBAL[R1]";
            }
            case 25:
                // == and != of numbers of either type, and the jump on the outcome.
                return std::string(chance(50) ? "LGE " : "LGNE ") + r + "," + numberReg() + "," +
                       numberReg() + (chance(70) ? "\nJE " + r + ",0," + label() : "");
            case 26:
                switch (pick(4)) {
                    case 0:
                        return "MOV LOCAL[" + std::to_string(1 + pick(4)) + "],LOCAL[" +
                               std::to_string(1 + pick(4)) + "]";
                    case 1: {
                        // An argument pushed for a call, from any local (the cell just below
                        // SP included).
                        const std::string k = std::to_string(pick(3));
                        return "MOV R" + k + ",LOCAL[" + std::to_string(pick(8)) + "]\nPUSH R" + k +
                               "\nPOP R" + k;
                    }
                    case 2:
                        return std::string(chance(50) ? "ANDL " : "ORL ") + r + "," + numberReg();
                    default:
                        return "NEG " + numberReg();
                }
            case 27: {
                // x == number as the compiler writes it: the number into a register, the test
                // (which may read that register twice, or not at all), the jump on the outcome.
                const bool floats = chance(30);
                const std::string m =
                    floats ? "R" + std::to_string(5 + pick(2)) : (chance(70) ? "R2" : intReg());
                const std::string k = chance(70) ? "R1" : r;
                const std::string left = chance(60) ? k : numberReg();
                const std::string right = chance(80) ? m : numberReg();
                return "MOV " + m + "," + (floats ? number() : std::to_string(pick(5) - 1)) + "\n" +
                       (chance(50) ? "LGE " : "LGNE ") + k + "," + left + "," + right + "\nJE " +
                       k + ",0," + label();
            }
            case 28: {
                // x = a op b: two loads, the operation, the store and its reload (the store
                // may name a loaded local, a float or a string cell sends it to single steps).
                static const char* const ops[] = {"ADD", "SUB", "MUL", "MOD"};
                const std::string first = chance(40)   ? std::to_string(pick(9) - 1)
                                          : chance(50) ? intLocal()
                                                       : "R1";
                const std::string at =
                    chance(90) ? intLocal() : "LOCAL[" + std::to_string(pick(8)) + "]";
                const std::string before = chance(15) ? "MOV " + at + ",R7\n" : "";
                return before + "MOV R2," + first + "\nMOV R1," + intLocal() + "\n" + ops[pick(4)] +
                       " R1,R2\nMOV " + at + ",R1\nMOV R1," + at;
            }
            case 29: {
                // A for loop's step and condition; a float step or bound goes the single way.
                static const char* const tests[] = {"LGZ", "LGGZ", "LGGEZ", "LGLZ", "LGLEZ"};
                const std::string at = intLocal();
                const std::string step = chance(90) ? std::to_string(pick(3)) : "0.5";
                const std::string bound = chance(90) ? std::to_string(pick(200) - 100) : "2.5";
                const std::string before =
                    chance(15) ? "MOV R" + std::to_string(pick(4)) + ",R7\n" : "";
                // The reload's register is mostly the one the condition loads, sometimes the
                // one of the number or another.
                const std::string reload = chance(70) ? "R1" : chance(50) ? "R2" : "R3";
                return before + "ADD " + at + "," + step + "\nMOV " + reload + "," + at +
                       "\nMOV R2," + bound + "\nMOV R1," + (chance(80) ? at : intLocal()) +
                       "\nSUB R1,R2\n" + tests[pick(5)] + " R1\nJE R1,0," + label();
            }
            case 30: {
                // a[i] < v as a condition, the index mostly inside the globals; 56 is the cell
                // the index passes through in MAIN, and LOCAL[6] and LOCAL[7] may be too.
                static const char* const tests[] = {"LGZ", "LGGZ", "LGGEZ", "LGLZ", "LGLEZ"};
                const std::string index = intLocal();
                const std::string value = chance(70)   ? intLocal()
                                          : chance(50) ? "LOCAL[6]"
                                                       : "LOCAL[7]";
                const std::string at = indexValue();
                std::string set = chance(70) ? "MOV " + index + "," + at + "\n" : "";
                // Sometimes a string where the element, the pushed cell or a register is.
                if (chance(20)) {
                    set += pick(3) == 0 ? "MOV GLOBAL[" + at + "],R7\n"
                           : chance(50) ? "PUSH R7\nADD SP,1\n"
                                        : "MOV R" + std::to_string(1 + pick(2)) + ",R7\n";
                }
                return set + "MOV R2," + index + "\nPUSH R2\nMOV R2," + value +
                       "\nPOP R1\nMOV R1,GLOBAL[R1]\nSUB R1,R2\n" + tests[pick(5)] +
                       " R1\nJE R1,0," + label() + deadCell();
            }
            case 31: {
                // if (a[i]), SUB LOCAL[n], k with its reload, and MOV LOCAL[n], GLOBAL[Rk].
                const std::string at = intLocal();
                switch (pick(3)) {
                    case 0: {
                        const std::string index = indexValue();
                        const std::string before =
                            chance(15) ? "MOV GLOBAL[" + index + "],R7\n" : "";
                        return before + (chance(70) ? "MOV " + at + "," + index + "\n" : "") +
                               "MOV R1," + at + "\nMOV R1,GLOBAL[R1]\nJE R1," +
                               std::to_string(pick(3) - 1) + "," + label();
                    }
                    case 1:
                        return "SUB " + at + "," + (chance(90) ? "1" : "0.5") + "\nMOV R1," + at;
                    default:
                        return "AND R2,15\nMOV " + at + ",GLOBAL[R" + std::to_string(pick(3)) + "]";
                }
            }
            case 33: {
                // An operation's result pushed, as an operand or an argument; the local may be
                // the cell the push writes (LOCAL[6] in MAIN and B).
                static const char* const ops[] = {"ADD", "SUB", "MUL", "MOD"};
                const std::string first = chance(40)   ? std::to_string(pick(9) - 1)
                                          : chance(50) ? intLocal()
                                                       : "R1";
                const std::string second = chance(85) ? intLocal() : "LOCAL[6]";
                const std::string after = chance(50) ? "POP R" + std::to_string(pick(5)) : "POPN 1";
                // Sometimes the cell the push writes still holds a string.
                const std::string before = chance(20) ? "PUSH R7\nADD SP,1\n" : "";
                return before + "MOV R2," + first + "\nMOV R1," + second + "\n" + ops[pick(4)] +
                       " R1,R2\nPUSH R1\n" + after;
            }
            case 34: {
                // An expression's last two operations, the second with a number (0 and a
                // float included); the popped cell may hold a float.
                static const char* const ops[] = {"ADD", "SUB", "MUL", "MOD"};
                const std::string pushed = chance(85) ? "R1" : "R5";
                const std::string n = chance(85) ? std::to_string(pick(9) - 1) : "2.5";
                return "PUSH " + pushed + "\nMOV R1," + intSource() + "\nMOV R2,R1\nPOP R1\n" +
                       ops[pick(4)] + " R1,R2\nMOV R2," + n + "\n" + ops[pick(4)] + " R1,R2" +
                       deadCell();
            }
            case 35: {
                // for (...; j <= N; j = j + i): the stride stored back, then the condition;
                // the condition's registers are sometimes others (R3 loaded, R1 or R2 tested).
                static const char* const tests[] = {"LGZ", "LGGZ", "LGGEZ", "LGLZ", "LGLEZ"};
                const std::string at = intLocal();
                const std::string stride = chance(30)   ? std::to_string(pick(5) - 1)
                                           : chance(90) ? intLocal()
                                                        : "0.5";
                const std::string bound = chance(90) ? std::to_string(pick(200) - 100) : "2.5";
                const bool others = chance(20);
                const std::string bj = others ? "R3" : "R2";
                const std::string bk = others && chance(50) ? "R2" : "R1";
                const std::string before =
                    chance(15) ? "MOV R" + std::to_string(pick(4)) + ",R7\n" : "";
                return before + "MOV R2," + stride + "\nMOV R1," + at + "\nADD R1,R2\nMOV " + at +
                       ",R1\nMOV R1," + at + "\nMOV " + bj + "," + bound + "\nMOV " + bk + "," +
                       at + "\nSUB " + bk + "," + bj + "\n" + tests[pick(5)] + " " + bk + "\nJE " +
                       bk + ",0," + label();
            }
            case 32:
                // Division by a number loaded just before, zero and -1 included.
                return "MOV R2," + (chance(80) ? std::to_string(pick(9) - 1) : number()) +
                       "\nDIV R" + std::to_string(chance(80) ? 1 : 5) + ",R2";
            case 36: {
                // Two arguments from locals (the cell just below SP among them), the host call
                // and the POPN that takes them off again, as the compiler passes arguments;
                // now and then a string on the stack, a string register or another count.
                static const char* const hosts[] = {"$SUM", "$COST", "$SLEEP", "$STOP", "$START"};
                if (chance(15)) {
                    return "PUSH R7\nPUSH " + std::to_string(pick(3)) + "\nCALL $COST\nPOPN " +
                           std::to_string(chance(70) ? 2 : 1 + pick(4));
                }
                const std::string j = chance(80) ? "R1" : chance(50) ? "R2" : "R7";
                const std::string k = chance(70) ? j : "R" + std::to_string(pick(3));
                const std::string count = std::to_string(chance(85) ? 2 : pick(6));
                // The test of the result against a number, as in Map(x, y) == 1.
                const std::string test = chance(50) ? "\nMOV R2," + std::to_string(pick(4)) + "\n" +
                                                          (chance(50) ? "LGE" : "LGNE") +
                                                          " R1,R1,R2\nJE R1,0," + label()
                                                    : "";
                return "MOV " + j + ",LOCAL[" + std::to_string(pick(8)) + "]\nPUSH " + j +
                       "\nMOV " + k + ",LOCAL[" + std::to_string(pick(8)) + "]\nPUSH " + k +
                       "\nCALL " + hosts[pick(5)] + "\nPOPN " + count + test;
            }
            case 37: {
                // a[i] = k or a[i] = x as a loop body's last statement, then the JMP back;
                // the value may be the cell the index passes through (LOCAL[7]), the index
                // sometimes outside the globals or a float, the element sometimes a string.
                const std::string index = "LOCAL[" + std::to_string(1 + pick(4)) + "]";
                const std::string value = chance(50)   ? std::to_string(pick(9))
                                          : chance(50) ? "LOCAL[7]"
                                                       : intLocal();
                std::string set = chance(70) ? "MOV " + index + "," + indexValue() + "\n" : "";
                if (chance(15)) set += "MOV " + index + ",2.5\n";
                if (chance(15)) set += "MOV GLOBAL[" + indexValue() + "],R7\n";
                return set + "MOV R2," + index + "\nPUSH R2\nMOV R2," + value +
                       "\nPOP R1\nMOV GLOBAL[R1],R2\nMOV R1,GLOBAL[R1]\nJMP " + label();
            }
            case 38: {
                // SUM's short way beside its own: a string in R1 (the host's own way gives it
                // back), now and then a string argument (a crash, the same on both ways).
                const std::string call = "\nPUSH 3\nCALL $SUM\nPOPN 2";
                if (chance(10)) return "STRCAT R3,\"xy\"\nPUSH R3" + call;
                if (chance(30)) return "STRCAT R1,\"xy\"\nPUSH " + intReg() + call;
                return "PUSH " + intReg() + call + "\nMOV R2," + std::to_string(pick(9)) +
                       "\nLGE R1,R1,R2\nJE R1,0," + label();
            }
            case 39: {
                // if (SUM(a, b) == k) as the compiler writes it: two locals pushed through R1,
                // the call, POPN 2, MOV R2, k; LGE (LGNE) R1,R1,R2; JE R1,0 to a label or to
                // a lone JMP; now and then other registers, a float or a string in the way,
                // another count, a host without a short way.
                const std::string j = chance(85) ? "R1" : "R" + std::to_string(pick(4));
                const std::string k = chance(85) ? j : "R" + std::to_string(pick(4));
                const std::string m = chance(85) ? "R2" : "R" + std::to_string(pick(4));
                const std::string value = chance(85)   ? std::to_string(pick(9) - 2)
                                          : chance(50) ? "1.0"
                                                       : number();
                std::string before;
                if (chance(8)) before += "STRCAT " + m + ",\"xy\"\n";
                if (chance(8)) before += "MOV " + m + ",2.5\n";
                if (chance(5)) before += "MOV LOCAL[" + std::to_string(pick(8)) + "],2.5\n";
                const std::string count = std::to_string(chance(90) ? 2 : pick(5));
                const std::string host = chance(90) ? "$SUM" : chance(50) ? "$COST" : "$SLEEP";
                const std::string target =
                    chance(30) ? "LONEJMP" + std::to_string(loneJumps++) : label();
                std::string text =
                    before + "MOV " + j + ",LOCAL[" + std::to_string(pick(8)) + "]\nPUSH " + j +
                    "\nMOV " + k + ",LOCAL[" + std::to_string(pick(8)) + "]\nPUSH " + k +
                    "\nCALL " + host + "\nPOPN " + count + "\nMOV " + m + "," + value + "\n" +
                    (chance(50) ? "LGE" : "LGNE") + " R1," + (chance(90) ? "R1" : "R3") + "," +
                    (chance(90) ? "R2" : m) + "\nJE R1,0," + target;
                // The lone JMP the jump may land on: a block of its own, then on to a label.
                if (target[0] == 'L' && target[1] == 'O')
                    text += "\nNOP\n" + target + ":\nJMP " + label();
                return text;
            }
            case 40: {
                // for (...) a[i] = v; as a loop of its own: the step (i++ or i = i + k) and the
                // condition, the store as the whole body, its JMP back to the step. The local
                // now and then starts among the locals' cells (the store then writes the
                // loop's own local, the stride or the pushed cell), outside the memory or as a
                // float; now and then a string where the store writes.
                static const char* const tests[] = {"LGZ", "LGGZ", "LGGEZ", "LGLZ", "LGLEZ"};
                const std::string n = std::to_string(loops++);
                const std::string at = intLocal();
                const std::string start = chance(75)   ? std::to_string(pick(16))
                                          : chance(60) ? std::to_string(50 + pick(14))
                                          : chance(50) ? "-1"
                                                       : "2.5";
                const std::string bound = std::to_string(chance(70) ? pick(17) : pick(70) - 3);
                const std::string test = chance(60) ? "LGLEZ" : tests[pick(5)];
                const std::string value = chance(50)   ? std::to_string(pick(9))
                                          : chance(30) ? "2.5"
                                          : chance(60) ? (chance(50) ? "LOCAL[6]" : "LOCAL[7]")
                                                       : intLocal();
                std::string step;
                if (chance(40)) {
                    step = "ADD " + at + "," + (chance(90) ? std::to_string(1 + pick(2)) : "0.5") +
                           "\nMOV R1," + at + "\n";
                } else {
                    const std::string by = chance(40)   ? std::to_string(pick(4))
                                           : chance(90) ? intLocal()
                                                        : "0.5";
                    step = "MOV R2," + by + "\nMOV R1," + at + "\nADD R1,R2\nMOV " + at +
                           ",R1\nMOV R1," + at + "\n";
                }
                std::string before = "MOV " + at + "," + start + "\n";
                if (chance(15)) before += "MOV GLOBAL[" + std::to_string(pick(16)) + "],R7\n";
                if (chance(10)) before += "MOV R" + std::to_string(1 + pick(2)) + ",R7\n";
                return before + "JMP LOOP" + n + "C\nLOOP" + n + "S:\n" + step + "LOOP" + n +
                       "C:\nMOV R2," + bound + "\nMOV R1," + at + "\nSUB R1,R2\n" + test +
                       " R1\nJE R1,0,LOOP" + n + "E\nMOV R2," + (chance(90) ? at : intLocal()) +
                       "\nPUSH R2\nMOV R2," + value +
                       "\nPOP R1\nMOV GLOBAL[R1],R2\nMOV R1,GLOBAL[R1]\nJMP LOOP" + n + "S\nLOOP" +
                       n + "E:";
            }
            case 41: {
                // for (...) { if (SUM(x, y) == k) { ... } }: the step and condition, the test of
                // the host's answer whose jump lands on the lone JMP back to the step; now and
                // then a host without a short way, a float or a string in the way, the cell
                // just below SP as an argument, a body that changes the arguments.
                static const char* const tests[] = {"LGZ", "LGGZ", "LGGEZ", "LGLZ", "LGLEZ"};
                const std::string n = std::to_string(loops++);
                const std::string at = intLocal();
                const std::string arg = chance(50) ? at : "LOCAL[" + std::to_string(pick(8)) + "]";
                const std::string arg2 =
                    chance(50) ? intLocal() : "LOCAL[" + std::to_string(pick(8)) + "]";
                const std::string host = chance(85) ? "$SUM" : chance(50) ? "$COST" : "$SLEEP";
                std::string before = "MOV " + at + "," + std::to_string(pick(6) - 1) + "\n";
                if (chance(8)) before += "MOV " + arg2 + ",2.5\n";
                if (chance(8)) before += "STRCAT R" + std::to_string(1 + pick(2)) + ",\"xy\"\n";
                const std::string body =
                    chance(40)   ? ""
                    : chance(50) ? "ADD " + intLocal() + ",1\n"
                                 : "MOV " + intLocal() + "," + std::to_string(pick(5)) + "\n";
                return before + "JMP LOOP" + n + "C\nLOOP" + n + "S:\nADD " + at + "," +
                       (chance(90) ? "1" : "0.5") + "\nMOV R1," + at + "\nLOOP" + n +
                       "C:\nMOV R2," + std::to_string(pick(12)) + "\nMOV R1," + at +
                       "\nSUB R1,R2\n" + (chance(60) ? "LGLZ" : tests[pick(5)]) +
                       " R1\nJE R1,0,LOOP" + n + "E\nMOV R1," + arg + "\nPUSH R1\nMOV R1," + arg2 +
                       "\nPUSH R1\nCALL " + host + "\nPOPN " + (chance(90) ? "2" : "1") +
                       "\nMOV R2," + std::to_string(pick(8)) + "\n" +
                       (chance(50) ? "LGE" : "LGNE") + " R1,R1,R2\nJE R1,0,LOOP" + n + "I\n" +
                       body + "LOOP" + n + "I:\nJMP LOOP" + n + "S\nLOOP" + n + "E:";
            }
            default:
                return chance(50) ? "NOP" : "BPX";
        }
    }

    std::string body(int32_t lines) {
        std::string text;
        for (int32_t k = 0; k < lines; ++k) {
            if (chance(20)) {
                const int32_t l = pick(labels);
                if (!placed[l]) {
                    placed[l] = true;
                    text += prefix + std::to_string(l) + ":\n";
                }
            }
            text += (chance(92) ? safeLine() : line()) + "\n";
        }
        return text;
    }
};

int32_t hostSum(VirtualMachine& vm, void*) {
    int32_t a = 0;
    int32_t b = 0;
    if (!vm.argumentInt(0, a) || !vm.argumentInt(1, b)) return 0;
    vm.setResult(static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)));
    return 1;
}
// SUM's short way (HostAnswer): the fast side takes it, the reference calls hostSum.
bool answerSum(const ValueCell* args, int64_t count, void*, int32_t& answer) {
    if (count < 2 || !args[0].isInteger() || !args[1].isInteger()) return false;
    answer =
        static_cast<int32_t>(static_cast<uint32_t>(args[0].i) + static_cast<uint32_t>(args[1].i));
    return true;
}
int32_t hostCost(VirtualMachine& vm, void*) {
    int32_t a = 0;
    return vm.argumentInt(0, a) ? static_cast<int32_t>(static_cast<uint32_t>(a) + 1u) : 1;
}
int32_t hostSleep(VirtualMachine& vm, void*) {
    vm.sleep(30);
    return 1;
}
int32_t hostStop(VirtualMachine& vm, void*) {
    vm.stop(vm.currentThread());
    return 1;
}
int32_t hostStart(VirtualMachine& vm, void*) {
    vm.start(1, "B");
    return 1;
}

struct Side {
    std::vector<uint8_t> region = std::vector<uint8_t>(1 << 20);
    MemoryPool pool;
    VirtualMachine vm;
    std::vector<std::string> diagnostics;

    static void collect(VirtualMachine& machine, const char* text) {
        static_cast<Side*>(machine.reportUser)->diagnostics.push_back(text);
    }
    bool load(const std::vector<uint8_t>& image) {
        pool.create(region.data(), static_cast<uint32_t>(region.size()));
        vm.report = collect;
        vm.reportUser = this;
        if (!vm.load(&pool, image.data(), static_cast<uint32_t>(image.size()))) return false;
        vm.registerAnswerHost("sum", hostSum, answerSum, nullptr);
        vm.registerHost("cost", hostCost, nullptr);
        vm.registerHost("sleep", hostSleep, nullptr);
        vm.registerHost("stop", hostStop, nullptr);
        vm.registerHost("start", hostStart, nullptr);
        return vm.start(0, "MAIN");
    }
};

// Everything a host or a later run can see of a machine, as text.
std::string stateOf(const Side& side) {
    const VirtualMachine& vm = side.vm;
    std::string s = "current " + std::to_string(vm.current) + " halted " +
                    std::to_string(vm.halted) + " skip " + std::to_string(vm.breakpoints.skipOnce) +
                    " charged " + std::to_string(vm.lastTickCharged) + "\n";
    for (int32_t t = 0; t < vm.threadCount; ++t) {
        const VmThread& th = vm.threads[t];
        s += "thread " + std::to_string(t) + " active " + std::to_string(th.active) + " paused " +
             std::to_string(th.paused) + " sleep " + std::to_string(th.sleep) + " IP " +
             std::to_string(th.ip) + " SP " + std::to_string(th.sp) + " BP " +
             std::to_string(th.bp) + "\n";
        for (int32_t r = 0; r < vmRegisterCount; ++r) {
            s += " R" + std::to_string(r) + " " + cellText(th.registers[r]);
            if (th.registers[r].isString())
                s += " cap " + std::to_string(th.registers[r].str.capacity);
        }
        s += "\n";
    }
    for (int32_t c = 0; c < vm.memoryCells; ++c) {
        s += " M" + std::to_string(c) + " " + cellText(vm.cells[c]);
        if (vm.cells[c].isString()) s += " cap " + std::to_string(vm.cells[c].str.capacity);
    }
    s += "\nsignals";
    for (int32_t k = 0; k < vmSignalCount; ++k) s += " " + std::to_string(vm.signals[k]);
    s += "\ndiagnostics";
    for (const std::string& d : side.diagnostics) s += " [" + d + "]";
    s += "\npool live " + std::to_string(side.pool.liveCount) + " free " +
         std::to_string(side.pool.freeSize) + "\n";
    return s;
}

TEST(MachineDifferential, DecodedLoopMatchesTheReferenceOnRandomPrograms) {
    int32_t programs = 0;
    int32_t stepsCompared = 0;
    for (uint32_t seed = 1; programs < 3000 && seed < 9000; ++seed) {
        ProgramMaker maker(seed);
        const std::string text = maker.program();
        const std::vector<uint8_t> image = assembleText(text);
        if (image.empty()) continue;  // an operand the assembler refuses (R9 and the like)
        Side fast;
        Side reference;
        const bool loadedFast = fast.load(image);
        ASSERT_EQ(loadedFast, reference.load(image)) << text;
        if (!loadedFast) continue;
        ++programs;

        std::mt19937 steps(seed * 7919u);
        static const int32_t budgets[] = {1, 2, 3, 4, 5, 7, 9, 13, 20, 64, 100, 333, 1000};
        for (int32_t step = 0; step < 40; ++step) {
            if (fast.vm.halted && !fast.diagnostics.empty()) break;  // halted for good
            std::string what;
            int32_t resultFast = -1;
            int32_t resultReference = -1;
            switch (steps() % 8) {
                case 0:
                case 1:
                case 2:
                case 3: {
                    const int32_t budget = budgets[steps() % 13];
                    what = "run " + std::to_string(budget);
                    resultFast = fast.vm.run(budget);
                    resultReference = reference::run(reference.vm, budget);
                    break;
                }
                case 4: {
                    const uint32_t elapsed = steps() % 40;
                    what = "tick " + std::to_string(elapsed);
                    fast.vm.tick(elapsed);
                    reference::tick(reference.vm, elapsed);
                    break;
                }
                case 5: {
                    const bool on = steps() % 3 == 0;
                    const int32_t slot = static_cast<int32_t>(steps() % 4);
                    const int32_t address = static_cast<int32_t>(steps() % 160);
                    what = "breakpoints " + std::to_string(on) + " at " + std::to_string(address);
                    for (Side* side : {&fast, &reference}) {
                        side->vm.breakpoints.enabled = on;
                        side->vm.setBreakpoint(slot, address);
                    }
                    break;
                }
                case 6:
                    what = "resume";
                    if (fast.vm.halted && fast.diagnostics.empty()) {
                        fast.vm.resume();
                        reference.vm.resume();
                    }
                    break;
                default: {
                    const int32_t t = static_cast<int32_t>(steps() % 2);
                    what = "start " + std::to_string(t);
                    resultFast = fast.vm.start(t, t == 0 ? "MAIN" : "B");
                    resultReference = reference.vm.start(t, t == 0 ? "MAIN" : "B");
                    break;
                }
            }
            ASSERT_EQ(resultFast, resultReference) << "step " << step << ": " << what << "\n"
                                                   << text;
            const std::string a = stateOf(fast);
            const std::string b = stateOf(reference);
            ASSERT_EQ(a, b) << "seed " << seed << " step " << step << ": " << what << "\n" << text;
            ++stepsCompared;
        }
        fast.vm.release();
        reference.vm.release();
        ASSERT_EQ(fast.pool.liveCount, 0u);
    }
    EXPECT_GE(programs, 2000);
    std::printf("%d programs, %d steps compared\n", programs, stepsCompared);
}

}  // namespace

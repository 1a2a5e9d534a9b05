#pragma once
// DecodedProgram: the execution form of a loaded image's code. The machine's loader decodes the
// code bytes once into one MachineOp per instruction, with the opcode's length, the operand
// kinds and values unpacked, the handler the dispatch loop (machine_dispatch.cpp) runs for it
// already chosen, constant jump targets resolved to entries, and the number of instructions
// left to the end of each straight-line block, so that the loop charges the budget once per
// block. Only the form is new: every instruction does what it does when read from the bytes,
// and IP stays a byte offset in the code.
//
// The entries follow the instructions from offset 0, each one at the byte after the one before.
// A jump to any other offset (into the middle of an instruction) is still an instruction start
// for the machine; the loop decodes such an offset on the spot into a one-instruction entry of
// its own (decodeMachineOp).

#include <cstdint>

#include "runtime/memory_pool.h"

// The handlers of the dispatch loop, in the order of its label table. Single handlers run one
// instruction; fused handlers (Fuse...) run an entry and the ones after it in one go, and only
// in a block whose budget is already charged.
#define MACHINE_HANDLERS(X)                                                                \
    X(End)        /* IP at the end of the code: a runtime error before the budget */       \
    X(Resync)     /* after an entry decoded on the spot: find the entry at IP */           \
    X(Invalid)    /* no opcode, or the instruction runs past the code: "INVALID INSTR" */  \
    X(BadPointer) /* IP, SP or BP as first operand of an opcode that takes none */         \
    X(Generic)    /* any instruction, through executeInstruction */                        \
    X(MovRN)      /* MOV Rk, number */                                                     \
    X(MovRR)      /* MOV Rk, Rj */                                                         \
    X(MovRL)      /* MOV Rk, LOCAL[n] */                                                   \
    X(MovLR)      /* MOV LOCAL[n], Rk */                                                   \
    X(MovLN)      /* MOV LOCAL[n], number */                                               \
    X(MovRG)      /* MOV Rk, GLOBAL[n] */                                                  \
    X(MovGR)      /* MOV GLOBAL[n], Rk */                                                  \
    X(MovGN)      /* MOV GLOBAL[n], number */                                              \
    X(MovRX)      /* MOV Rk, GLOBAL[Rj] */                                                 \
    X(MovXR)      /* MOV GLOBAL[Rj], Rk */                                                 \
    X(MovBpSp)    /* MOV BP, SP */                                                         \
    X(MovSpBp)    /* MOV SP, BP */                                                         \
    X(MovLL)      /* MOV LOCAL[n], LOCAL[m] */                                             \
    X(AddRR)                                                                               \
    X(AddRN)                                                                               \
    X(AddLN)                                                                               \
    X(SubRR)                                                                               \
    X(SubRN)                                                                               \
    X(SubLN)                                                                               \
    X(MulRR)                                                                               \
    X(MulRN)                                                                               \
    X(DivRR)                                                                               \
    X(DivRN)                                                                               \
    X(ModRR)                                                                               \
    X(ModRN)                                                                               \
    X(AndRR)                                                                               \
    X(AndRN)                                                                               \
    X(ShlRN)                                                                               \
    X(ShrRN)                                                                               \
    X(AndlRR) /* ANDL Rk, Rj: the logical && */                                            \
    X(OrlRR)  /* ORL Rk, Rj: the logical || */                                             \
    X(NegR)                                                                                \
    X(LgeRRR)  /* LGE Rk, Ri, Rj: == as 0 or 1 */                                          \
    X(LgneRRR) /* LGNE Rk, Ri, Rj: != as 0 or 1 */                                         \
    X(AddSpN)  /* ADD SP, integer */                                                       \
    X(SubSpN)  /* SUB SP, integer */                                                       \
    X(Lgz)     /* LGZ ... LGLEZ Rk */                                                      \
    X(Lggz)                                                                                \
    X(Lggez)                                                                               \
    X(Lglz)                                                                                \
    X(Lglez)                                                                               \
    X(Jmp)  /* JMP to a resolved target */                                                 \
    X(JeRN) /* JE Rk, integer, resolved target */                                          \
    X(JneRN)                                                                               \
    X(JlRR) /* JL ... JGE Rk, Rj or number, resolved target */                             \
    X(JleRR)                                                                               \
    X(JgRR)                                                                                \
    X(JgeRR)                                                                               \
    X(JlRN)                                                                                \
    X(JleRN)                                                                               \
    X(JgRN)                                                                                \
    X(JgeRN)                                                                               \
    X(Call)     /* CALL to a resolved target */                                            \
    X(CallHost) /* CALL $HOST */                                                           \
    X(Ret)                                                                                 \
    X(PushR)                                                                               \
    X(PushN)                                                                               \
    X(PushBp)                                                                              \
    X(PopR)                                                                                \
    X(PopBp)                                                                               \
    X(PopnN)                                                                               \
    X(Wait)                                                                                \
    X(Bpx)                                                                                 \
    X(FuseCompareLgz) /* SUB Rk, Rj; LGZ Rk; JE Rk, 0, target (and the other tests) */     \
    X(FuseCompareLggz)                                                                     \
    X(FuseCompareLggez)                                                                    \
    X(FuseCompareLglz)                                                                     \
    X(FuseCompareLglez)                                                                    \
    X(FuseEqualJump)    /* LGE Rk, Ri, Rj; JE Rk, 0, target */                             \
    X(FuseUnequalJump)  /* LGNE Rk, Ri, Rj; JE Rk, 0, target */                            \
    X(FuseNumberEqualJump)   /* MOV Rm, number; then LGE Rk, Ri, Rj; JE Rk, 0 */           \
    X(FuseNumberUnequalJump) /* MOV Rm, number; then LGNE Rk, Ri, Rj; JE Rk, 0 */          \
    X(FuseLoadNL)       /* MOV Rk, number; MOV Rj, LOCAL[n] */                             \
    X(FuseLoadLL)       /* MOV Rk, LOCAL[m]; MOV Rj, LOCAL[n] */                           \
    X(FuseStoreReload)  /* MOV LOCAL[n], Rk; MOV Rk, LOCAL[n] */                           \
    X(FuseStoreReloadX) /* MOV GLOBAL[Rj], Rk; MOV Ri, GLOBAL[Rj] */                       \
    X(FuseStepReload)   /* ADD LOCAL[n], number; MOV Rk, LOCAL[n] */                       \
    /* MOV Rj, number or LOCAL[m]; MOV Rk, LOCAL[n]; then SUB Rk, Rj; LGxx Rk; JE Rk, 0 */ \
    X(FuseLoadCompareNLgz)                                                                 \
    X(FuseLoadCompareNLggz)                                                                \
    X(FuseLoadCompareNLggez)                                                               \
    X(FuseLoadCompareNLglz)                                                                \
    X(FuseLoadCompareNLglez)                                                               \
    X(FuseLoadCompareLLgz)                                                                 \
    X(FuseLoadCompareLLggz)                                                                \
    X(FuseLoadCompareLLggez)                                                               \
    X(FuseLoadCompareLLglz)                                                                \
    X(FuseLoadCompareLLglez)                                                               \
    /* MOV Rj, number or LOCAL[m]; MOV Rk, LOCAL[n]; then ADD, SUB, MUL or MOD Rk, Rj */   \
    X(FuseLoadOpNAdd)                                                                      \
    X(FuseLoadOpNSub)                                                                      \
    X(FuseLoadOpNMul)                                                                      \
    X(FuseLoadOpNMod)                                                                      \
    X(FuseLoadOpLAdd)                                                                      \
    X(FuseLoadOpLSub)                                                                      \
    X(FuseLoadOpLMul)                                                                      \
    X(FuseLoadOpLMod)                                                                      \
    X(FuseLoadOpRAdd) /* the same with MOV Rj, Ri first */                                 \
    X(FuseLoadOpRSub)                                                                      \
    X(FuseLoadOpRMul)                                                                      \
    X(FuseLoadOpRMod)                                                                      \
    X(FuseNumberOpAdd) /* MOV Rj, number; then ADD, SUB, MUL or MOD Rk, Rj */              \
    X(FuseNumberOpSub)                                                                     \
    X(FuseNumberOpMul)                                                                     \
    X(FuseNumberOpMod)                                                                     \
    X(FusePopOpAdd) /* MOV Rj, Rk; POP Rk; then ADD, SUB, MUL or MOD Rk, Rj */             \
    X(FusePopOpSub)                                                                        \
    X(FusePopOpMul)                                                                        \
    X(FusePopOpMod)                                                                        \
    /* MOV Rj, LOCAL[m] or number; PUSH Rj; MOV Rj, number or LOCAL[n]; POP Rk; */         \
    /* MOV GLOBAL[Rk], Rj; MOV Rk, GLOBAL[Rk]: the compiler's a[i] = v */                  \
    X(FuseIndexedStoreLN)                                                                  \
    X(FuseIndexedStoreLL)                                                                  \
    X(FuseIndexedStoreNN)                                                                  \
    X(FuseIndexedStoreNL)                                                                  \
    X(FusePushCall)     /* PUSH Rj; CALL target */                                         \
    X(FuseLoadPush)     /* MOV Rj, LOCAL[n]; PUSH Rj: an argument on its way to a call */  \
    X(FusePopnPush)     /* POPN 1; PUSH Rj */                                              \
    X(FuseFrame)        /* PUSH BP; MOV BP, SP */                                          \
    X(FusePopBpRet)     /* POP BP; RET */                                                  \
    X(FusePushLoadPopN) /* PUSH Rj; MOV Rj, number; POP Rk */                              \
    X(FusePushLoadPopL) /* PUSH Rj; MOV Rj, LOCAL[n]; POP Rk */                           \
    X(MovLX)            /* MOV LOCAL[n], GLOBAL[Rk] */                                     \
    X(FuseNumberOpDiv)  /* MOV Rj, number; DIV Rk, Rj */                                   \
    X(FuseStepDownReload) /* SUB LOCAL[n], number; MOV Rk, LOCAL[n] */                     \
    /* the FuseLoadOp runs, then MOV LOCAL[p], Rk; MOV Rk, LOCAL[p]: the statement x = a op b */ \
    X(FuseLoadOpStoreNAdd)                                                                 \
    X(FuseLoadOpStoreNSub)                                                                 \
    X(FuseLoadOpStoreNMul)                                                                 \
    X(FuseLoadOpStoreNMod)                                                                 \
    X(FuseLoadOpStoreLAdd)                                                                 \
    X(FuseLoadOpStoreLSub)                                                                 \
    X(FuseLoadOpStoreLMul)                                                                 \
    X(FuseLoadOpStoreLMod)                                                                 \
    X(FuseLoadOpStoreRAdd)                                                                 \
    X(FuseLoadOpStoreRSub)                                                                 \
    X(FuseLoadOpStoreRMul)                                                                 \
    X(FuseLoadOpStoreRMod)                                                                 \
    /* ADD LOCAL[n], number; MOV Rk, LOCAL[n]; then a FuseLoadCompareN run: a for loop's */ \
    /* step and its condition */                                                           \
    X(FuseStepCompareLgz)                                                                  \
    X(FuseStepCompareLggz)                                                                 \
    X(FuseStepCompareLggez)                                                                \
    X(FuseStepCompareLglz)                                                                 \
    X(FuseStepCompareLglez)                                                                \
    /* the same when the condition reads the stepped local: for (...; i < N; i++) */      \
    X(FuseStepCompareSameLgz)                                                              \
    X(FuseStepCompareSameLggz)                                                             \
    X(FuseStepCompareSameLggez)                                                            \
    X(FuseStepCompareSameLglz)                                                             \
    X(FuseStepCompareSameLglez)                                                            \
    /* MOV Rj, number or LOCAL[m]; MOV Rk, LOCAL[n]; ADD Rk, Rj; MOV LOCAL[n], Rk; */       \
    /* MOV Rk, LOCAL[n]; then the condition on LOCAL[n] in Rj and Rk: j = j + i; j <= N */ \
    X(FuseStrideCompareNLgz)                                                               \
    X(FuseStrideCompareNLggz)                                                              \
    X(FuseStrideCompareNLggez)                                                             \
    X(FuseStrideCompareNLglz)                                                              \
    X(FuseStrideCompareNLglez)                                                             \
    X(FuseStrideCompareLLgz)                                                               \
    X(FuseStrideCompareLLggz)                                                              \
    X(FuseStrideCompareLLggez)                                                             \
    X(FuseStrideCompareLLglz)                                                              \
    X(FuseStrideCompareLLglez)                                                             \
    /* MOV Rj, LOCAL[m]; PUSH Rj; MOV Rj, LOCAL[n]; POP Rk; MOV Rk, GLOBAL[Rk]; */         \
    /* SUB Rk, Rj; LGxx Rk; JE Rk, 0, target: the compiler's a[i] < v as a condition */   \
    X(FuseIndexCompareLgz)                                                                 \
    X(FuseIndexCompareLggz)                                                                \
    X(FuseIndexCompareLggez)                                                               \
    X(FuseIndexCompareLglz)                                                                \
    X(FuseIndexCompareLglez)                                                               \
    X(FuseIndexTest) /* MOV Rk, LOCAL[n]; MOV Rk, GLOBAL[Rk]; JE Rk, integer, target */    \
    /* a[i] = k or a[i] = x, the index from a local, then the JMP that ends the block: */  \
    /* the compiler's store as a loop body's last statement */                            \
    X(FuseIndexedStoreLNJump)                                                              \
    X(FuseIndexedStoreLLJump)                                                              \
    /* the same store whose JMP goes to the loop's step and condition (FuseStepCompareSame */ \
    /* or FuseStrideCompare), whose JE falls back into the store: the whole loop, turn after */ \
    /* turn (store_loop.h) */                                                             \
    X(FuseStoreLoopNSame)                                                                  \
    X(FuseStoreLoopNStrideN)                                                               \
    X(FuseStoreLoopNStrideL)                                                               \
    X(FuseStoreLoopLSame)                                                                  \
    X(FuseStoreLoopLStrideN)                                                               \
    X(FuseStoreLoopLStrideL)                                                               \
    /* the FuseLoadOp runs, then PUSH Rk: an operand or an argument on its way to the stack */ \
    X(FuseLoadOpPushNAdd)                                                                  \
    X(FuseLoadOpPushNSub)                                                                  \
    X(FuseLoadOpPushNMul)                                                                  \
    X(FuseLoadOpPushNMod)                                                                  \
    X(FuseLoadOpPushLAdd)                                                                  \
    X(FuseLoadOpPushLSub)                                                                  \
    X(FuseLoadOpPushLMul)                                                                  \
    X(FuseLoadOpPushLMod)                                                                  \
    X(FuseLoadOpPushRAdd)                                                                  \
    X(FuseLoadOpPushRSub)                                                                  \
    X(FuseLoadOpPushRMul)                                                                  \
    X(FuseLoadOpPushRMod)                                                                  \
    /* MOV Rj, Rk; POP Rk; OP Rk, Rj; then MOV Rj, number; OP2 Rk, Rj: an expression's */  \
    /* last two operations, the second with a number (x * y % 7) */                       \
    X(FusePopNumberAddAdd)                                                                 \
    X(FusePopNumberAddSub)                                                                 \
    X(FusePopNumberAddMul)                                                                 \
    X(FusePopNumberAddMod)                                                                 \
    X(FusePopNumberSubAdd)                                                                 \
    X(FusePopNumberSubSub)                                                                 \
    X(FusePopNumberSubMul)                                                                 \
    X(FusePopNumberSubMod)                                                                 \
    X(FusePopNumberMulAdd)                                                                 \
    X(FusePopNumberMulSub)                                                                 \
    X(FusePopNumberMulMul)                                                                 \
    X(FusePopNumberMulMod)                                                                 \
    X(FusePopNumberModAdd)                                                                 \
    X(FusePopNumberModSub)                                                                 \
    X(FusePopNumberModMul)                                                                 \
    X(FusePopNumberModMod)                                                                 \
    /* Host calls: their arguments on the way in, and their removal after */               \
    X(FuseLoadPushPair) /* MOV Rj, LOCAL[m]; PUSH Rj; MOV Rk, LOCAL[n]; PUSH Rk */         \
    X(FuseHostPopn)     /* CALL $HOST, then POPN 0 ... 4 (which begins a block) */         \
    /* the same, then MOV Rm, number; LGE (or LGNE) Rk, Ri, Rj; JE Rk, 0 */                \
    X(FuseHostPopnEqualJump)                                                               \
    X(FuseHostPopnUnequalJump)                                                             \
    X(PopnFew) /* POPN 0 ... 4 of numbers */                                              \
    /* if (host(a, b) == k): FuseLoadPushPair's four entries, then the CALL $HOST (the end */ \
    /* of the block) and FuseHostPopnEqualJump's (or Unequal's) four of the next block */     \
    X(FusePairHostEqualJump)                                                               \
    X(FusePairHostUnequalJump)                                                             \
    /* the same when the jump goes to a lone JMP to the loop's step and condition */         \
    /* (FuseStepCompareSame), whose JE falls back into the test: the loop of the test */     \
    X(FusePairHostEqualLoop)                                                               \
    X(FusePairHostUnequalLoop)

enum MachineHandler : uint16_t {
#define MACHINE_HANDLER_ENUM(name) Handle##name,
    MACHINE_HANDLERS(MACHINE_HANDLER_ENUM)
#undef MACHINE_HANDLER_ENUM
        machineHandlerCount
};

// One decoded instruction.
struct MachineOp {
    const void* address;  // the dispatch loop's label for handler, filled in at the first run
    const MachineOp* to;  // the entry of a constant jump target; null when it has none
    uint16_t handler;  // what a charged block runs here (perhaps a fused handler)
    uint16_t single;   // this instruction on its own
    uint8_t opcode;
    uint8_t kinds[3];   // all three kind bytes of the instruction head
    int32_t values[3];  // the operands' values; 0 for operands the opcode does not have
    int32_t ip;         // byte offset of the instruction
    int32_t next;       // byte offset after it
    int32_t rest;       // instructions from here to the end of the block, this one included
};

// Decodes the instruction at ip (inside the code) into a single entry of a one-instruction
// block, with no resolved target.
void decodeMachineOp(const uint8_t* code, uint32_t codeSize, uint32_t ip, MachineOp& out);

struct DecodedProgram {
    MachineOp* ops = nullptr;  // count entries, then the End entry at the code size
    int32_t count = 0;
    int32_t* entryAt = nullptr;  // per code byte: the index of the entry starting there, or -1
    int32_t codeSize = 0;
    bool bound = false;  // the entries hold their handlers' addresses

    // The number of entries the code decodes into, and the bytes build will take for them.
    static int32_t countEntries(const uint8_t* code, uint32_t codeSize);
    static uint64_t bytesFor(int32_t entries, uint32_t codeSize);
    // Decodes the code into blocks from the pool; false (nothing kept) on exhaustion.
    bool build(MemoryPool* pool, const uint8_t* code, uint32_t size);
    void release(MemoryPool* pool);
};

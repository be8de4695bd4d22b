// The code generator below the assembler: rewrites a network's finished machine code (the
// per-sample, voice or initialisation buffer of the stream compile) so that values flowing
// through data-memory slots inside a straight stretch of SSE code stay in registers. The
// assembled texts, the records and the listing keep today's bytes; only what runs changes,
// and it computes bit for bit what the original computes (see docs/ARCHITECTURE.md, "Stream
// code optimiser").
//
// The pass decodes the code into instructions. Jumps, jump targets, calls and every
// instruction that is not a packed SSE operation on xmm0-7 and [rbp+disp32] slots end a
// stretch. A stretch is rewritten from the values it computes: the original's register copies,
// loads and stores only say where a value is, its operations run in the same order on the same
// values, in any of xmm0-xmm15; where it ends, every slot and register that later code may read
// holds what the original leaves there. Code it cannot decode, or code that already uses
// registers beyond those the assembler names, is left exactly as it is.
#pragma once

#include <cstdint>
#include <span>

// Whether compiles optimise: on, unless the environment variable KESTRUNE_STREAM_CODE is
// "reference" (today's code runs as assembled), or a caller set it.
bool StreamCodeOptimiserEnabled();
void SetStreamCodeOptimiserEnabled(bool enabled);

// Whether assembled code reaches no memory that other code writes while it runs: every
// instruction decodes, every 64-bit constant points into a wave or sine table, every memory
// operand goes through rbp, rsp or a register such a constant set (not through an address read
// from memory, as a Mem block's pointer), and nothing reloads the rounding controls. Such
// code touches only its data memory, its stack and those tables, so two runs of it on two
// data memories may take turns in any order. (The voice code of a poly end point is run a
// whole block per voice process when it is.)
bool StreamCodeIsSelfContained(const uint8_t* code, int32_t size);

// Rewrites `size` bytes of code at `code` in place (up to `capacity` bytes) and answers the
// new size; answers `size` with the code untouched when it cannot optimise it (undecodable,
// unsupported or grown beyond the capacity).
int32_t OptimiseStreamCode(uint8_t* code, int32_t size, int32_t capacity);

// The same on a copy: the optimised bytes, or the input when nothing was done.
struct StreamCodeStats
{
    int instructions = 0;
    int loadsRemoved = 0;  // slot reads (loads and memory operands) the original makes and it not
    int storesRemoved = 0; // stores the original makes and it not
    int copiesDropped = 0; // register-to-register copies the original makes and it not
    int deadStores = 0;    // stores to code-only slots that nothing reads before the next write
    bool optimised = false;
};
int32_t OptimiseStreamCode(uint8_t* code, int32_t size, int32_t capacity, StreamCodeStats* stats);
// The same for a per-sample buffer, whose code runs again from its start after every return:
// `codeOnlySlots` are 16-byte slots (data-memory offsets) that nothing but this code reads
// while it runs; a store to one of them that no path reads before the slot is written again
// (the next sample's code included) is dropped.
int32_t OptimiseStreamCode(uint8_t* code, int32_t size, int32_t capacity, StreamCodeStats* stats,
                           std::span<const int32_t> codeOnlySlots);

// Where the two routines of a per-sample buffer that only the block runner runs begin (offsets
// into the optimised code), -1 when it has none. The runner calls `enter` before the first
// sample of a run and `leave` after its last, each with the data memory in rdx: between them,
// slots the code reaches only through packed SSE operations stay in xmm8-xmm15 from sample to
// sample (the runner keeps nothing in those registers, and between two samples it writes only
// the frame position cell); `enter` loads them, `leave` stores those the code writes.
struct StreamCodeBlockRoutines
{
    int32_t enter = -1;
    int32_t leave = -1;
    int residents = 0; // how many slots stay in registers
};
// The same for such a buffer; `block` receives the routines (none when no slot stays).
int32_t OptimiseStreamCode(uint8_t* code, int32_t size, int32_t capacity, StreamCodeStats* stats,
                           std::span<const int32_t> codeOnlySlots, StreamCodeBlockRoutines* block);

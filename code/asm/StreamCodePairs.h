// Two voice processes per 256-bit instruction: the optimised voice code of a block loop
// (code/asm/StreamCodeOptimiser.h) lowered to AVX2 below the text, for a pair image in which
// every 16-byte slot at offset d of the two data memories sits at 2d, the first process's
// bytes in the low half and the second's in the high half. Every packed SSE operation of the
// code works within each 128-bit half in its VEX.256 form, so each half computes bit for bit
// what the SSE code computes on its own data memory. The assembled text and its listing stay
// SSE; code with anything else (jumps, scalar or x87 operations, table reads, other register
// use than the glue's) is not lowered and runs as SSE.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// Whether the lowered code may run: the processor has AVX2 (and the system saves its
// registers), and neither the environment (KESTRUNE_STREAM_CODE=sse or =reference) nor a
// caller switched it off.
bool StreamCodePairsEnabled();
void SetStreamCodePairsEnabled(bool enabled);

struct StreamCodePairs
{
    std::vector<uint8_t> code; // the lowered code, its routines after it
    int32_t enter = -1;        // where the lowered routines begin (-1 when the code has none)
    int32_t leave = -1;
    std::vector<int32_t> slots;   // the 16-byte slots (single-memory offsets) the code reaches
    std::vector<int32_t> written; // of those, the ones it stores to (sorted)
    // The per-sample code (up to its first return) as one loop over a run's samples, for
    // kestrune_run_windows_x64_voice_loop (platform/exec/ExecutableBuffer.h): `loop` in the
    // lowered form for a pair image, `narrowLoop` in the code's own SSE form for one data
    // memory. Without the per-sample call, the glue's frame and the runner's bookkeeping
    // between two samples, a sample is the code's own instructions and the sum's. Both empty
    // when that code is not the glue's frame around straight code that leaves rbp alone.
    std::vector<uint8_t> loop, narrowLoop;
    // Four processes at once, two pairs in one loop: the loop's per-sample code twice, the
    // second copy on a second pair image `quadDistance` bytes after the first and with its state
    // in other registers, then the four processes' sums in the routine's order, and the quad's
    // enter and leave routines after the loop (at quadEnter and quadLeave). Two pairs' chains
    // from one sample to the next run side by side where one pair's would leave the processor
    // waiting. Empty where the registers do not suffice or the code is not of the form.
    std::vector<uint8_t> quad;
    int32_t quadEnter = -1, quadLeave = -1;
};

// Lowers `code` (optimised SSE voice code with its routines at `enter` and `leave`, -1 for
// none); false, `pairs` untouched, when some instruction has no lane-for-lane 256-bit form.
// With `quadDistance` above 0 the four-process loop is built too; when the sum reads the slot
// at `polySlot` (a single-memory offset, -1 for none) and the code keeps what it stores there
// in a register to its end, the four-process loop sums that register instead of reading the
// slot back, so it runs only with that poly slot.
bool LowerStreamCodeToPairs(std::span<const uint8_t> code, int32_t enter, int32_t leave,
                            StreamCodePairs* pairs, int32_t quadDistance = 0,
                            int32_t polySlot = -1);

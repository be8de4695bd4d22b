// StreamCodeBuffer: the code buffer the stream compile passes write into. Every append is
// checked against the capacity before anything is copied; a piece that does not fit sets the
// overflow flag instead, so code that does not fit is never half-written and never runs.
#pragma once

#include <cstdint>
#include <vector>

class CompiledCode;
struct StreamCodeBlockRoutines;

// The main section of stream code (stage 2, and text before any stage directive), where the
// glue pieces and the stream templates' unstaged code are assembled.
inline constexpr int kMainCodeSection = 1;

struct StreamCodeBuffer
{
    uint8_t* bytes = nullptr;
    int32_t capacity = 0;
    bool overflow = false;
    // A piece needed an offset that could not be had (a source answering -1): nothing of it
    // was written, and the buffer's code must not run.
    bool refused = false;
    // The components whose code went into the buffer (opaque here; the engine reads them back
    // to find the slots written and read by this buffer's code alone).
    std::vector<const void*> emitters;
    // Stream inputs whose upstream code the main section (1) emits after everything else, in
    // the order they were met (opaque here: the engine's inputs, which empty the list at the
    // end of each section's walk). A component that reads its inputs only after the main
    // section puts its inputs here instead of walking them, so a loop through it never pulls
    // the loop's source ahead of the component's readers.
    std::vector<void*> deferredInputs;
    // Data-memory offsets of 16-byte slots that only this buffer's code reads while the code
    // runs (no C++ between samples, no other buffer): the optimiser may drop a store to one of
    // them where its dataflow shows that nothing reads the value before the slot is written
    // again (docs/ARCHITECTURE.md, "Stream code optimiser").
    std::vector<int32_t> codeOnlySlots;
    // Set for the per-sample buffer that only the block runner runs: receives the routines it
    // calls around a run (code/asm/StreamCodeOptimiser.h), when the optimiser makes them.
    StreamCodeBlockRoutines* blockRoutines = nullptr;
    // Stretches of the code, [from, to) in emitting order, that have a second form for the
    // runs in which their author needs less of them: the engine
    // builds a copy of the per-sample code with each stretch replaced (a poly end point's
    // routine by the taking-up of its voices' sums, CSynth::RunVoicesAhead). Each stretch is
    // one piece's own code, with no jump into or out of it.
    struct Replacement
    {
        int32_t from = 0, to = 0;
        std::vector<uint8_t> bytes;
    };
    std::vector<Replacement> replacements;

    // Copies the machine code of `piece` (its code section, where the glue pieces and stream
    // templates are assembled) to bytes + *pos and advances *pos, or sets overflow.
    void Append(const CompiledCode* piece, int32_t* pos);
    // The same for section `section` (0-3) of `piece`: a component's own stage code.
    void AppendSection(const CompiledCode* piece, int section, int32_t* pos);
    // The glue code of a kind (0 entry, 1 exit), the same way.
    void AppendGlue(int kind, int32_t* pos);
    // The code of a text, assembled and cached under itself once, the same way.
    void AppendText(const char* text, int32_t* pos);
    // `size` bytes of machine code the caller encoded, the same way.
    void AppendBytes(const uint8_t* code, int32_t size, int32_t* pos);
    // The finished code of bytes[0, *pos) through the stream code optimiser, unless it is
    // switched off (code/asm/StreamCodeOptimiser.h); *pos becomes the code's new length.
    void Optimise(int32_t* pos);
};

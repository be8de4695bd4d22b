// Executable memory for generated code, and the ways C++ calls it. A buffer is written
// while it is writable and then made executable; it is never writable and executable at once
// (W^X). Every copy into it is checked against its size before it happens.
//
// Generated code follows the Windows x64 convention (first argument in rcx, second in rdx,
// 32 bytes of shadow space, MXCSR 0x1F80 and x87 control word 0x027F, rbx/rsi/rdi/rbp/r12-r15
// preserved by the callee). Our generated code does not preserve ebx, esi and edi, so it is
// only ever entered through the hand-written trampolines (CallWindowsX64 for one call,
// kestrune_run_windows_x64_block for the per-sample loop of a block), which save every register
// either convention treats as callee-saved, set the floating-point control words and restore
// them afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <xmmintrin.h>

namespace kestrune
{
class ExecutableBuffer
{
  public:
    explicit ExecutableBuffer(size_t capacity); // writable, zero-filled
    ~ExecutableBuffer();
    ExecutableBuffer(const ExecutableBuffer&) = delete;
    ExecutableBuffer& operator=(const ExecutableBuffer&) = delete;

    bool IsValid() const { return m_data != nullptr; }
    size_t Capacity() const { return m_capacity; }
    bool IsExecutable() const { return m_executable; }

    // Copies `size` bytes to `offset`; false (nothing written) when they do not fit or the
    // buffer is executable.
    [[nodiscard]] bool Write(size_t offset, const void* bytes, size_t size);
    [[nodiscard]] bool MakeExecutable();
    [[nodiscard]] bool MakeWritable();

    const uint8_t* Data() const { return m_data; }
    // For code that is emitted in place; null while the buffer is executable.
    uint8_t* WritableData() { return m_executable ? nullptr : m_data; }

  private:
    uint8_t* m_data = nullptr;
    size_t m_capacity = 0;
    size_t m_mapped = 0;
    bool m_executable = false;
};

// The SSE control word generated code runs under (every exception masked, rounding to
// nearest, no flush to zero), for C++ that does what such code would: set for the scope when
// the caller's control bits differ, and the caller's word back afterwards.
class ScopedCodeMxcsr
{
  public:
    static constexpr unsigned kCodeMxcsr = 0x1F80;
    static constexpr unsigned kFlags = 0x3F; // the exception flags, not control bits
    ScopedCodeMxcsr() : m_saved(_mm_getcsr()), m_set((m_saved & ~kFlags) != kCodeMxcsr)
    {
        if (m_set)
            _mm_setcsr(kCodeMxcsr);
    }
    ~ScopedCodeMxcsr()
    {
        if (m_set)
            _mm_setcsr(m_saved);
    }
    ScopedCodeMxcsr(const ScopedCodeMxcsr&) = delete;
    ScopedCodeMxcsr& operator=(const ScopedCodeMxcsr&) = delete;

  private:
    unsigned m_saved;
    bool m_set;
};

// Runs the Windows-x64 routine at `code` with (rcx = counter, rdx = dataMemory).
extern "C" void kestrune_call_windows_x64(const void* code, int64_t counter, void* dataMemory);

// One block of per-sample calls inside a single trampoline entry (see Trampoline.S): for each
// sample from `done` to `frames`, code(counter + done, data), then every output's cell copied
// to outputs[k][offset + done] (stored when `replace`, else added), then, while `playing`, the
// frame position framePosition + done + 1 written as float at data + 4160 and *quarterNotes
// advanced by beatsPerSample (its float copy stored at *quarterNotesFloat), then done advanced.
// Only `done` changes: the caller's counter and frame position after the block (or a fault)
// are counter + done and framePosition + done. The field offsets are fixed by the .S file.
struct StreamBlockRun
{
    const void* code;          // 0
    uint8_t* data;             // 8
    const float* const* cells; // 16
    float* const* outputs;     // 24
    int64_t outputCount;       // 32
    int32_t offset;            // 40
    int32_t frames;            // 44
    int32_t counter;           // 48, the first sample's
    int32_t done;              // 52
    int32_t replace;           // 56
    int32_t playing;           // 60
    int32_t framePosition;     // 64, before the first sample
    int32_t unused;            // 68
    double* quarterNotes;      // 72
    double beatsPerSample;     // 80
    float* quarterNotesFloat;  // 88
    // Called, when not null, before the first sample and after the last with the data memory
    // in rdx: the code's slots that stay in registers from sample to sample go there and back.
    const void* enter; // 96
    const void* leave; // 104
};
static_assert(sizeof(StreamBlockRun) == 112);
extern "C" void kestrune_run_windows_x64_block(StreamBlockRun* run);

// One voice process's samples of a block (see Trampoline.S): for each sample from `done` to
// `frames`, code(counter + done, data), then sums[done] = (the 16 bytes at data + maskOffset
// AND those at data + polyOffset) + sums[done] in four float lanes, then done advanced.
// `enter` and `leave` as in StreamBlockRun. The field offsets are fixed by the .S file.
struct VoiceBlockRun
{
    const void* code;   // 0
    uint8_t* data;      // 8
    float* sums;        // 16, four lanes per sample, 16-byte aligned
    const void* enter;  // 24
    const void* leave;  // 32
    int32_t frames;     // 40
    int32_t counter;    // 44, the first sample's
    int32_t done;       // 48
    int32_t maskOffset; // 52
    int32_t polyOffset; // 56
    int32_t wide;       // 60, for the loop below: 1 when the code is 256-bit
};
static_assert(sizeof(VoiceBlockRun) == 64);
extern "C" void kestrune_run_windows_x64_voices(VoiceBlockRun* run);
// The same for two processes at once in a pair image, for code lowered to AVX2
// (code/asm/StreamCodePairs.h): `data` the image, both offsets doubled; per sample the first
// process's half is added to the sums, then the second's. Only where the processor has AVX2.
extern "C" void kestrune_run_windows_x64_voice_pairs(VoiceBlockRun* run);
// The same samples in one call of code that loops over them itself, its per-sample code and
// the sum of either of the two above (code/asm/StreamCodePairs.h); `wide` for the 256-bit form.
extern "C" void kestrune_run_windows_x64_voice_loop(VoiceBlockRun* run);

// The same for offset `offset` of an executable buffer; false (nothing run) when the buffer is
// not executable or the offset lies outside it.
[[nodiscard]] bool CallWindowsX64(const ExecutableBuffer& buffer, size_t offset, int64_t counter,
                                  void* dataMemory);
} // namespace kestrune

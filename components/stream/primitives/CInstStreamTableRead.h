// CInstStreamTableRead (1184): an oscillator over a set of single-cycle waves held in a memory
// block (input 0). The block is read as k waves of 2k floats each, k = trunc(sqrt(bytes / 8));
// from the frequency f (input 1, relative to half the sample rate) the code picks wave
// round(min(1 / f, k - 1) - 0.5) - the reciprocal is the processor's estimate - and reads it
// with linear interpolation at a running phase plus the phase offset (input 2, in cycles). A
// rising edge of the boolean input 3 restarts the phase. Without a block the output holds its
// value and the phase stays.
//
// The code reaches the block through its memory reference "mem" and the geometry through five
// 16-byte cells of its own (sample multiplier 2k, wave limit k - 1, sample mask 2k - 1, wave
// mask k - 1, and the wave shift, the bit count of k, in lane 0). Every index is masked, so no
// input makes the code read outside the block. The record and the cells change together, under
// the engine lock: on a trigger or stream-type update at input 0, and at every binding of the
// record (each rebuild). A block too small for one wave (k = 0) counts as no block.
#pragma once

#include "components/stream/primitives/CInstStreamDelay.h"

#include <array>

struct MemoryBlock;

class CInstStreamTableRead final : public CInstStreamFixed
{
  public:
    CInstStreamTableRead(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstStreamTableRead() override;
    const char* GetRuntimeClassName() const override { return "CInstStreamTableRead"; }

    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void L2R_UpdateStreamType(uint32_t stamp, int inIndex) override;
    void InitVoiceData(uint32_t stamp, CSoundProcess* process, int channel) override;
    // Its InitVoiceData reads the table anew at each lane's binding.
    bool BindsLanesAlike() const override { return false; }

    enum Cell
    {
        kSampleMul,
        kWaveLimit,
        kSampleMask,
        kWaveMask,
        kWaveShift,
        kCellCount
    };
    // The four 32-bit lanes of a cell.
    const uint8_t* GetCell(Cell cell) const { return m_cells[cell].get(); }
    // The number of waves a block of `bytes` holds: trunc(sqrtf(bytes x 0.125)), lowered while
    // 2k^2 floats would not fit (float rounding of very large sizes).
    static int WaveCount(int64_t bytes);

  protected:
    void ResolveExternals(CompiledCode& code) override;

  private:
    // Refreshes the record from input 0 (when `readRecord`) and the cells, under the lock.
    void ReadTable(uint32_t stamp, bool readRecord);

    std::array<AlignedBlock, kCellCount> m_cells;
};

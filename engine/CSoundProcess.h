// What the component model needs of a sound process (one run of compiled stream code with its
// data memory): the data memory that value outputs write their slots into, and the list of
// value outputs that hold a slot in it, so the process can tell them when it goes away. The
// stream engine builds the rest of the process on this.
//
// A process made with an engine and a data size owns a zeroed, 16-byte aligned data memory of
// that size plus 16 bytes, which compiled stream code addresses.
#pragma once

#include <cstdint>
#include <vector>

class CInstOutput;
class CSynth;

class CSoundProcess
{
  public:
    CSoundProcess() = default;
    CSoundProcess(CSynth* engine, int dataSize);
    virtual ~CSoundProcess();
    CSoundProcess(const CSoundProcess&) = delete;
    CSoundProcess& operator=(const CSoundProcess&) = delete;

    // Null while the process has no data memory.
    uint8_t* GetDataMemory() const { return m_pDataMemory; }
    void SetDataMemory(uint8_t* memory) { m_pDataMemory = memory; }
    int GetDataSize() const { return m_dataSize; }
    // Appends unless already listed.
    void AddValueOutput(CInstOutput* output);
    const std::vector<CInstOutput*>& GetValueOutputs() const { return m_valueOutputs; }

    // Leaves the engine's voice-process list and tells the listed value outputs that the
    // process goes; the object stays. `except` names a process whose holders are not to be
    // told: a listed output whose slot now belongs to `except` (a poly voice's output belongs
    // to its voice process) keeps its slot and stays listed.
    virtual void Detach(CSoundProcess* except);
    // As Detach, then deletes the object (made with new); the caller must not use it again.
    virtual void DetachAndDelete(CSoundProcess* except);
    // A block of `frames` ended: a voice process frees the lanes whose voices ended.
    virtual void CheckVoiceEnds(int /*frames*/) {}

  protected:
    CSynth* m_pEngine = nullptr;
    uint8_t* m_pDataMemory = nullptr;
    uint8_t* m_pOwnedMemory = nullptr;
    int m_dataSize = 0;
    std::vector<CInstOutput*> m_valueOutputs;
};

// What the component model needs of a sound process (one run of compiled stream code with its
// data memory): the data memory that value outputs write their slots into, and the list of
// value outputs that hold a slot in it, so the process can tell them when it goes away. The
// stream engine builds the rest of the process on this.
#pragma once

#include <cstdint>
#include <vector>

class CInstOutput;

class CSoundProcess
{
public:
    CSoundProcess() = default;
    virtual ~CSoundProcess() = default;
    CSoundProcess(const CSoundProcess&) = delete;
    CSoundProcess& operator=(const CSoundProcess&) = delete;

    // Null while the process has no data memory.
    uint8_t* GetDataMemory() const { return m_pDataMemory; }
    void SetDataMemory(uint8_t* memory) { m_pDataMemory = memory; }
    // Appends unless already listed.
    void AddValueOutput(CInstOutput* output);
    const std::vector<CInstOutput*>& GetValueOutputs() const { return m_valueOutputs; }

protected:
    uint8_t* m_pDataMemory = nullptr;
    std::vector<CInstOutput*> m_valueOutputs;
};

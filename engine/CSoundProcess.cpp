// The sound process's data memory and its list of value outputs.
#include "engine/CSoundProcess.h"

#include "engine/CInstOutput.h"
#include "engine/CSynth.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

CSoundProcess::CSoundProcess(CSynth* engine, int dataSize) : m_pEngine(engine)
{
    m_dataSize = std::max(dataSize, 0);
    // The code may address 16 bytes past the end (one lane block), so they are there and zero.
    const size_t bytes = (static_cast<size_t>(m_dataSize) + 16 + 15) / 16 * 16;
    m_pOwnedMemory = static_cast<uint8_t*>(std::aligned_alloc(16, bytes));
    if (m_pOwnedMemory)
        std::memset(m_pOwnedMemory, 0, bytes);
    m_pDataMemory = m_pOwnedMemory;
}

CSoundProcess::~CSoundProcess()
{
    std::free(m_pOwnedMemory);
}

void CSoundProcess::AddValueOutput(CInstOutput* output)
{
    if (std::find(m_valueOutputs.begin(), m_valueOutputs.end(), output) == m_valueOutputs.end())
        m_valueOutputs.push_back(output);
}

void CSoundProcess::Detach(CSoundProcess* except)
{
    EngineLock lock;
    if (m_pEngine)
        m_pEngine->RemoveSoundProcess(this);
    std::erase_if(m_valueOutputs,
                  [&](CInstOutput* output)
                  {
                      if (except && output->HoldsSoundProcess(except))
                          return false; // not told: it stays listed
                      output->DetachSoundProcess(this);
                      return true;
                  });
}

void CSoundProcess::DetachAndDelete(CSoundProcess* except)
{
    Detach(except);
    delete this;
}

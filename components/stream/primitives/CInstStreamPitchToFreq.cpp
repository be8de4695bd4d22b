// The pitch-to-frequency classes (see CInstStreamPitchToFreq.h); their texts are in
// PitchToFreqTemplates.cpp.
#include "components/stream/primitives/CInstStreamPitchToFreq.h"

#include "code/asm/CompiledCode.h"
#include "engine/CSynth.h"

#include <map>
#include <mutex>
#include <utility>

namespace
{
struct alignas(16) FactorBlock
{
    unsigned char bytes[16] = {};
};

// The blocks of each class (float, double) and engine, with their users.
struct FactorBlocks
{
    std::mutex lock;
    std::map<std::pair<bool, const CSynth*>, std::pair<FactorBlock*, int>> blocks;
};

FactorBlocks& Blocks()
{
    static FactorBlocks blocks;
    return blocks;
}

void* AcquireBlock(bool isDouble, const CSynth* engine)
{
    FactorBlocks& all = Blocks();
    std::lock_guard<std::mutex> guard(all.lock);
    auto& entry = all.blocks[{isDouble, engine}];
    if (!entry.first)
        entry.first = new FactorBlock();
    ++entry.second;
    return entry.first;
}

void ReleaseBlock(bool isDouble, const CSynth* engine)
{
    FactorBlocks& all = Blocks();
    std::lock_guard<std::mutex> guard(all.lock);
    auto it = all.blocks.find({isDouble, engine});
    if (it == all.blocks.end() || --it->second.second > 0)
        return;
    delete it->second.first;
    all.blocks.erase(it);
}

CString PitchFloat()
{
    return PitchToFreqTemplateText(false);
}
CString PitchDouble()
{
    return PitchToFreqTemplateText(true);
}
} // namespace

CInstStreamPitchToFreqBase::CInstStreamPitchToFreqBase(int16_t typeId, CSynth* engine,
                                                       CInstCustom* parent, int x, int y,
                                                       PrimitiveTexts texts, TextFunction text,
                                                       bool isDouble)
    : CInstStreamFixed(typeId, engine, parent, x, y, texts, text), ISampleRateListener(engine),
      m_isDouble(isDouble), m_pBlock(AcquireBlock(isDouble, engine))
{
    if (engine)
    {
        Register();
        m_listening = true;
    }
    WriteFactor();
    RegisterWithParentModule();
}

CInstStreamPitchToFreqBase::~CInstStreamPitchToFreqBase()
{
    // The engine's list goes with the engine; until then the rate changes must not reach this.
    if (m_listening && !(ISampleRateListener::m_pSynth->IsShuttingDown()))
        Unregister();
    UnregisterFromParentModule();
    ReleaseBlock(m_isDouble, ISampleRateListener::m_pSynth);
}

void CInstStreamPitchToFreqBase::WriteFactor()
{
    CSynth* engine = ISampleRateListener::m_pSynth;
    const float rate = engine ? engine->GetSampleRate() : 44100.0f;
    if (m_isDouble)
    {
        auto* lanes = static_cast<double*>(m_pBlock);
        const double factor = 440.0 / static_cast<double>(rate);
        lanes[0] = factor;
        lanes[1] = factor;
        return;
    }
    auto* lanes = static_cast<float*>(m_pBlock);
    const float factor = 440.0f / rate;
    for (int lane = 0; lane < 4; ++lane)
        lanes[lane] = factor;
}

void CInstStreamPitchToFreqBase::OnSampleRateChanged()
{
    WriteFactor();
}

void CInstStreamPitchToFreqBase::UnregisterFromSynth()
{
    if (m_listening)
        Unregister();
    m_listening = false;
    CInstStreamFixed::UnregisterFromSynth();
}

void CInstStreamPitchToFreqBase::RegisterWithSynth()
{
    CInstStreamFixed::RegisterWithSynth();
    if (!m_listening && ISampleRateListener::m_pSynth)
    {
        Register();
        m_listening = true;
    }
    WriteFactor();
}

void CInstStreamPitchToFreqBase::Detach()
{
    CInstStreamFixed::Detach();
    UnregisterFromParentModule();
}

void CInstStreamPitchToFreqBase::Reattach()
{
    CInstStreamFixed::Reattach();
    RegisterWithParentModule();
}

void CInstStreamPitchToFreqBase::ResolveExternals(CompiledCode& code)
{
    code.ResolveExternal("p_baseNoteFreqs", reinterpret_cast<uint64_t>(m_pBlock));
}

CInstStreamPitchToFreq::CInstStreamPitchToFreq(int16_t typeId, CSynth* engine, CInstCustom* parent,
                                               int x, int y)
    : CInstStreamPitchToFreqBase(typeId, engine, parent, x, y, {24691, 24690}, PitchFloat, false)
{
    TakeCode();
}

CInstStreamPitchToFreqDouble::CInstStreamPitchToFreqDouble(int16_t typeId, CSynth* engine,
                                                           CInstCustom* parent, int x, int y)
    : CInstStreamPitchToFreqBase(typeId, engine, parent, x, y, {24693, 24692}, PitchDouble, true)
{
    TakeCode();
}

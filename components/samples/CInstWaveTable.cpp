// The wave-table builder and the wave display's data (see CInstWaveTable.h).
#include "components/samples/CInstWaveTable.h"

#include "code/maths/Fft.h"
#include "engine/CInstInput.h"
#include "engine/CSynth.h"
#include "schematic/CInstCustom.h"

#include <algorithm>
#include <cmath>
#include <mutex>

CInstCreateWaveTable::CInstCreateWaveTable(int16_t typeId, CSynth* engine, CInstCustom* parent,
                                           int x, int y)
    : CInstMemProducer(typeId, engine, parent, x, y)
{
    QueueForAfterLoad();
}

void CInstCreateWaveTable::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (inIndex == 3)
        Build(stamp);
}

void CInstCreateWaveTable::ReLinkStreamInputs()
{
    Build(NewStamp());
}

void CInstCreateWaveTable::BuildTables(const float* cycle, int e, bool keepMean,
                                       const std::vector<int>& limits, float* out)
{
    const size_t n = static_cast<size_t>(e);
    std::vector<double> specRe(n), specIm(n, 0.0);
    for (int i = 0; i < e; ++i)
        specRe[size_t(i)] = cycle[i];
    ComputeFft(1, e, specRe.data(), specIm.data());
    std::vector<double> re(n), im(n);
    const int first = keepMean ? 0 : 1;
    for (size_t t = 0; t < limits.size(); ++t)
    {
        const int h = std::clamp(limits[t], 0, e / 2);
        std::fill(re.begin(), re.end(), 0.0);
        std::fill(im.begin(), im.end(), 0.0);
        for (int b = first; b <= h; ++b)
        {
            re[size_t(b)] = specRe[size_t(b)];
            im[size_t(b)] = specIm[size_t(b)];
        }
        for (int b = std::max(e - h, 1); b < e; ++b)
        {
            re[size_t(b)] = specRe[size_t(b)];
            im[size_t(b)] = specIm[size_t(b)];
        }
        ComputeFft(-1, e, re.data(), im.data());
        float* table = out + t * size_t(e);
        for (int i = 0; i < e; ++i)
            table[i] = static_cast<float>(re[size_t(i)]);
    }
}

void CInstCreateWaveTable::Build(uint32_t stamp)
{
    const std::vector<float>* cycle = PullFloats(0, stamp);
    const std::vector<int32_t>* list = PullInts(2, stamp);
    const int c = cycle ? static_cast<int>(std::min<size_t>(cycle->size(), 1u << 30)) : 0;
    samples::OwnedBlock old;
    if (c < 2)
        old = Swap({});
    else
    {
        const int e =
            static_cast<int>(FloorPowerOfTwo(static_cast<uint32_t>(std::min(c, kMaxTableLength))));
        std::vector<int> limits;
        if (list && !list->empty())
            limits.assign(list->begin(), list->end());
        else
            for (int t = 0; t < e / 2; ++t)
                limits.push_back(t);
        const int64_t bytes = int64_t(4) * e * int64_t(limits.size());
        if (!m_block.record || m_block.record->bytes != bytes)
            old = Swap(samples::MakeBlock(bytes, 1));
        const bool keepMean = PullBool(1, stamp);
        if (m_block.buffer)
            BuildTables(cycle->data(), e, keepMean, limits, m_block.buffer);
    }
    samples::ReleaseBlock(old, m_block);
    Fire(0, stamp);
    Fire(1, stamp);
}

// ---- wave display ----

CInstDispWave::CInstDispWave(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInstDispBase(typeId, engine, parent, x, y)
{
    m_samples.resize(512);
    for (int j = 0; j < 512; ++j)
        m_samples[size_t(j)] = static_cast<float>(std::sin(j / 512.0 * 3.14159 * 4));
    ShowSamples();
    QueueForAfterLoad();
}

void CInstDispWave::ShowSamples()
{
    m_values = m_samples.data();
    m_count = static_cast<int32_t>(m_samples.size());
}

void CInstDispWave::L2R_TriggerId(uint32_t stamp, int)
{
    CInstInput* valuesIn = GetInput(0);
    const std::vector<float>* values = valuesIn ? valuesIn->R2L_GetFloatArray(stamp) : nullptr;
    if (!values)
        return;
    std::vector<float> samples = *values;
    float p = -1000, q = 1000;
    for (float v : samples)
    {
        p = std::max(p, v);
        q = std::min(q, v);
    }
    CInstInput* levelIn = GetInput(1);
    if (levelIn && levelIn->GetLinkCount() > 0)
    {
        p = levelIn->R2L_GetFloat(NewStamp());
        q = 0;
    }
    const float d = std::fabs(q) > p ? std::fabs(q) : p;
    if (d != 0 && std::isfinite(d))
        for (float& v : samples)
            v *= 1.0f / d;
    CSynth* engine = GetSynth();
    {
        // Every drawing of a schematic holds the draw lock, and a trigger may come on another
        // thread (the audio thread's deliveries): the drawn buffer is replaced only under that
        // lock, and the old one is freed after it. The pulls above stay outside it.
        std::unique_lock<std::recursive_mutex> draw;
        if (engine)
            draw = std::unique_lock(engine->RedrawMutex());
        m_samples.swap(samples);
        ShowSamples();
    }
    if (engine && m_pParent && engine->GetViewedModule() == m_pParent)
        engine->QueueRedraw(this, Gdiplus::RectF(), false);
}

void CInstDispWave::ReLinkStreamInputs()
{
    if (GetSynth())
        L2R_TriggerId(NewStamp(), 0);
}

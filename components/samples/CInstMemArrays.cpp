// Memory-block arrays, views and mipmaps (see CInstMemArrays.h).
#include "components/samples/CInstMemArrays.h"

#include "code/maths/Fft.h"
#include "engine/CSynth.h"
#include "platform/mfc/CArchive.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace samples
{
OwnedBlock ConvertChannels(const float* in, int64_t count, int from, int to)
{
    from = std::max(from, 1);
    const int64_t frames = count / from;
    if (from == to || (to != 1 && to != 2) || (from == 1 && to == 1))
    {
        OwnedBlock b = MakeBlock(count * 4, to);
        if (b.buffer)
            std::memcpy(b.buffer, in, size_t(count) * 4);
        return b;
    }
    OwnedBlock b = MakeBlock(frames * to * 4, to);
    if (!b.buffer)
        return b;
    for (int64_t f = 0; f < frames; ++f)
    {
        const float* frame = in + f * from;
        if (to == 1)
        {
            float sum = 0;
            for (int c = 0; c < from; ++c)
                sum += frame[c];
            b.buffer[f] = from == 2 ? (frame[0] + frame[1]) * 0.5f : sum / float(from);
        }
        else if (from == 1)
            b.buffer[2 * f] = b.buffer[2 * f + 1] = frame[0];
        else
        {
            b.buffer[2 * f] = frame[0];
            b.buffer[2 * f + 1] = frame[1];
        }
    }
    return b;
}

WaveArrayStore::~WaveArrayStore()
{
    ReleaseAll(m_entries);
}

void WaveArrayStore::Publish()
{
    m_published.blocks.resize(m_entries.size());
    for (size_t i = 0; i < m_entries.size(); ++i)
        m_published.blocks[i] =
            m_entries[i].record ? *m_entries[i].record : MemoryBlock{nullptr, 0, m_channels};
}

void WaveArrayStore::ReleaseAll(const std::vector<OwnedBlock>& blocks)
{
    for (const OwnedBlock& b : blocks)
        ReleaseBlock(b);
}

std::vector<OwnedBlock> WaveArrayStore::Resize(int n)
{
    n = std::max(n, 0);
    std::vector<OwnedBlock> removed;
    if (n < Count())
        removed.assign(m_entries.begin() + n, m_entries.end());
    m_entries.resize(size_t(n));
    m_frames.resize(size_t(n), 0);
    m_rates.resize(size_t(n), 0);
    Publish();
    return removed;
}

std::vector<OwnedBlock> WaveArrayStore::Clear(int i)
{
    if (!InRange(i))
        return {};
    std::vector<OwnedBlock> old{m_entries[size_t(i)]};
    m_entries[size_t(i)] = {};
    m_frames[size_t(i)] = 0;
    m_rates[size_t(i)] = 0;
    Publish();
    return old;
}

std::vector<OwnedBlock> WaveArrayStore::ClearAll()
{
    std::vector<OwnedBlock> old = m_entries;
    std::fill(m_entries.begin(), m_entries.end(), OwnedBlock{});
    std::fill(m_frames.begin(), m_frames.end(), 0);
    std::fill(m_rates.begin(), m_rates.end(), 0);
    Publish();
    return old;
}

std::vector<OwnedBlock> WaveArrayStore::Set(int i, OwnedBlock block, int32_t frames, int32_t rate)
{
    if (!InRange(i))
    {
        ReleaseBlock(block);
        return {};
    }
    std::vector<OwnedBlock> old{m_entries[size_t(i)]};
    m_entries[size_t(i)] = block;
    m_frames[size_t(i)] = frames;
    m_rates[size_t(i)] = rate;
    Publish();
    return old;
}

bool WaveArrayStore::SetMono(bool mono, std::vector<OwnedBlock>& old)
{
    const int to = mono ? 1 : 2;
    if (to == m_channels)
        return false;
    old = m_entries;
    for (OwnedBlock& e : m_entries)
        if (e.record)
            e = ConvertChannels(e.buffer, e.record->bytes / 4, m_channels, to);
    m_channels = to;
    Publish();
    return true;
}

void WaveArrayStore::Save(CArchive& ar, bool leaveOut, bool withRates) const
{
    ar << m_channels << int32_t(m_entries.size());
    for (size_t i = 0; i < m_entries.size(); ++i)
    {
        const MemoryBlock* r = leaveOut ? nullptr : m_entries[i].record;
        const int32_t n = r ? r->bytes / 4 : 0;
        ar << n;
        if (n > 0)
            ar.Write(m_entries[i].buffer, size_t(n) * 4);
        if (withRates)
            ar << int32_t(leaveOut ? 0 : m_rates[i]);
        ar << int32_t(leaveOut ? 0 : m_frames[i]);
    }
}

void WaveArrayStore::Load(CArchive& ar, int16_t version, bool withRates)
{
    ReleaseAll(m_entries);
    m_entries.clear();
    m_frames.clear();
    m_rates.clear();
    Publish();
    int32_t channels = 2;
    if (version >= 85)
        ar >> channels;
    m_channels = channels;
    int32_t count = 0;
    ar >> count;
    if (count < 0)
        throw CArchiveException(CArchiveException::endOfFile);
    ar.RequireBytes(uint64_t(count) * 4); // every entry holds its size at least
    for (int32_t i = 0; i < count; ++i)
    {
        int32_t n = 0;
        ar >> n;
        if (n < 0)
            throw CArchiveException(CArchiveException::endOfFile);
        OwnedBlock block = n ? LoadBlock(ar, int64_t(n) * 4, m_channels) : OwnedBlock{};
        m_entries.push_back(block);
        int32_t rate = 0, frames = m_channels < 1 ? 0 : n / m_channels;
        if (version >= 88)
        {
            if (withRates)
                ar >> rate;
            ar >> frames;
        }
        m_rates.push_back(rate);
        m_frames.push_back(frames);
    }
    Publish();
}

CString WaveArrayStore::Listing() const
{
    if (m_entries.empty())
        return "Empty wave array";
    CString text;
    text.Format("%d Waves\r\n", Count());
    text += "index\tbytes\tsamples\tchannels\r\n";
    for (int i = 0; i < Count(); ++i)
    {
        text.AppendFormat("%d\t\t", i);
        if (const MemoryBlock* r = m_entries[size_t(i)].record)
            text.AppendFormat("%d\t%d\t%d", r->bytes,
                              r->channels > 0 ? r->bytes / (r->channels * 4) : 0, r->channels);
        else
            text += "<empty>";
        text += "\r\n";
    }
    return text;
}
} // namespace samples

using samples::OwnedBlock;
using samples::WaveArrayStore;

// ---- wave array builder ----

CInstWaveArrayBase::CInstWaveArrayBase(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                       int y, bool withRates)
    : CInstSampleBase(typeId, engine, parent, x, y), m_withRates(withRates)
{
    QueueForAfterLoad();
}

void CInstWaveArrayBase::ReLinkStreamInputs()
{
    Fire(0, NewStamp());
}

MemoryBlockArray* CInstWaveArrayBase::R2L_GetMemArray(uint32_t, int)
{
    return m_store.GetArray();
}

void CInstWaveArrayBase::LoadBinData(CArchive& ar, int16_t version)
{
    m_store.Load(ar, version, m_withRates);
}

void CInstMemArraySetAt::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    std::vector<OwnedBlock> old;
    switch (inIndex)
    {
    case 1:
    {
        const int n = std::max(PullInt(0, stamp), 0);
        if (n == m_store.Count())
            return;
        old = m_store.Resize(n);
        Fire(0, NewStamp());
        WaveArrayStore::ReleaseAll(old);
        RenewStamp(&stamp);
        Fire(1, stamp);
        return;
    }
    case 2:
    {
        const int i = PullInt(3, stamp);
        if (!m_store.InRange(i))
            return;
        old = m_store.Clear(i);
        Fire(0, NewStamp());
        RenewStamp(&stamp);
        Fire(1, stamp);
        break;
    }
    case 5:
    {
        const MemoryBlock* block = PullMem(4, NewStamp());
        const int i = PullInt(3, stamp);
        if (!block || !block->data || !m_store.InRange(i))
            return;
        const int w = block->channels, c = m_store.m_channels;
        const int from = (w == 2 && c == 1) || (w == 1 && c == 2) ? w : c;
        OwnedBlock next = samples::ConvertChannels(block->data, block->bytes / 4, from, c);
        const int32_t h = next.record ? next.record->bytes / 4 : 0;
        old = m_store.Set(i, next, c > 0 ? h / c : 0, 0);
        RenewStamp(&stamp);
        Fire(0, stamp);
        Fire(1, stamp);
        break;
    }
    case 6:
    {
        if (!m_store.SetMono(PullBool(6, stamp), old))
            return;
        RenewStamp(&stamp);
        Fire(0, stamp);
        Fire(2, stamp);
        break;
    }
    default:
        return;
    }
    WaveArrayStore::ReleaseAll(old);
}

std::vector<int32_t>* CInstMemArraySetAt::R2L_GetIntArray(uint32_t, int outIndex)
{
    return outIndex == 1 ? &m_store.m_frames : nullptr;
}

int CInstMemArraySetAt::R2L_GetInt(uint32_t, int outIndex)
{
    return outIndex == 2 ? m_store.m_channels : 0;
}

CString CInstMemArraySetAt::R2L_GetString(uint32_t, int)
{
    return m_store.Listing();
}

void CInstMemArraySetAt::SaveBinData(CArchive& ar)
{
    m_store.Save(ar, false, false);
}

// ---- view makers ----

CInstViewMaker::~CInstViewMaker()
{
    if (m_sourceUsers)
        std::erase(*m_sourceUsers, static_cast<MemoryBlockUser*>(this));
    samples::FreeBlockBuffer(m_levels);
    samples::FreeBlockBuffer(m_replacedLevels);
}

void CInstViewMaker::Renew(uint32_t stamp)
{
    m_replaced = std::move(m_views);
    m_views.blocks.clear();
    m_replacedLevels = m_levels;
    m_levels = nullptr;
    if (m_sourceUsers)
        std::erase(*m_sourceUsers, static_cast<MemoryBlockUser*>(this));
    m_sourceUsers = nullptr;
    if (MemoryBlock* source = PullMem(0, stamp))
    {
        m_sourceUsers = source->users;
        samples::AddBlockUser(source, this);
        if (source->data && source->bytes > 0)
            MakeViews(stamp, *source);
    }
    Fire(0, stamp);
    // Whoever the trigger reached has the new views now.
    EngineLock lock;
    m_replaced.blocks.clear();
    samples::FreeBlockBuffer(m_replacedLevels);
    m_replacedLevels = nullptr;
}

void CInstViewMaker::L2R_TriggerId(uint32_t stamp, int)
{
    RenewStamp(&stamp);
    Renew(stamp);
}

void CInstViewMaker::ReLinkStreamInputs()
{
    Renew(NewStamp());
}

void CInstViewMaker::Reattach()
{
    CInst::Reattach();
    Renew(NewStamp());
}

void CInstViewMaker::Forget()
{
    m_views.blocks.clear();
    samples::FreeBlockBuffer(m_levels);
    m_levels = nullptr;
    m_sourceUsers = nullptr;
}

void CInstViewMaker::Detach()
{
    CInst::Detach();
    if (m_sourceUsers)
        std::erase(*m_sourceUsers, static_cast<MemoryBlockUser*>(this));
    Forget();
}

void CInstViewMaker::OnMemoryBlockGone(const MemoryBlock* block)
{
    if (block && block->users == m_sourceUsers)
        Forget();
}

MemoryBlockArray* CInstViewMaker::R2L_GetMemArray(uint32_t, int)
{
    return m_views.blocks.empty() ? nullptr : &m_views;
}

// ---- splitter ----

CInstMemToMemArray::CInstMemToMemArray(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                       int y)
    : CInstViewMaker(typeId, engine, parent, x, y)
{
    QueueForAfterLoad();
}

void CInstMemToMemArray::MakeViews(uint32_t stamp, const MemoryBlock& source)
{
    const int64_t d = int64_t(PullInt(1, stamp)) * 4;
    if (d <= 0)
        return;
    const int64_t count = source.bytes / d;
    for (int64_t k = 0; k < count; ++k)
        m_views.blocks.push_back({source.data + k * (d / 4), static_cast<int32_t>(d), 0});
}

// ---- mipmaps ----

CInstMemToMipmap::CInstMemToMipmap(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                   int y)
    : CInstViewMaker(typeId, engine, parent, x, y)
{
    QueueForAfterLoad();
}

int CInstMemToMipmap::LevelCount(int o, float m)
{
    const float levels = std::log(float(o) / 2.0f) / std::log(2.0f) * m;
    if (!(levels >= 1.0f))
        return 0;
    return static_cast<int>(std::min(levels, float(kMaxLevels)));
}

void CInstMemToMipmap::InputUnlinked(int inIndex)
{
    if (inIndex == 0 && !InputLinked(0))
        Renew(NewStamp());
}

void CInstMemToMipmap::MakeViews(uint32_t stamp, const MemoryBlock& source)
{
    const int o = PullInt(1, stamp);
    const double f = PullFloat(2, stamp);
    const float m = PullFloat(3, stamp);
    const int stages = std::clamp(PullInt(4, stamp), 0, 5);
    const bool spectral = PullBool(5, stamp);
    if (o < 1)
        return;
    const int64_t waves = source.bytes / (int64_t(4) * o);
    const int64_t perLevel = waves * o;
    int levels = LevelCount(o, m);
    if (perLevel <= 0 || levels <= 0)
        return;
    levels = static_cast<int>(std::min<int64_t>(levels, kMaxLevelBytes / (perLevel * 4)));
    if (levels <= 0)
        return;
    m_levels = samples::AllocateBlockBuffer(perLevel * levels * 4);
    if (!m_levels)
        return;
    int n = 1;
    while (n < o)
        n *= 2;
    std::vector<double> re, im, state;
    for (int j = 0; j < levels; ++j)
    {
        float* level = m_levels + j * perLevel;
        std::memcpy(level, source.data, size_t(perLevel) * 4);
        const double octave = std::pow(2.0, double(j) / m);
        if (!spectral)
        {
            const double k = 1.0 - std::exp(-6.28318 * (f / octave) / 44100.0);
            state.assign(size_t(2 * stages), 0.0);
            for (int64_t i = 0; i < perLevel; ++i)
            {
                double x = level[i];
                for (double& y : state)
                {
                    y += k * (x - y);
                    x = y;
                }
                level[i] = static_cast<float>(x);
            }
        }
        else
        {
            const int upper =
                static_cast<int>((1.0 - 1.0 / std::pow(2.0, double(j) / m + 1)) * o) - 1;
            const int lower = (o - upper + 1) / 2;
            for (int64_t w = 0; w < waves; ++w)
            {
                float* wave = level + w * o;
                re.assign(size_t(n), 0.0);
                im.assign(size_t(n), 0.0);
                for (int i = 0; i < o; ++i)
                    re[size_t(i)] = wave[i];
                ComputeFft(1, n, re.data(), im.data());
                for (int b = std::max(lower, 0); b < std::min(upper, n); ++b)
                    re[size_t(b)] = im[size_t(b)] = 0.0;
                ComputeFft(-1, n, re.data(), im.data());
                for (int i = 0; i < o; ++i)
                    wave[i] = static_cast<float>(re[size_t(i)]);
            }
        }
        for (int64_t w = 0; w < waves; ++w)
            m_views.blocks.push_back({level + w * o, o * 4, 0});
    }
}

CString CInstMemToMipmap::R2L_GetString(uint32_t, int)
{
    CString text;
    text.Format("n waves=%d\r\n", static_cast<int>(m_views.blocks.size()));
    text += "index\tsize in bytes\r\n";
    for (size_t i = 0; i < m_views.blocks.size(); ++i)
    {
        text.AppendFormat("%d\t\t", static_cast<int>(i));
        text.AppendFormat("%d\t", m_views.blocks[i].bytes);
        text += "\r\n";
    }
    return text;
}

// ---- pickers ----

void CInstMemGetAt::L2R_TriggerId(uint32_t, int inIndex)
{
    if (inIndex != 0 && inIndex != 2)
        return;
    const MemoryBlockArray* array = PullMemArray(0, NewStamp());
    const int i = PullInt(1, NewStamp());
    m_has = array && i >= 0 && size_t(i) < array->blocks.size();
    m_chosen = m_has ? array->blocks[size_t(i)] : MemoryBlock{};
    Fire(0, NewStamp());
    Fire(1, NewStamp());
}

MemoryBlock* CInstMemGetAt::R2L_GetMem(uint32_t, int)
{
    return m_has ? &m_chosen : nullptr;
}

void CInstMemArrayGetAt::L2R_TriggerId(uint32_t stamp, int)
{
    Fire(0, stamp);
}

MemoryBlock* CInstMemArrayGetAt::R2L_GetMem(uint32_t stamp, int)
{
    MemoryBlockArray* array = PullMemArray(0, stamp);
    const int i = PullInt(1, stamp);
    return array && i >= 0 && size_t(i) < array->blocks.size() ? &array->blocks[size_t(i)]
                                                               : nullptr;
}

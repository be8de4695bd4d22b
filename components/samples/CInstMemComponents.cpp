// The single-block components (see CInstMemComponents.h).
#include "components/samples/CInstMemComponents.h"

#include "platform/mfc/CArchive.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using samples::OwnedBlock;

// ---- producer ----

CInstMemProducer::~CInstMemProducer()
{
    samples::ReleaseBlock(m_block);
}

// Answers the held record itself, not a copy: null while the component is empty, and replaced by
// every swap, so a receiver has to pull again after a trigger.
MemoryBlock* CInstMemProducer::R2L_GetMem(uint32_t, int)
{
    return m_block.record;
}

// After std::swap the parameter holds the former block. The caller owns it from then on and must
// hand it to ReleaseBlock, or it leaks.
OwnedBlock CInstMemProducer::Swap(OwnedBlock next)
{
    std::swap(m_block, next);
    return next;
}

// ---- creator ----

CInstMemCreate::CInstMemCreate(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInstMemProducer(typeId, engine, parent, x, y)
{
    QueueForAfterLoad();
}

// Input 1 makes a new block, 2 empties the component and 3 gives the existing bytes a new channel
// count. Anything else, including 3 while empty, returns without a trigger.
void CInstMemCreate::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    OwnedBlock old;
    if (inIndex == 1)
    {
        const int size = PullInt(0, NewStamp());
        const bool stereo = PullBool(3, stamp);
        // The size is in bytes. Zero or less gives an empty block, and output 0 still fires so
        // that receivers can let go of the former one.
        old = Swap(size > 0 ? samples::MakeBlock(size, stereo ? 2 : 1) : OwnedBlock{});
    }
    else if (inIndex == 2)
        old = Swap({});
    else if (inIndex == 3 && m_block.record)
    {
        const int channels = PullBool(3, stamp) ? 2 : 1;
        old = Swap({samples::NewBlockRecord(m_block.buffer, m_block.record->bytes, channels),
                    m_block.buffer});
    }
    else
        return;
    RenewStamp(&stamp);
    Fire(0, stamp);
    // Comes after the trigger, so receivers can pull the new record while the former is still
    // valid. m_block goes along because after input 3 both hold the same buffer, which has to
    // outlive the old record.
    samples::ReleaseBlock(old, m_block);
}

void CInstMemCreate::ReLinkStreamInputs()
{
    Fire(0, NewStamp());
}

void CInstMemCreate::SaveBinData(CArchive& ar)
{
    if (!m_block.record)
    {
        // An empty component is a lone zero with no channel count after it; LoadBinData reads
        // nothing further for a size of 0, so the two must change together.
        ar << int32_t(0);
        return;
    }
    ar << int32_t(m_block.record->bytes) << int32_t(m_block.record->channels);
    ar.Write(m_block.buffer, size_t(m_block.record->bytes));
}

void CInstMemCreate::LoadBinData(CArchive& ar, int16_t version)
{
    int32_t size = 0;
    ar >> size;
    OwnedBlock next;
    if (size > 0)
    {
        int32_t channels = 1;
        // Records before version 106 carry no channel count. Reading one there would swallow the
        // first four bytes of the samples, so those blocks load as mono.
        if (version >= 106)
            ar >> channels;
        next = samples::LoadBlock(ar, size, channels);
    }
    samples::ReleaseBlock(Swap(next), m_block);
}

// ---- copy ----

void CInstMemCopy::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (inIndex != 3)
        return;
    MemoryBlock* destination = PullMem(0, stamp);
    MemoryBlock* source = PullMem(2, stamp);
    const int offset = std::max(PullInt(1, stamp), 0);
    if (!samples::HasBytes(destination) || !samples::HasBytes(source) ||
        offset >= destination->bytes)
        return;
    // Clips to the room left, at least 1 byte after the check above: with a 100-byte destination,
    // offset 90 and a 40-byte source, 10 bytes are copied.
    const int n = std::min(destination->bytes - offset, source->bytes);
    // The two ranges may overlap (a block copied into itself).
    std::memmove(reinterpret_cast<uint8_t*>(destination->data) + offset, source->data, size_t(n));
}

// ---- section ----

void CInstMemSection::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (inIndex != 3)
        return;
    MemoryBlock* source = PullMem(0, stamp);
    int start = PullInt(1, stamp);
    int length = PullInt(2, stamp);
    // Stays empty when the source has no bytes or the start lies at or past its end; the component
    // is then emptied and output 0 fires all the same.
    OwnedBlock next;
    if (samples::HasBytes(source))
    {
        const int size = source->bytes;
        start = std::max(start, 0);
        if (start < size)
        {
            // A length below 1 means up to the end. Comparing with size - start avoids the
            // overflow start + length could reach. Of 1000 bytes, start 900 and length 400 give
            // 100.
            if (length < 1 || length > size - start)
                length = size - start;
            next = samples::MakeBlock(length, source->channels);
            if (next.buffer)
                std::memmove(next.buffer, reinterpret_cast<const uint8_t*>(source->data) + start,
                             size_t(length));
        }
    }
    // The section may be of its own block: the old one goes before the trigger, after the copy.
    samples::ReleaseBlock(Swap(next), m_block);
    RenewStamp(&stamp);
    Fire(0, stamp);
}

// ---- information ----

void CInstMemInfo::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (inIndex != 0)
        return;
    const MemoryBlock* block = PullMem(0, NewStamp());
    m_address = block ? reinterpret_cast<uint64_t>(block->data) : 0;
    m_size = block ? block->bytes : 0;
    m_channels = block ? block->channels : 0;
    RenewStamp(&stamp);
    // Fires after the three fields are set, since a receiver may pull any of the outputs on the
    // first trigger.
    for (int i = 0; i < 4; ++i)
        Fire(i, stamp);
}

void CInstMemInfo::L2R_UpdateStreamType(uint32_t stamp, int inIndex)
{
    L2R_TriggerId(stamp, inIndex);
}

int CInstMemInfo::R2L_GetInt(uint32_t, int outIndex)
{
    switch (outIndex)
    {
    case 0:
        // The address needs two int outputs, upper half first. 0x180000010 gives 1 here and
        // 0x80000010 on output 1, which reads as a negative int, so joining them needs the lower
        // half taken as unsigned.
        return static_cast<int>(static_cast<uint32_t>(m_address >> 32));
    case 1:
        return static_cast<int>(static_cast<uint32_t>(m_address));
    case 2:
        return m_size;
    case 3:
        return m_channels;
    default:
        return 0;
    }
}

// ---- byte reader and writer ----

void CInstMemReadByte::L2R_TriggerId(uint32_t stamp, int)
{
    Fire(0, stamp);
}

int CInstMemReadByte::R2L_GetInt(uint32_t, int outIndex)
{
    const int position = PullInt(1, NewStamp());
    const MemoryBlock* block = PullMem(0, NewStamp());
    // Both error answers lie outside 0 to 255 and cannot be mistaken for a byte: -9999 for no
    // block or another output, 9999 for a position outside the block.
    if (outIndex != 0 || !block || !block->data)
        return -9999;
    if (position < 0 || position >= block->bytes)
        return 9999;
    return reinterpret_cast<const uint8_t*>(block->data)[position];
}

void CInstMemWriteByte::L2R_TriggerId(uint32_t, int inIndex)
{
    if (inIndex != 3)
        return;
    MemoryBlock* block = PullMem(0, NewStamp());
    const int position = PullInt(1, NewStamp());
    const int value = PullInt(2, NewStamp());
    // The cast keeps the low 8 bits: 300 is stored as 44 and -1 as 255.
    if (block && block->data && position >= 0 && position < block->bytes)
        reinterpret_cast<uint8_t*>(block->data)[position] = static_cast<uint8_t>(value);
}

// ---- block to float array ----

void CInstMemToFloatArray::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (inIndex != 3)
        return;
    // Cleared first, so a missing block or a start past the end leaves an empty array, not the
    // former values.
    m_values.clear();
    const MemoryBlock* block = PullMem(0, stamp);
    int first = PullInt(1, stamp);
    int count = PullInt(2, stamp);
    if (block && block->data)
    {
        // Start and count are in floats, not bytes or frames, so stereo samples stay interleaved.
        // Bytes short of a whole float are ignored: 10 bytes hold 2 values.
        const int c = block->bytes / 4;
        first = std::max(first, 0);
        if (first < c)
        {
            if (count < 1 || count > c - first)
                count = c - first;
            m_values.resize(size_t(count));
            std::memcpy(m_values.data(), block->data + first, size_t(count) * 4);
        }
    }
    Fire(0, NewStamp());
}

std::vector<float>* CInstMemToFloatArray::R2L_GetFloatArray(uint32_t, int)
{
    return &m_values;
}

int CInstMemToFloatArray::R2L_GetInt(uint32_t, int)
{
    return static_cast<int>(m_values.size());
}

// ---- peak reduction ----

void CInstMemStereoToFloatArray::L2R_TriggerId(uint32_t, int inIndex)
{
    if (inIndex == 0 || inIndex == 1)
        Reduce();
}

void CInstMemStereoToFloatArray::InputUnlinked(int)
{
    Reduce();
}

void CInstMemStereoToFloatArray::Reduce()
{
    // Without a block, or with a group size of 0 or less, the arrays stay empty and are announced
    // that way.
    for (auto& points : m_points)
        points.clear();
    const MemoryBlock* block = PullMem(0, NewStamp());
    const int perPoint = block ? PullInt(1, NewStamp()) : 0;
    if (block && block->data && perPoint > 0)
    {
        const bool mono = block->channels == 1;
        const int64_t c = mono ? block->bytes / 4 : (block->bytes / 4) / 2;
        if (c > 0)
        {
            const int64_t g = std::min<int64_t>(perPoint, c);
            // Rounds up so that a short last group gets its point: 10 frames in groups of 4 give
            // (10 + 3) / 4 = 3 points, for frames 0-3, 4-7 and 8-9.
            const int64_t points = (c + g - 1) / g;
            for (auto& p : m_points)
                p.reserve(size_t(points));
            float lmin = 0, lmax = 0, rmin = 0, rmax = 0;
            for (int64_t i = 0; i < c; ++i)
            {
                const float l = mono ? block->data[i] : block->data[2 * i];
                const float r = mono ? block->data[i] : block->data[2 * i + 1];
                // Each group starts from its own first frame. Starting from 0 would report a
                // minimum of 0 for a group lying wholly above zero.
                if (i % g == 0)
                {
                    lmin = lmax = l;
                    rmin = rmax = r;
                }
                lmin = std::min(lmin, l);
                lmax = std::max(lmax, l);
                rmin = std::min(rmin, r);
                rmax = std::max(rmax, r);
                // The second test closes a short last group: in the example of 10 frames, frame 9
                // is only the second of its group.
                if (i % g == g - 1 || i == c - 1)
                {
                    m_points[0].push_back(lmin);
                    m_points[1].push_back(lmax);
                    m_points[2].push_back(rmin);
                    m_points[3].push_back(rmax);
                }
            }
        }
    }
    m_count = static_cast<int32_t>(m_points[0].size());
    for (int i = 0; i < 5; ++i)
        Fire(i, NewStamp());
}

std::vector<float>* CInstMemStereoToFloatArray::R2L_GetFloatArray(uint32_t, int outIndex)
{
    return outIndex >= 0 && outIndex < 4 ? &m_points[outIndex] : nullptr;
}

int CInstMemStereoToFloatArray::R2L_GetInt(uint32_t, int outIndex)
{
    return outIndex == 4 ? m_count : 0;
}

// ---- arrays to blocks ----

CInstArrayToMem::CInstArrayToMem(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInstMemProducer(typeId, engine, parent, x, y)
{
    QueueForAfterLoad();
}

void CInstArrayToMem::L2R_TriggerId(uint32_t stamp, int)
{
    OwnedBlock next;
    if (GetKind() == Kind::FloatToFloat)
    {
        if (const std::vector<float>* values = PullFloats(0, stamp); values && !values->empty())
        {
            next = samples::MakeBlock(int64_t(values->size()) * 4, 1);
            if (next.buffer)
                std::memcpy(next.buffer, values->data(), values->size() * 4);
        }
    }
    else if (const std::vector<int32_t>* values = PullInts(0, stamp); values && !values->empty())
    {
        next = samples::MakeBlock(int64_t(values->size()) * 4, 1);
        // IntToInt keeps the bits of each integer in the float-typed buffer; IntToFloat converts
        // the value. Both take 4 bytes per element.
        if (next.buffer && GetKind() == Kind::IntToInt)
            std::memcpy(next.buffer, values->data(), values->size() * 4);
        else if (next.buffer)
            std::transform(values->begin(), values->end(), next.buffer,
                           [](int32_t v) { return static_cast<float>(v); });
    }
    // The input values are already copied here, so the former block can go before the trigger.
    samples::ReleaseBlock(Swap(next), m_block);
    RenewStamp(&stamp);
    Fire(0, stamp);
}

void CInstArrayToMem::ReLinkStreamInputs()
{
    L2R_TriggerId(NewStamp(), 0);
}

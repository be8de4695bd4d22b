// Code variables: binding to lanes, feeding from inputs, references, listing texts and the
// stream record in all its layouts.
#include "code/asm/CVar.h"

#include "code/asm/MemoryBlock.h"
#include "code/asm/RecycledBlocks.h"
#include "platform/app/CAppSettings.h"
#include "platform/mfc/CArchive.h"
#include "platform/msgbox/MessageSink.h"
#include "resources/StringResources.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <span>
#include <type_traits>

namespace
{
constinit std::atomic<ICodeVarModel*> g_model{nullptr};
constinit std::atomic<uint32_t> g_randomState{1};

// Connector types an array can be fed from.
constexpr int kConnectorFloatArray = 23;
constexpr int kConnectorIntArray = 24;
constexpr int kConnectorMem = 35;

constexpr unsigned kLargeArrayMessageId = 19229;

// Freed variables' blocks, kept for the next ones instead of going back to the C library: a
// text of 10^5 variables frees some 13 MB of them at once, which glibc would hand back to the
// kernel (the heap's top passes its trim threshold), so that the next assembly of the text
// faulted every page in anew. Kept by size class, 16 bytes apart, up to 256 bytes.
constexpr size_t kVariableClassBytes = 16;
constexpr size_t kVariableClasses = 16;

KeptBlocks& FreedVariables()
{
    // never destroyed: variables held by other static objects may be freed after main returns
    static KeptBlocks* store = new KeptBlocks(32u << 20);
    return *store;
}

template <class T> void Store(uint8_t* at, T value)
{
    std::memcpy(at, &value, sizeof value);
}

// Float to int as the processor truncates: NaN and out-of-range values give INT32_MIN.
int32_t TruncateToInt(float v)
{
    if (!(v > -2147483649.0f && v < 2147483648.0f))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// A source element converted to the array's type: floats into a float array bit for bit,
// into an int array truncated, into a double array converted; ints converted.
template <class T> T FromFloatBits(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    if constexpr (std::is_same_v<T, float>)
        return f;
    else if constexpr (std::is_same_v<T, int32_t>)
        return TruncateToInt(f);
    else
        return static_cast<double>(f);
}

template <class T> T FromInt(int32_t v)
{
    return static_cast<T>(v);
}

// A block the readers can use: data, and at least one frame.
bool UsableBlock(const MemoryBlock* block)
{
    if (!block || !block->data || block->bytes <= 0)
        return false;
    return block->bytes >= (block->channels >= 2 ? 8 : 4);
}

// The highest frame index of a block. A block of more than two channels is read two floats
// per frame by the readers' stereo path, so its frames are counted as 8 bytes too: the
// index never reaches past the block's end.
int32_t HighestFrame(const MemoryBlock& block)
{
    return block.bytes / (block.channels >= 2 ? 8 : 4) - 1;
}

// The largest float not above an index: a bound that rounded up (above 2^24) would let the
// code's clamp reach one frame past the end of the block.
float FloatNotAbove(int32_t index)
{
    float f = static_cast<float>(index);
    if (static_cast<double>(f) > static_cast<double>(index))
        f = std::nextafter(f, 0.0f);
    return f;
}

void* AllocateTable(size_t bytes)
{
    const size_t rounded = (bytes + 15) / 16 * 16;
    return std::aligned_alloc(16, rounded == 0 ? 16 : rounded);
}
} // namespace

ICodeVarModel* SetCodeVarModel(ICodeVarModel* model)
{
    return g_model.exchange(model);
}

ICodeVarModel* GetCodeVarModel()
{
    return g_model.load();
}

int CodeVarRandom()
{
    uint32_t state = g_randomState.load(std::memory_order_relaxed);
    uint32_t next;
    do
        next = state * 214013u + 2531011u;
    while (!g_randomState.compare_exchange_weak(state, next, std::memory_order_relaxed));
    return static_cast<int>((next >> 16) & 0x7FFF);
}

void SetCodeVarRandomSeed(uint32_t seed)
{
    g_randomState.store(seed);
}

std::unique_ptr<CVar> CVar::CreateByTag(int tag)
{
    switch (tag)
    {
    case TagFloat:
        return std::make_unique<CVarFloat>();
    case TagFloatArray:
        return std::make_unique<CVarFloatArray>();
    case TagInt:
        return std::make_unique<CVarInt>();
    case TagDouble:
        return std::make_unique<CVarDouble>();
    case TagDoubleArray:
        return std::make_unique<CVarDoubleArray>();
    case TagIntArray:
        return std::make_unique<CVarIntArray>();
    case TagMemRef:
        return std::make_unique<CVarMemRef>();
    case TagMemArrayRef:
        return std::make_unique<CVarMemArrayRef>();
    default:
        return nullptr;
    }
}

const char* CVar::GetRuntimeClassName() const
{
    static const char* const names[] = {"CVar",         "CVarFloat",  "CVarFloatArray",
                                        "CVarInt",      "CVarDouble", "CVarDoubleArray",
                                        "CVarIntArray", "CVarMemRef", "CVarMemArrayRef"};
    return m_tag >= 0 && m_tag <= TagMemArrayRef ? names[m_tag] : names[0];
}

// ---- binding ------------------------------------------------------------------------------

bool CVar::Bind(CInst* component, uint8_t* dataMemory, int lane, int32_t dataSize)
{
    // An offset of -1 or an unallocated variable must never turn into writes before or past
    // the data memory.
    const bool inside =
        m_offset >= 0 &&
        (dataSize < 0 || int64_t(m_offset) + int64_t(GetDataSize()) <= int64_t(dataSize));
    if (!dataMemory || lane < 0 || lane > 3 || !inside)
    {
        m_bound = nullptr;
        return false;
    }
    m_bound = dataMemory + m_offset;
    BindLane(component, lane);
    return true;
}

void CVar::BindLane(CInst*, int) {}

void CVar::Unbind(uint8_t*, int)
{
    m_bound = nullptr;
}

void* CVar::operator new(size_t size)
{
    const size_t c = (size + kVariableClassBytes - 1) / kVariableClassBytes;
    return c < kVariableClasses
               ? FreedVariables().Take(static_cast<int>(c), c * kVariableClassBytes)
               : ::operator new(size);
}

void CVar::operator delete(void* p, size_t size) noexcept
{
    const size_t c = (size + kVariableClassBytes - 1) / kVariableClassBytes;
    if (c < kVariableClasses)
        FreedVariables().Give(p, static_cast<int>(c), c * kVariableClassBytes);
    else
        ::operator delete(p);
}

// ---- references ---------------------------------------------------------------------------

void CVar::AddReference(int32_t position, int32_t addend, int32_t section)
{
    m_refs.push_back({position, section, addend});
}

const CVarReference* CVar::GetReference(int i) const
{
    return i >= 0 && i < GetReferenceCount() ? &m_refs[static_cast<size_t>(i)] : nullptr;
}

void CVar::CopyReferences(CVar* target) const
{
    if (target && target != this)
        target->m_refs = m_refs;
}

std::unique_ptr<CVar> CVar::WithPlace(std::unique_ptr<CVar> clone) const
{
    clone->m_offset = m_offset;
    CopyReferences(clone.get());
    return clone;
}

CString CVar::Dump() const
{
    return DumpValues() + DumpReferences();
}

CString CVar::DumpReferences() const
{
    if (m_refs.empty())
        return CString();
    CString text("  ");
    for (const CVarReference& r : m_refs)
        text.AppendFormat("%d.%d,", r.section, r.position);
    return text + "\r\n";
}

void CVar::Save(CArchive& ar) const
{
    ar << static_cast<uint8_t>(m_tag);
    SaveFields(ar);
}

void CVar::Load(CArchive& ar, int version)
{
    LoadFields(ar, version);
}

void CVar::SaveReferences(CArchive& ar) const
{
    // The count is 16 bits on file: a longer list would read back as another record.
    if (m_refs.size() > 32767)
        throw CArchiveException(CArchiveException::badIndex);
    ar << static_cast<int16_t>(m_refs.size());
    for (const CVarReference& r : m_refs)
        ar << r.position << static_cast<uint8_t>(r.section) << r.addend;
}

void CVar::LoadReferences(CArchive& ar, int version)
{
    m_refs.clear();
    int16_t count = ar.ReadValue<int16_t>();
    if (count < 0)
        throw CArchiveException(CArchiveException::badIndex);
    ar.RequireBytes(uint64_t(count) * 4);
    m_refs.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        CVarReference r{};
        if (version >= 39)
            r.position = ar.ReadValue<int32_t>();
        else
            r.position = ar.ReadValue<uint16_t>();
        r.section = ar.ReadValue<uint8_t>();
        if (version >= 140)
            r.addend = ar.ReadValue<int32_t>();
        else
            r.addend = ar.ReadValue<uint8_t>() * 4; // old records kept addend / 4 in a byte
        if (r.section > 3)
        {
            m_refs.clear();
            throw CArchiveException(CArchiveException::badIndex);
        }
        m_refs.push_back(r);
    }
}

namespace
{
template <class T> const char* LaneFormat()
{
    return std::is_same_v<T, int32_t> ? "={%d,%d,%d,%d}\r\n" : "={%f,%f,%f,%f}\r\n";
}

// printf arguments: int stays int, float and double go as double.
template <class T> auto Arg(T v)
{
    if constexpr (std::is_same_v<T, int32_t>)
        return v;
    else
        return static_cast<double>(v);
}

template <class T> void FormatLanes(CString& text, const std::array<T, 4>& v)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    text.AppendFormat(LaneFormat<T>(), Arg(v[0]), Arg(v[1]), Arg(v[2]), Arg(v[3]));
#pragma GCC diagnostic pop
}

template <class T> void ReadLanes(CArchive& ar, std::array<T, 4>& lanes, bool fourValues)
{
    if (fourValues)
    {
        for (T& v : lanes)
            ar >> v;
    }
    else
    {
        T v;
        ar >> v;
        lanes.fill(v);
    }
}
} // namespace

// ---- scalars ------------------------------------------------------------------------------

template <class T, int TagV> std::unique_ptr<CVar> CVarScalar<T, TagV>::Clone() const
{
    return WithPlace(std::make_unique<CVarScalar>(m_name, m_lanes));
}

template <class T, int TagV> void CVarScalar<T, TagV>::BindLane(CInst*, int lane)
{
    Store(m_bound + lane * sizeof(T), m_lanes[static_cast<size_t>(lane)]);
}

template <class T, int TagV> CString CVarScalar<T, TagV>::DumpValues() const
{
    CString text = m_name;
    FormatLanes(text, m_lanes);
    return text;
}

template <class T, int TagV> void CVarScalar<T, TagV>::SaveFields(CArchive& ar) const
{
    ar << m_name;
    for (T v : m_lanes)
        ar << v;
    ar << m_offset;
    SaveReferences(ar);
}

template <class T, int TagV> void CVarScalar<T, TagV>::LoadFields(CArchive& ar, int version)
{
    ar >> m_name;
    ReadLanes(ar, m_lanes, version >= 142);
    ar >> m_offset;
    LoadReferences(ar, version);
}

// ---- arrays -------------------------------------------------------------------------------

template <class T, int TagV>
CVarArray<T, TagV>::CVarArray(CString name, int32_t count)
    : CVar(TagV, std::move(name)),
      randLow(std::is_same_v<T, int32_t> ? std::numeric_limits<T>::min() : T(0)),
      randHigh(std::is_same_v<T, int32_t> ? std::numeric_limits<T>::max() : T(1)),
      m_count(count < 0 ? 0 : count)
{
    if (m_count > kLargeCodeArrayElements)
    {
        CAppSettings* settings = GetAppSettings();
        if (!settings->m_largeArrayWarningGiven)
        {
            settings->m_largeArrayWarningGiven = true;
            CString text = LoadResourceString(kLargeArrayMessageId);
            if (text.IsEmpty())
                text.Format("An array of more than %d elements was declared: it takes much "
                            "memory and time to set up.",
                            kLargeCodeArrayElements);
            kestrune::ShowMessage(text);
        }
    }
}

template <class T, int TagV> int CVarArray<T, TagV>::GetDataSize() const
{
    const int64_t size = int64_t(m_count) * 4 * int64_t(sizeof(T));
    return size > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                      : static_cast<int>(size);
}

template <class T, int TagV> std::unique_ptr<CVar> CVarArray<T, TagV>::Clone() const
{
    // The clone keeps how its elements start: a template cloned from the code cache binds as
    // the assembled original does.
    auto clone = std::make_unique<CVarArray>(m_name, m_count);
    clone->initKind = initKind;
    clone->fill = fill;
    clone->randLow = randLow;
    clone->randHigh = randHigh;
    clone->inputIndex = inputIndex;
    return WithPlace(std::move(clone));
}

template <class T, int TagV> void CVarArray<T, TagV>::SetElement(int32_t element, int lane, T value)
{
    Store(m_bound + (int64_t(element) * 4 + lane) * int64_t(sizeof(T)), value);
}

template <class T, int TagV> void CVarArray<T, TagV>::BindLane(CInst* component, int lane)
{
    switch (initKind)
    {
    case 0:
    case 1:
    {
        const T value = initKind == 0 ? T(0) : fill[static_cast<size_t>(lane)];
        for (int32_t i = 0; i < m_count; ++i)
            SetElement(i, lane, value);
        break;
    }
    case 2:
        for (int32_t i = 0; i < m_count; ++i)
        {
            const int r = CodeVarRandom();
            if constexpr (std::is_same_v<T, int32_t>)
            {
                // In 64 bits: the default full range (and any range whose width leaves
                // 32 bits) would divide by zero or overflow; an empty range gives the minimum.
                const int64_t width = int64_t(randHigh) - int64_t(randLow) + 1;
                const int64_t v = width > 0 ? r % width + randLow : randLow;
                SetElement(i, lane, static_cast<int32_t>(v));
            }
            else
            {
                SetElement(i, lane, T(r) / T(32767) * (randHigh - randLow) + randLow);
            }
        }
        break;
    case 3:
        if (component)
            if (ICodeVarModel* model = GetCodeVarModel())
                ReadInputLanes(model->NewStamp(component), lane, lane);
        break;
    default:
        break;
    }
}

template <class T, int TagV> void CVarArray<T, TagV>::ReadInput(uint32_t stamp)
{
    ReadInputLanes(stamp, 0, 3);
}

template <class T, int TagV>
void CVarArray<T, TagV>::ReadInputLanes(uint32_t stamp, int firstLane, int lastLane)
{
    if (!m_bound)
        return;
    ICodeVarModel* model = GetCodeVarModel();
    // The source: 32-bit floats (by their bits) or ints; none zeroes the columns.
    const uint32_t* floatBits = nullptr;
    const int32_t* ints = nullptr;
    int64_t available = 0;
    if (model && m_input)
    {
        switch (model->GetInputType(m_input))
        {
        case kConnectorMem:
            if (const MemoryBlock* block = model->GetMem(m_input, stamp); UsableBlock(block))
            {
                floatBits = reinterpret_cast<const uint32_t*>(block->data);
                available = block->bytes / 4;
            }
            break;
        case kConnectorFloatArray:
            if (const std::vector<float>* v = model->GetFloatArray(m_input, stamp))
            {
                floatBits = reinterpret_cast<const uint32_t*>(v->data());
                available = static_cast<int64_t>(v->size());
            }
            break;
        case kConnectorIntArray:
            if (const std::vector<int32_t>* v = model->GetIntArray(m_input, stamp))
            {
                ints = v->data();
                available = static_cast<int64_t>(v->size());
            }
            break;
        default:
            break;
        }
    }
    const bool hasSource = floatBits || ints;
    const int32_t n =
        hasSource ? static_cast<int32_t>(std::min<int64_t>(available, m_count)) : m_count;
    for (int lane = firstLane; lane <= lastLane; ++lane)
        for (int32_t i = 0; i < n; ++i)
        {
            T value = T(0);
            if (floatBits)
            {
                uint32_t bits;
                std::memcpy(&bits, floatBits + i, 4);
                if constexpr (std::is_same_v<T, float>)
                {
                    // bit for bit, signalling NaNs included
                    Store(m_bound + (int64_t(i) * 4 + lane) * 4, bits);
                    continue;
                }
                value = FromFloatBits<T>(bits);
            }
            else if (ints)
            {
                value = FromInt<T>(ints[i]);
            }
            SetElement(i, lane, value);
        }
}

template <class T, int TagV> CString CVarArray<T, TagV>::DumpValues() const
{
    CString text;
    text.Format("%s[%d]", m_name.GetString(), m_count);
    switch (initKind)
    {
    case 0:
        text += "=Zero\r\n";
        break;
    case 1:
        FormatLanes(text, fill);
        break;
    case 2:
        if constexpr (std::is_same_v<T, int32_t>)
            text.AppendFormat("=rand(%d,%d)\r\n", randLow, randHigh);
        else
            text.AppendFormat("=rand(%f,%f)\r\n", double(randLow), double(randHigh));
        break;
    default:
        break;
    }
    return text;
}

template <class T, int TagV> void CVarArray<T, TagV>::SaveFields(CArchive& ar) const
{
    ar << m_name << m_count << m_offset;
    SaveReferences(ar);
    ar << static_cast<uint8_t>(initKind);
    if (initKind == 1)
        for (T v : fill)
            ar << v;
    else if (initKind == 2)
        ar << randLow << randHigh;
    else if (initKind == 3)
        ar << inputIndex;
}

template <class T, int TagV> void CVarArray<T, TagV>::LoadFields(CArchive& ar, int version)
{
    constexpr bool isFloat = TagV == TagFloatArray;
    ar >> m_name >> m_count >> m_offset;
    // A negative count is no array: the record is corrupt.
    if (m_count < 0)
    {
        m_count = 0;
        throw CArchiveException(CArchiveException::badIndex);
    }
    LoadReferences(ar, version);
    if (isFloat && version < 38)
        return;
    initKind = ar.ReadValue<uint8_t>();
    if (initKind == 1)
        ReadLanes(ar, fill, version >= 142);
    else if (initKind == 2)
        ar >> randLow >> randHigh;
    else if (initKind == 3 && !(isFloat && version < 138))
        ar >> inputIndex;
}

// ---- memory references --------------------------------------------------------------------

template <int TagV, int DataSize> CVarMemoryRef<TagV, DataSize>::~CVarMemoryRef()
{
    for (void* table : m_tables)
        std::free(table);
}

template <int TagV, int DataSize> std::unique_ptr<CVar> CVarMemoryRef<TagV, DataSize>::Clone() const
{
    auto clone = std::make_unique<CVarMemoryRef>(m_name);
    clone->inputIndex = inputIndex;
    return WithPlace(std::move(clone));
}

template <int TagV, int DataSize>
void CVarMemoryRef<TagV, DataSize>::BindLane(CInst* component, int)
{
    // The record is shared by the lanes: every binding refreshes it.
    ICodeVarModel* model = GetCodeVarModel();
    if (model && component)
        ReadInput(model->NewStamp(component));
    else
        ReadInput(0);
}

template <int TagV, int DataSize> void CVarMemoryRef<TagV, DataSize>::ReadInput(uint32_t stamp)
{
    if (!m_bound)
        return;
    ICodeVarModel* model = m_input ? GetCodeVarModel() : nullptr;
    uint8_t record[DataSize] = {};
    if constexpr (TagV == TagMemRef)
    {
        //  0 data pointer, 8 size in bytes, 16 size in floats, 24 channel count,
        // 32-47 the highest frame index as four floats.
        const MemoryBlock* block = model ? model->GetMem(m_input, stamp) : nullptr;
        if (UsableBlock(block))
        {
            Store(record + 0, reinterpret_cast<uint64_t>(block->data));
            Store(record + 8, int64_t(block->bytes));
            Store(record + 16, int64_t(block->bytes / 4));
            Store(record + 24, int64_t(block->channels));
            const float highest = FloatNotAbove(HighestFrame(*block));
            for (int k = 0; k < 4; ++k)
                Store(record + 32 + 4 * k, highest);
        }
        std::memcpy(m_bound, record, DataSize);
    }
    else
    {
        //  0-15 block count as four ints, 16-31 highest block index as four floats, then the
        // addresses of the channel, pointer, size and highest-frame tables.
        const MemoryBlockArray* array = model ? model->GetMemArray(m_input, stamp) : nullptr;
        std::array<void*, 4> tables{};
        const size_t n = array ? array->blocks.size() : 0;
        if (n > 0 && n <= size_t(std::numeric_limits<int32_t>::max()))
        {
            tables = {AllocateTable(n * 4), AllocateTable(n * 8), AllocateTable(n * 4),
                      AllocateTable(n * 4)};
            if (!tables[0] || !tables[1] || !tables[2] || !tables[3])
            {
                for (void* t : tables)
                    std::free(t);
                throw std::bad_alloc();
            }
            auto* channels = static_cast<int32_t*>(tables[0]);
            auto* pointers = static_cast<uint64_t*>(tables[1]);
            auto* sizes = static_cast<int32_t*>(tables[2]);
            auto* frames = static_cast<float*>(tables[3]);
            for (size_t i = 0; i < n; ++i)
            {
                const MemoryBlock& b = array->blocks[i];
                const bool usable = UsableBlock(&b);
                channels[i] = usable ? b.channels : 0;
                pointers[i] = usable ? reinterpret_cast<uint64_t>(b.data) : 0;
                sizes[i] = usable ? b.bytes : 0;
                frames[i] = usable ? FloatNotAbove(HighestFrame(b)) : 0.0f;
            }
            const int32_t count = static_cast<int32_t>(n);
            const float highest = FloatNotAbove(count - 1);
            for (int k = 0; k < 4; ++k)
            {
                Store(record + 4 * k, count);
                Store(record + 16 + 4 * k, highest);
            }
            for (int t = 0; t < 4; ++t)
                Store(record + 32 + 8 * t, reinterpret_cast<uint64_t>(tables[size_t(t)]));
        }
        std::memcpy(m_bound, record, DataSize);
        for (void* old : m_tables)
            std::free(old);
        m_tables = tables;
    }
}

template <int TagV, int DataSize> CString CVarMemoryRef<TagV, DataSize>::DumpValues() const
{
    return m_name + "\r\n";
}

template <int TagV, int DataSize> void CVarMemoryRef<TagV, DataSize>::SaveFields(CArchive& ar) const
{
    ar << m_name << m_offset;
    SaveReferences(ar);
    ar << inputIndex;
}

template <int TagV, int DataSize>
void CVarMemoryRef<TagV, DataSize>::LoadFields(CArchive& ar, int version)
{
    ar >> m_name >> m_offset;
    LoadReferences(ar, version);
    ar >> inputIndex;
}

template class CVarScalar<float, CVar::TagFloat>;
template class CVarScalar<int32_t, CVar::TagInt>;
template class CVarScalar<double, CVar::TagDouble>;
template class CVarArray<float, CVar::TagFloatArray>;
template class CVarArray<int32_t, CVar::TagIntArray>;
template class CVarArray<double, CVar::TagDoubleArray>;
template class CVarMemoryRef<CVar::TagMemRef, 48>;
template class CVarMemoryRef<CVar::TagMemArrayRef, 64>;

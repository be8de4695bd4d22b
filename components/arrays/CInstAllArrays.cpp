// The generic array components (see CInstAllArrays.h).
#include "components/arrays/CInstAllArrays.h"

#include "components/values/ComponentTexts.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CSynth.h"
#include "engine/ComponentFactory.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace
{
// The templates in this namespace call their own parameter T, which hides this constant inside
// them, so a template that needs the connector type must name its parameter otherwise, as those
// further down do with E.
constexpr int T = kConnectorTypeTemplate;
constexpr int S = kConnectorTypeString;
constexpr int I = kConnectorTypeInt;
constexpr int FA = kConnectorTypeFloatArray;
constexpr int IA = kConnectorTypeIntArray;
constexpr int SA = kConnectorTypeStringArray;
// Records of the append and the length hold connector types from this format version on.
constexpr int16_t kTypesPayloadVersion = 152;

// Types other than the three arrays, Template among them, give kArrayNone, which makes Recompute
// drop the held array.
int KindOfType(int type)
{
    switch (type)
    {
    case FA:
        return kArrayFloat;
    case IA:
        return kArrayInt;
    case SA:
        return kArrayString;
    default:
        return kArrayNone;
    }
}

template <class T> int KindOf()
{
    if constexpr (std::is_same_v<T, float>)
        return kArrayFloat;
    else if constexpr (std::is_same_v<T, int32_t>)
        return kArrayInt;
    else
        return kArrayString;
}

// Maps the element type to the connector type that an output must have before Answer serves it.
// Whatever is neither float nor int32_t counts as a string, so a new element type needs its own
// branch.
template <class T> int TypeOf()
{
    if constexpr (std::is_same_v<T, float>)
        return FA;
    else if constexpr (std::is_same_v<T, int32_t>)
        return IA;
    else
        return SA;
}

// The vector stays the property of whoever answers the pull, so callers copy from it and never
// change or free it. A missing input gives null, which the callers treat like an empty array.
template <class T> std::vector<T>* PullArray(CInstInput* in, uint32_t stamp)
{
    if (!in)
        return nullptr;
    if constexpr (std::is_same_v<T, float>)
        return in->R2L_GetFloatArray(stamp);
    else if constexpr (std::is_same_v<T, int32_t>)
        return in->R2L_GetIntArray(stamp);
    else
        return in->R2L_GetStringArray(stamp);
}

// Only the upper bound is checked, so inIndex must not be negative.
CInstInput* InputAt(CInst& c, int inIndex)
{
    return inIndex < c.GetInputCount() ? c.m_inputs[static_cast<size_t>(inIndex)] : nullptr;
}

// The engine lock for a scope, when the component has an engine (it is recursive).
class EngineLockIf
{
  public:
    // The decision is taken once and kept in m_locked, so the destructor unlocks exactly when the
    // constructor locked.
    explicit EngineLockIf(CInst& c) : m_locked(c.GetSynth() != nullptr)
    {
        if (m_locked)
            LockEngine();
    }
    ~EngineLockIf()
    {
        if (m_locked)
            UnlockEngine();
    }
    // A copy would release the same lock a second time.
    EngineLockIf(const EngineLockIf&) = delete;
    EngineLockIf& operator=(const EngineLockIf&) = delete;

  private:
    bool m_locked;
};

template <class T> void Sort(std::vector<T>& v)
{
    if constexpr (std::is_same_v<T, float>)
        arrays::SortFloats(v);
    else if constexpr (std::is_same_v<T, int32_t>)
        arrays::SortInts(v);
    else
        arrays::SortStrings(v);
}
} // namespace

namespace arrays
{
void SortFloats(std::vector<float>& values)
{
    // NaN breaks the ordering std::sort relies on: keep them out of it, at the end.
    const auto numbers =
        std::partition(values.begin(), values.end(), [](float f) { return !std::isnan(f); });
    // For {3, NaN, 1} the partition leaves {3, 1, NaN} with `numbers` at index 2, and sorting the
    // first two gives {1, 3, NaN}.
    std::sort(values.begin(), numbers);
}

void SortInts(std::vector<int32_t>& values)
{
    std::sort(values.begin(), values.end());
}

void SortStrings(std::vector<CString>& values)
{
    // The views carry explicit lengths, so a zero byte inside a string is compared like any other
    // byte. A string that is the start of another goes first: "ab" before "abc".
    std::sort(values.begin(), values.end(),
              [](const CString& a, const CString& b)
              {
                  return std::string_view(a.GetString(), static_cast<size_t>(a.GetLength())) <
                         std::string_view(b.GetString(), static_cast<size_t>(b.GetLength()));
              });
}
} // namespace arrays

// Swapping with a temporary releases the capacity, which clear() would keep. The vector of kind
// `k` itself is left as it is.
void HeldArray::SetKind(int k)
{
    if (k != kArrayFloat)
        std::vector<float>().swap(floats);
    if (k != kArrayInt)
        std::vector<int32_t>().swap(ints);
    if (k != kArrayString)
        std::vector<CString>().swap(strings);
    kind = k;
}

// `k` and T must name the same kind, because only `k` is checked against the held one. Null means
// that another kind is held, so callers that dereference the result call SetKind first.
template <class T> std::vector<T>* HeldArray::As(int k)
{
    if (kind != k)
        return nullptr;
    if constexpr (std::is_same_v<T, float>)
        return &floats;
    else if constexpr (std::is_same_v<T, int32_t>)
        return &ints;
    else
        return &strings;
}

// ---- append ----

KESTRUNE_COMPONENT_TEXTS(CInstAllArrayAppend, 22565, 22566)

CInstAllArrayAppend::CInstAllArrayAppend(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                         int y)
    : CInstAllBase(static_cast<int16_t>(GetFactoryCreatedAs(typeId)), engine, parent, x, y)
{
    // The base constructor got the mapped id, but this step needs typeId as it was passed in: an
    // older single-kind id fixes the type of input 0.
    ApplyLegacyId(typeId, 1);
}

const AllowedTypesTable& CInstAllArrayAppend::GetAllowedTypes()
{
    // Each row is one permitted combination: the two inputs, then the output. All three share one
    // kind, so arrays of different kinds can't be joined.
    static const AllowedTypesTable rows = {{T, T, T}, {FA, FA, FA}, {IA, IA, IA}, {SA, SA, SA}};
    return rows;
}

void CInstAllArrayAppend::LoadBinData(CArchive& ar, int16_t version)
{
    // Records before the types version hold no connector types, so nothing is read from the
    // archive for them and the types are resolved afresh.
    if (version >= kTypesPayloadVersion)
        CInstAllBase::LoadBinData(ar, version);
    else
        ResolveConnectorTypes(false, -1);
}

void CInstAllArrayAppend::Recompute(uint32_t stamp)
{
    EngineLockIf lock(*this);
    const int kind = KindOfType(InputType(0));
    // The tag is a null pointer that is never dereferenced; it only tells the generic lambda which
    // element type to use.
    const auto join = [&](auto* tag)
    {
        using E = std::remove_pointer_t<decltype(tag)>;
        // The kind is set before the inputs are pulled. In a feedback loop, a nested pull with the
        // same stamp then finds the kind matching and gets the held array instead of recursing.
        if (m_array.kind != kind)
            m_array.SetKind(kind);
        const std::vector<E>* a = PullArray<E>(InputAt(*this, 0), stamp);
        const std::vector<E>* b = PullArray<E>(InputAt(*this, 1), stamp);
        std::vector<E> joined; // the inputs may hand out this component's own array
        joined.reserve((a ? a->size() : 0) + (b ? b->size() : 0));
        if (a)
            joined.insert(joined.end(), a->begin(), a->end());
        if (b)
            joined.insert(joined.end(), b->begin(), b->end());
        // The swap changes the contents but not the vector's address. {1, 2} and {3} give {1, 2,
        // 3}; with one input missing the result is a copy of the other, with both missing it is
        // empty.
        m_array.As<E>(kind)->swap(joined);
    };
    switch (kind)
    {
    case kArrayFloat:
        join(static_cast<float*>(nullptr));
        break;
    case kArrayInt:
        join(static_cast<int32_t*>(nullptr));
        break;
    case kArrayString:
        join(static_cast<CString*>(nullptr));
        break;
    default:
        m_array.SetKind(kArrayNone);
        break;
    }
}

template <class E>
std::vector<E>* CInstAllArrayAppend::Answer(uint32_t stamp, int outIndex, int kind)
{
    if (outIndex < 0 || outIndex >= GetOutputCount() || !OutputIs(outIndex, TypeOf<E>()))
        return nullptr;
    // A kind mismatch, as on the first pull or after a type change, always recomputes. The stamp
    // is stored first so that a nested pull sees it as already handled.
    if (m_array.kind != kind)
    {
        m_pullStamp = static_cast<int32_t>(stamp);
        Recompute(stamp);
    }
    else if (SetIntIfChanged(static_cast<int32_t>(stamp), &m_pullStamp) &&
             static_cast<int32_t>(stamp) != m_triggerStamp && IsInMultiLinkSend())
        Recompute(stamp);
    // Null if input 0 led Recompute to a kind other than the one asked for.
    return m_array.As<E>(kind);
}

std::vector<int32_t>* CInstAllArrayAppend::R2L_GetIntArray(uint32_t stamp, int outIndex)
{
    return Answer<int32_t>(stamp, outIndex, kArrayInt);
}
std::vector<float>* CInstAllArrayAppend::R2L_GetFloatArray(uint32_t stamp, int outIndex)
{
    return Answer<float>(stamp, outIndex, kArrayFloat);
}
std::vector<CString>* CInstAllArrayAppend::R2L_GetStringArray(uint32_t stamp, int outIndex)
{
    return Answer<CString>(stamp, outIndex, kArrayString);
}

void CInstAllArrayAppend::L2R_TriggerId(uint32_t stamp, int)
{
    // A stamp seen before is dropped, which ends triggers that come back round a loop.
    if (!SetIntIfChanged(static_cast<int32_t>(stamp), &m_triggerStamp))
        return;
    Recompute(stamp);
    RenewStamp(&stamp);
    // The renewed stamp is remembered too, so a receiver that pulls with it gets the array just
    // computed, and a trigger returning with it is dropped.
    m_triggerStamp = static_cast<int32_t>(stamp);
    if (CInstOutput* out = GetOutput(0))
        out->L2R_TriggerId(stamp);
}

// ---- length ----

KESTRUNE_COMPONENT_TEXTS(CInstAllLength, 21783, 21784)

CInstAllLength::CInstAllLength(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInstAllBase(static_cast<int16_t>(GetFactoryCreatedAs(typeId)), engine, parent, x, y)
{
    ApplyLegacyId(typeId, 1);
}

const AllowedTypesTable& CInstAllLength::GetAllowedTypes()
{
    // One input, then the output, which is Int whatever the input holds.
    static const AllowedTypesTable rows = {{T, I}, {S, I}, {FA, I}, {IA, I}, {SA, I}};
    return rows;
}

void CInstAllLength::LoadBinData(CArchive& ar, int16_t version)
{
    if (version >= kTypesPayloadVersion)
        CInstAllBase::LoadBinData(ar, version);
    else
        ResolveConnectorTypes(false, -1);
}

// Nothing is cached: each call pulls the input again. A missing input, a null array or an
// unresolved type counts as 0.
int CInstAllLength::R2L_GetInt(uint32_t stamp, int)
{
    CInstInput* in = InputAt(*this, 0);
    if (!in)
        return 0;
    const auto count = [](const auto* a) { return a ? static_cast<int>(a->size()) : 0; };
    switch (InputType(0))
    {
    case S:
        return in->R2L_GetString(stamp).GetLength();
    case FA:
        return count(in->R2L_GetFloatArray(stamp));
    case IA:
        return count(in->R2L_GetIntArray(stamp));
    case SA:
        return count(in->R2L_GetStringArray(stamp));
    default:
        return 0;
    }
}

void CInstAllLength::L2R_TriggerId(uint32_t stamp, int)
{
    // There is nothing to compute here, since receivers pull the length when they want it.
    if (CInstOutput* out = GetOutput(0))
        out->L2R_TriggerId(stamp);
}

// ---- sort ----

KESTRUNE_COMPONENT_TEXTS(CInstAllSort, 20150, 20151)

CInstAllSort::CInstAllSort(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInstAllBase(static_cast<int16_t>(GetFactoryCreatedAs(typeId)), engine, parent, x, y)
{
    // Has to be worked out from the original typeId. Here the id, passed on by LoadBinData,
    // decides whether types are read, where the append and the length go by version alone.
    m_readsPayload = FindGenericLegacyId(typeId) == nullptr;
    ApplyLegacyId(typeId, 1);
}

const AllowedTypesTable& CInstAllSort::GetAllowedTypes()
{
    static const AllowedTypesTable rows = {{T, T}, {FA, FA}, {IA, IA}, {SA, SA}};
    return rows;
}

void CInstAllSort::LoadBinData(CArchive& ar, int16_t version)
{
    LoadTypesIf(m_readsPayload, ar, version);
}

template <class E> std::vector<E>* CInstAllSort::Answer(uint32_t stamp, int outIndex, int kind)
{
    if (outIndex < 0 || outIndex >= GetOutputCount() || !OutputIs(outIndex, TypeOf<E>()))
        return nullptr;
    // Sorting happens at most once per stamp; further pulls with the same stamp get the held
    // result. The stamp is stored before the input is pulled, so a loop back to this output ends
    // here.
    if (!SetIntIfChanged(static_cast<int32_t>(stamp), &m_pullStamp))
        return m_array.As<E>(kind);
    EngineLockIf lock(*this);
    if (m_array.kind != kind)
        m_array.SetKind(kind);
    std::vector<E>* held = m_array.As<E>(kind);
    if (const std::vector<E>* in = PullArray<E>(InputAt(*this, 0), stamp))
    {
        // The input is copied so that its owner keeps its order. When a loop hands back the held
        // array itself, it is sorted in place.
        if (in != held)
            *held = *in;
        Sort(*held);
    }
    else
        held->clear();
    return held;
}

std::vector<int32_t>* CInstAllSort::R2L_GetIntArray(uint32_t stamp, int outIndex)
{
    return Answer<int32_t>(stamp, outIndex, kArrayInt);
}
std::vector<float>* CInstAllSort::R2L_GetFloatArray(uint32_t stamp, int outIndex)
{
    return Answer<float>(stamp, outIndex, kArrayFloat);
}
std::vector<CString>* CInstAllSort::R2L_GetStringArray(uint32_t stamp, int outIndex)
{
    return Answer<CString>(stamp, outIndex, kArrayString);
}

void CInstAllSort::L2R_TriggerId(uint32_t stamp, int)
{
    // Only passes the trigger on; the sorting waits for a pull with a new stamp.
    if (SetIntIfChanged(static_cast<int32_t>(stamp), &m_triggerStamp))
        if (CInstOutput* out = GetOutput(0))
            out->L2R_TriggerId(stamp);
}

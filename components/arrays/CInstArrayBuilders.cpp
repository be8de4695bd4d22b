// The float and integer array builders (see CInstArrayBuilders.h).
#include "components/arrays/CInstArrayBuilders.h"

#include "components/arrays/ArrayValues.h"
#include "components/values/ComponentTexts.h"
#include "platform/mfc/CArchive.h"

namespace
{
// Value and index are only pulled. The other five inputs each start an edit in L2R_TriggerId, so a
// trigger on value or index ends in its default case and changes nothing.
enum : int
{
    kInValue = 0,
    kInIndex = 1,
    kInSet = 2,
    kInClear = 3,
    kInCopy = 4,
    kInInsert = 5,
    kInDelete = 6,
};
enum : int
{
    kOutArray = 0,
    kOutDone = 1,
    kOutLength = 2,
};
// The stream versions LoadFrom compares against. For an older stream it reads nothing from the
// archive and leaves the array as it is.
constexpr int16_t kFloatPayloadVersion = 77;
constexpr int16_t kIntPayloadVersion = 89;
} // namespace

template <class T> bool CInstArrayBuilderOf<T>::Reach(int32_t index)
{
    // The one is added in 64 bits, so the largest 32-bit index cannot overflow before the size
    // check.
    if (index < 0 || !arrays::SizeAllowed(static_cast<int64_t>(index) + 1))
        return false;
    // Grows and never shrinks: with 3 elements, index 5 gives 6, and elements 3 and 4 stay zero
    // until something sets them.
    if (static_cast<size_t>(index) >= m_array.size())
        m_array.resize(static_cast<size_t>(index) + 1, T{});
    return true;
}

template <class T> void CInstArrayBuilderOf<T>::FireEdit(uint32_t stamp, size_t oldLength)
{
    arrays::Fire(*this, kOutArray, stamp);
    arrays::Fire(*this, kOutDone, stamp);
    // The caller passes the length from before its edit. A set inside the array fires two outputs,
    // one that grows it fires all three.
    if (m_array.size() != oldLength)
        arrays::Fire(*this, kOutLength, stamp);
}

template <class T> void CInstArrayBuilderOf<T>::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    // All outputs of one edit fire with this stamp, while each pull below takes a fresh one of its
    // own.
    RenewStamp(&stamp);
    const size_t oldLength = m_array.size();
    switch (inIndex)
    {
    case kInSet:
    {
        const T value = arrays::InValue<T>(*this, kInValue, NewStamp());
        const int32_t index = arrays::InInt(*this, kInIndex, NewStamp());
        // A refused index ends the edit here, with the array unchanged and nothing fired.
        if (!Reach(index))
            return;
        m_array[static_cast<size_t>(index)] = value;
        FireEdit(stamp, oldLength);
        break;
    }
    case kInClear:
        // Clearing does not fire the done output, and it fires the length even when the array was
        // already empty.
        m_array.clear();
        arrays::Fire(*this, kOutArray, stamp);
        arrays::Fire(*this, kOutLength, stamp);
        break;
    case kInCopy:
    {
        std::vector<T>* source = arrays::InArray<T>(*this, kInCopy, NewStamp());
        // A missing source counts as an empty one. The array's own address means its output is
        // linked back to it and there is nothing to copy.
        if (!source)
            m_array.clear();
        else if (source != &m_array)
            m_array = *source;
        arrays::Fire(*this, kOutArray, stamp);
        arrays::Fire(*this, kOutDone, stamp);
        arrays::Fire(*this, kOutLength, stamp);
        break;
    }
    case kInInsert:
    {
        const T value = arrays::InValue<T>(*this, kInValue, NewStamp());
        const int32_t index = arrays::InInt(*this, kInIndex, NewStamp());
        // Tested before the cast to size_t below, which would turn a negative index into a very
        // large one.
        if (index < 0)
            return;
        // At or past the end an insert acts like a set: with 3 elements, index 3 appends and index
        // 5 leaves zeros at 3 and 4.
        if (static_cast<size_t>(index) >= m_array.size())
        {
            if (!Reach(index))
                return;
            m_array[static_cast<size_t>(index)] = value;
        }
        else
        {
            // Inside the array the length grows by one and the elements from the index on move up
            // one place.
            if (!arrays::SizeAllowed(static_cast<int64_t>(m_array.size()) + 1))
                return;
            m_array.insert(m_array.begin() + index, value);
        }
        FireEdit(stamp, oldLength);
        break;
    }
    case kInDelete:
    {
        const int32_t index = arrays::InInt(*this, kInIndex, NewStamp());
        if (index < 0 || static_cast<size_t>(index) >= m_array.size())
            return;
        // The length has dropped by one, so FireEdit fires all three outputs.
        m_array.erase(m_array.begin() + index);
        FireEdit(stamp, oldLength);
        break;
    }
    default:
        break;
    }
}

template <class T> int CInstArrayBuilderOf<T>::R2L_GetInt(uint32_t, int outIndex)
{
    return outIndex == kOutLength ? static_cast<int>(m_array.size()) : 0;
}

template <class T> CString CInstArrayBuilderOf<T>::R2L_GetString(uint32_t, int)
{
    CString text;
    for (T v : m_array)
    {
        // The format is chosen at compile time to match T. Each value ends its own line, so an
        // empty array gives an empty text.
        if constexpr (std::is_same_v<T, float>)
            text.AppendFormat("%f\r\n", static_cast<double>(v));
        else
            text.AppendFormat("%d\r\n", v);
    }
    return text;
}

template <class T> void CInstArrayBuilderOf<T>::SaveBinData(CArchive& ar)
{
    arrays::WriteRecord(ar, m_array);
}

template <class T>
void CInstArrayBuilderOf<T>::LoadFrom(CArchive& ar, int16_t version, int16_t firstVersion)
{
    if (version >= firstVersion)
        arrays::ReadRecord(ar, m_array);
}

// The member bodies are defined in this source file, so the two element types in use are
// instantiated here for other files to link against.
template class CInstArrayBuilderOf<float>;
template class CInstArrayBuilderOf<int32_t>;

KESTRUNE_COMPONENT_TEXTS(CInstFloatArray2, 21790, 21789)
KESTRUNE_COMPONENT_TEXTS(CInstIntArray, 22564, 22563)

void CInstFloatArray2::LoadBinData(CArchive& ar, int16_t version)
{
    LoadFrom(ar, version, kFloatPayloadVersion);
}

std::vector<float>* CInstFloatArray2::R2L_GetFloatArray(uint32_t, int)
{
    return &m_array;
}

void CInstIntArray::LoadBinData(CArchive& ar, int16_t version)
{
    LoadFrom(ar, version, kIntPayloadVersion);
}

std::vector<int32_t>* CInstIntArray::R2L_GetIntArray(uint32_t, int)
{
    return &m_array;
}

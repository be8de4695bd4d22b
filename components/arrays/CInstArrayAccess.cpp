// Element access, extremes and the indexed float store (see CInstArrayAccess.h).
#include "components/arrays/CInstArrayAccess.h"

#include "components/arrays/ArrayValues.h"
#include "components/values/ComponentTexts.h"
#include "platform/mfc/CArchive.h"

namespace
{
// From this version on the record holds the fetched value; older records hold nothing to read.
constexpr int16_t kGetAtValueVersion = 94;
} // namespace

// ---- get-at ----

template <class T> void CInstGetAtOf<T>::Fetch()
{
    // Each input is pulled with a fresh stamp, so a source that works once per stamp, like the
    // sort, doesn't answer with an old result. A missing array or an index outside it gives 0:
    // with three elements, index 2 is the last and 3 gives 0.
    const std::vector<T>* array = arrays::InArray<T>(*this, 0, NewStamp());
    const int32_t index = arrays::InInt(*this, 1, NewStamp());
    m_value = array && index >= 0 && static_cast<size_t>(index) < array->size()
                  ? (*array)[static_cast<size_t>(index)]
                  : T{};
}

template <class T> void CInstGetAtOf<T>::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    RenewStamp(&stamp);
    // The array and the index alone cause nothing; input 2 makes the fetch. The value is stored
    // before the outputs fire, so receivers pull the new one.
    if (inIndex != 2)
        return;
    Fetch();
    arrays::Fire(*this, 0, stamp);
    arrays::Fire(*this, 1, stamp);
}

template <class T> void CInstGetAtOf<T>::LoadBinData(CArchive& ar, int16_t version)
{
    if (version >= kGetAtValueVersion)
    {
        ar >> m_value;
        return;
    }
    // The inputs can't be relied on while the record is being read, so the fetch is put off until
    // ReLinkStreamInputs.
    m_recompute = true;
    QueueForAfterLoad();
}

template <class T> void CInstGetAtOf<T>::SaveBinData(CArchive& ar)
{
    ar << m_value;
}

template <class T> void CInstGetAtOf<T>::ReLinkStreamInputs()
{
    if (!m_recompute)
        return;
    // Cleared first, so the fetch is made once per load.
    m_recompute = false;
    Fetch();
}

// The member templates are defined in this source file, so other files can link only the element
// types instantiated here.
template class CInstGetAtOf<float>;
template class CInstGetAtOf<int32_t>;

KESTRUNE_COMPONENT_TEXTS(CInstFloatGetAt, 21820, 21819)
KESTRUNE_COMPONENT_TEXTS(CInstIntGetAt, 22570, 22569)

float CInstFloatGetAt::R2L_GetFloat(uint32_t, int)
{
    // Pulling never fetches; it repeats the value of the last trigger or load.
    return m_value;
}

int CInstIntGetAt::R2L_GetInt(uint32_t, int)
{
    return m_value;
}

// ---- extremes ----

KESTRUNE_COMPONENT_TEXTS(CInstFloatArrayMax, 22359, 22358)
KESTRUNE_COMPONENT_TEXTS(CInstFloatArrayMin, 21804, 21803)

void CInstFloatArrayExtreme::L2R_TriggerId(uint32_t stamp, int)
{
    // Reset first, so a missing or empty array gives index 0 and value 0, and both outputs still
    // fire.
    m_index = 0;
    m_value = 0.0f;
    if (const std::vector<float>* array = arrays::InFloats(*this, 0, stamp);
        array && !array->empty())
    {
        const std::vector<float>& a = *array;
        // The comparison is strict, so the first of equal elements wins: the maximum of {2, 5, 5}
        // is 5 at index 1.
        size_t best = 0;
        for (size_t i = 1; i < a.size(); ++i)
            if (m_maximum ? a[i] > a[best] : a[i] < a[best])
                best = i;
        m_index = static_cast<int32_t>(best);
        m_value = a[best];
    }
    RenewStamp(&stamp);
    arrays::Fire(*this, 0, stamp);
    arrays::Fire(*this, 1, stamp);
}

int CInstFloatArrayExtreme::R2L_GetInt(uint32_t, int outIndex)
{
    if (outIndex == 0)
        return m_index;
    if (outIndex != 1)
        return 0;
    // Toward zero; values beyond the int range (and NaN) give 0 rather than undefined.
    if (!(m_value > -2147483648.0f && m_value < 2147483648.0f))
        return 0;
    // -3.7 becomes -3. The largest float that gets here is 2147483520, the one just below 2^31.
    return static_cast<int>(m_value);
}

float CInstFloatArrayExtreme::R2L_GetFloat(uint32_t, int outIndex)
{
    if (outIndex == 0)
        return static_cast<float>(m_index);
    return outIndex == 1 ? m_value : 0.0f;
}

// ---- the indexed store ----

KESTRUNE_COMPONENT_TEXTS(CInstFloatArray, 21788, 21787)

void CInstFloatArray::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    // The stamp is shared by all inputs, so of several triggers with one stamp only the first
    // takes effect.
    if (!SetIntIfChanged(static_cast<int32_t>(stamp), &m_lastStamp))
        return;
    switch (inIndex)
    {
    case 0:
    {
        const int32_t size = arrays::InInt(*this, 0, NewStamp());
        // A negative size or one beyond the cap is refused: the store stays as it is.
        if (!arrays::SizeAllowed(size) || static_cast<size_t>(size) == m_store.size())
            return;
        // Growing keeps the elements and adds zeros; shrinking drops the end. m_index is not
        // adjusted, so the other cases check it again.
        m_store.resize(static_cast<size_t>(size), 0.0f);
        break;
    }
    case 1:
    {
        const int32_t index = arrays::InInt(*this, 1, NewStamp());
        // A negative index becomes 0. One past the end is still remembered, and writes work once
        // the store has grown beyond it.
        m_index = index < 0 ? 0 : index;
        if (static_cast<size_t>(m_index) >= m_store.size())
            return;
        m_value = m_store[static_cast<size_t>(m_index)];
        arrays::Fire(*this, 0, stamp);
        break;
    }
    case 2:
        // Writes go to the index last set through input 1; after shrinking from 4 elements to 2,
        // index 3 is refused.
        if (static_cast<size_t>(m_index) >= m_store.size())
            return;
        m_value = arrays::InFloat(*this, 2, NewStamp());
        m_store[static_cast<size_t>(m_index)] = m_value;
        arrays::Fire(*this, 0, stamp);
        break;
    default:
        break;
    }
}

float CInstFloatArray::R2L_GetFloat(uint32_t, int)
{
    return m_value;
}

void CInstFloatArray::LoadBinData(CArchive& ar, int16_t)
{
    // Only the store is in the record, not the index or the last value; reading and writing must
    // keep the same layout.
    arrays::ReadRecord(ar, m_store);
}

void CInstFloatArray::SaveBinData(CArchive& ar)
{
    arrays::WriteRecord(ar, m_store);
}

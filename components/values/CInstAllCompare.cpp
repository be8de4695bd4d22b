// The generic comparison and the change detector (see CInstAllCompare.h).
#include "components/values/CInstAllCompare.h"

#include "components/values/ComponentTexts.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/ComponentFactory.h"

#include <cstring>

namespace
{
// Answers pulls by comparing two inputs, and lets triggers through once per stamp or on a changed
// value. The comparison turns an older type id into an operator id in its constructor, and from
// then on GetTypeId() selects both the texts and the relation. It stores no result: R2L_GetBoolean
// reads both inputs at each pull and passes them to the test for input A's type, while its trigger
// side only remembers the last stamp. The change detector works the other way round, as its
// trigger samples the input and the outcome decides whether anything is sent.
constexpr int kEqual = 1048;
constexpr int kLess = 1049;
constexpr int kLessEqual = 1050;
constexpr int kGreater = 1051;
constexpr int kGreaterEqual = 1052;

struct OperatorTexts
{
    int op;
    unsigned name;
    unsigned help;
};
constexpr OperatorTexts kTexts[] = {{kLess, 20095, 20090},
                                    {kLessEqual, 20093, 20088},
                                    {kGreater, 20096, 20091},
                                    {kGreaterEqual, 20094, 20089}};

// An operator without a row, 1048 included, gets the equality texts, in line with the default
// branches of Holds and CompareFloatArrays.
OperatorTexts TextsOf(int op)
{
    for (const OperatorTexts& t : kTexts)
        if (t.op == op)
            return t;
    return {kEqual, 20097, 20087};
}
} // namespace

// ---- CInstAllCompare ----

int CInstAllCompare::OperatorTypeId(int typeId)
{
    // Several older ids share one operator, for example 311 and 316 both give 1051. An id that is
    // already an operator, such as 1050, falls through unchanged.
    switch (typeId)
    {
    case 95:
    case 313:
    case 314:
        return kEqual;
    case 208:
    case 309:
        return kLess;
    case 310:
    case 315:
        return kLessEqual;
    case 311:
    case 316:
        return kGreater;
    case 312:
    case 317:
        return kGreaterEqual;
    default:
        return typeId;
    }
}

CInstAllCompare::CInstAllCompare(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInstAllBase(static_cast<int16_t>(OperatorTypeId(typeId)), engine, parent, x, y)
{
    // Needs the id as passed in, not the mapped one: 313 and 314 both became 1048, so only the raw
    // id still tells them apart.
    ApplyLegacyId(typeId, 1);
}

CString CInstAllCompare::GetName()
{
    return LoadResourceString(TextsOf(GetTypeId()).name);
}

CString CInstAllCompare::GetHelp()
{
    CString help = LoadResourceString(TextsOf(GetTypeId()).help);
    help += " ";
    help += LoadResourceString(20092);
    return help;
}

const AllowedTypesTable& CInstAllCompare::GetAllowedTypes()
{
    // Built once and shared by all instances, since the rows depend on no instance state; the
    // returned reference needs that lifetime. The last column is Boolean whatever type is
    // compared.
    static const AllowedTypesTable table =
        RowsForEachType({kConnectorTypeTemplate, kConnectorTypeFloat, kConnectorTypeInt,
                         kConnectorTypeString, kConnectorTypeBoolean, kConnectorTypeFloatArray,
                         kConnectorTypeIntArray, kConnectorTypeStringArray},
                        {0, 0, kConnectorTypeBoolean});
    return table;
}

void CInstAllCompare::LoadBinData(CArchive& ar, int16_t version)
{
    // The base class reads versions 148 to 151 as 147: 150 is passed on as 147, while 152 stays
    // 152.
    if (version >= 148 && version <= 151)
        version = 147;
    CInstAllBase::LoadBinData(ar, version);
}

void CInstAllCompare::L2R_TriggerId(uint32_t stamp, int)
{
    // SetIntIfChanged stands first so that the stamp is recorded even without an output. It is
    // recorded before firing, so a second arrival of the same trigger through the other input
    // stops here.
    if (SetIntIfChanged(static_cast<int32_t>(stamp), &m_triggerStamp) && !m_outputs.empty())
        m_outputs[0]->L2R_TriggerId(stamp);
}

// An id that is no operator compares as equality. For single floats a NaN on either side makes all
// five relations false, unlike in CompareFloatArrays.
template <class T> bool CInstAllCompare::Holds(T a, T b) const
{
    switch (GetTypeId())
    {
    case kLess:
        return a < b;
    case kLessEqual:
        return a <= b;
    case kGreater:
        return a > b;
    case kGreaterEqual:
        return a >= b;
    default:
        return a == b;
    }
}

// Byte order, case-sensitive (multibyte characters compare as their bytes).
bool CInstAllCompare::CompareStrings(const CString& a, const CString& b) const
{
    // Testing the sign of strcmp against 0 carries the relation over: "abc" against "abd" gives a
    // negative r, so < and <= hold while =, > and >= fail.
    const int r = std::strcmp(a.GetString(), b.GetString());
    return Holds(r, 0);
}

bool CInstAllCompare::CompareIntArrays(const std::vector<int32_t>* a,
                                       const std::vector<int32_t>* b) const
{
    // A missing array or unequal lengths answer false for every operator, even when both arrays
    // are missing.
    if (!a || !b || a->size() != b->size())
        return false;
    // The relation must hold at each index; this is no lexicographic order. {1, 5} < {2, 4} is
    // false because 5 < 4 fails. Two empty arrays pass under every operator, < included.
    for (size_t k = 0; k < a->size(); ++k)
        if (!Holds((*a)[k], (*b)[k]))
            return false;
    return true;
}

// Each ordered element test only fails on the opposite ordered relation, so a pair with a NaN
// never fails <, <=, > or >=; = fails on it.
bool CInstAllCompare::CompareFloatArrays(const std::vector<float>* a,
                                         const std::vector<float>* b) const
{
    if (!a || !b || a->size() != b->size())
        return false;
    const int op = GetTypeId();
    for (size_t k = 0; k < a->size(); ++k)
    {
        const float x = (*a)[k];
        const float y = (*b)[k];
        bool fails = false;
        switch (op)
        {
        case kLess:
            fails = x >= y;
            break;
        case kLessEqual:
            fails = x > y;
            break;
        case kGreater:
            fails = x <= y;
            break;
        case kGreaterEqual:
            fails = x < y;
            break;
        default:
            fails = !(x == y);
            break;
        }
        if (fails)
            return false;
    }
    return true;
}

bool CInstAllCompare::CompareStringArrays(const std::vector<CString>* a,
                                          const std::vector<CString>* b) const
{
    if (!a || !b || a->size() != b->size())
        return false;
    // Follows the same index by index rule as the integer arrays, with the byte order of
    // CompareStrings for each pair.
    for (size_t k = 0; k < a->size(); ++k)
        if (!CompareStrings((*a)[k], (*b)[k]))
            return false;
    return true;
}

bool CInstAllCompare::R2L_GetBoolean(uint32_t stamp, int)
{
    if (m_inputs.size() < 2)
        return false;
    CInstInput* a = m_inputs[0];
    CInstInput* b = m_inputs[1];
    // The type of input A alone decides how both inputs are read.
    switch (a->GetType())
    {
    case kConnectorTypeFloat:
    {
        // Holding B's value in a local fixes the order, B before A, here and in the other
        // branches. As two arguments of one call the order of the pulls would be unspecified.
        const float y = b->R2L_GetFloat(stamp);
        return Holds(a->R2L_GetFloat(stamp), y);
    }
    case kConnectorTypeInt:
    {
        const int32_t y = b->R2L_GetInt(stamp);
        // Holds takes both arguments as one type T, so the cast makes A's value match the int32_t
        // of y.
        return Holds(static_cast<int32_t>(a->R2L_GetInt(stamp)), y);
    }
    case kConnectorTypeBoolean:
    {
        const bool y = b->R2L_GetBoolean(stamp);
        return Holds(a->R2L_GetBoolean(stamp), y);
    }
    case kConnectorTypeString:
    {
        const CString y = b->R2L_GetString(stamp);
        return CompareStrings(a->R2L_GetString(stamp), y);
    }
    case kConnectorTypeFloatArray:
    {
        // The arrays come as pointers and are not copied, so B's array has to stay valid while A
        // is pulled.
        const std::vector<float>* y = b->R2L_GetFloatArray(stamp);
        return CompareFloatArrays(a->R2L_GetFloatArray(stamp), y);
    }
    case kConnectorTypeIntArray:
    {
        const std::vector<int32_t>* y = b->R2L_GetIntArray(stamp);
        return CompareIntArrays(a->R2L_GetIntArray(stamp), y);
    }
    case kConnectorTypeStringArray:
    {
        const std::vector<CString>* y = b->R2L_GetStringArray(stamp);
        return CompareStringArrays(a->R2L_GetStringArray(stamp), y);
    }
    // Includes the template type, which the table allows but which has no value to compare.
    default:
        return false;
    }
}

// ---- CInstAllChanged ----

CInstAllChanged::CInstAllChanged(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInstAllHeld(typeId, engine, parent, x, y)
{
}

KESTRUNE_COMPONENT_TEXTS(CInstAllChanged, 20086, 20085)

const AllowedTypesTable& CInstAllChanged::GetAllowedTypes()
{
    static const AllowedTypesTable table = RowsForEachType(HeldValueTypes(), {0, 0});
    return table;
}

void CInstAllChanged::LoadBinData(CArchive& ar, int16_t version)
{
    if (version == 148 || version == 149)
        version = 147;
    CInstAllBase::LoadBinData(ar, version);
    // Data before version 132 holds no value after the base part, so reading one would consume
    // bytes that belong to whatever follows. A version lowered to 147 still passes this test.
    if (version >= 132)
        LoadHeldValue(ar);
}

void CInstAllChanged::SaveBinData(CArchive& ar)
{
    // The base part comes first, in the order LoadBinData reads it back.
    CInstAllBase::SaveBinData(ar);
    SaveHeldValue(ar);
}

void CInstAllChanged::L2R_TriggerId(uint32_t stamp, int)
{
    if (!SampleInput(stamp))
        return;
    // The input is sampled under the arriving stamp, and only the outgoing trigger carries the
    // renewed one, so this must come after SampleInput.
    RenewStamp(&stamp);
    if (!m_outputs.empty())
        m_outputs[0]->L2R_TriggerId(stamp);
}

void CInstAllChanged::OnConnectorTypesChanged(uint32_t stamp)
{
    // The result is dropped on purpose of order: the value read under the new type becomes the
    // last one seen, and no trigger goes out.
    SampleInput(stamp);
}

// The generic component base (see CInstAllBase.h).
#include "components/values/CInstAllBase.h"

#include "engine/CInstConnector.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "platform/mfc/CArchive.h"

#include <algorithm>
#include <cmath>

namespace
{
// Keeps the connector types of a generic component on one row of its class's table, and holds one
// value of an input's type. A user's choice, a dropped link or a load first updates the connectors
// and the lists of fixed ones; ResolveConnectorTypes then gathers one type per connector, and
// ChooseTypeCombination moves them to the best matching row. The value depends on that result:
// EnsureHeldValue and SaveHeldValue take the kind from input 0's type, so the types have to be
// loaded before the value. Output pulls either answer from that storage or go straight on to input
// 0.
bool Contains(const std::vector<int>& list, int value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Removes every copy, not just the first: LoadBinData adds fixed indices as the file lists them,
// without looking for repeats, and one copy left behind would keep the connector fixed.
void RemoveAll(std::vector<int>& list, int value)
{
    list.erase(std::remove(list.begin(), list.end(), value), list.end());
}

// Array counts come from files: each element needs at least `elementBytes` bytes.
int32_t ReadCount(CArchive& ar, uint64_t elementBytes)
{
    const int32_t count = ar.ReadValue<int32_t>();
    if (count <= 0)
        return 0;
    // The count is widened to 64 bits before the multiplication, so a large count cannot wrap to a
    // small byte figure. A count of 3 with 4-byte elements asks for 12 bytes. Callers size their
    // arrays only after this check.
    ar.RequireBytes(static_cast<uint64_t>(count) * elementBytes);
    return count;
}

// A copy of the array (none counts as empty); nothing to do when it is the held one.
template <class T> void TakeArray(std::vector<T>& held, const std::vector<T>* source)
{
    // The identity test matters because assigning a vector from its own iterators is undefined
    // behaviour, and the source may be the held array itself.
    if (!source)
        held.clear();
    else if (source != &held)
        held.assign(source->begin(), source->end());
}

// The fresh value replaces the held one unless it is equal (floats as numbers: 0 equals -0,
// a NaN equals nothing) and `same` still holds; answers whether it was the same.
template <class T> bool Keep(T& held, const T& fresh, bool same)
{
    // When `same` comes in false, as after a change of kind, the fresh value is stored even if it
    // equals the held one. A held 0 stays 0 when -0 arrives, and a NaN is stored and reported as a
    // change at every call.
    same = same && fresh == held;
    if (!same)
        held = fresh;
    return same;
}

// Floats compare as numbers: 0 equals -0, a NaN equals nothing.
bool SameFloats(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t k = 0; k < a.size(); ++k)
        if (!(a[k] == b[k]))
            return false;
    return true;
}
} // namespace

// Types without a case here, such as Template, Pen, Font or Bitmap, have no held storage. Callers
// take kHeldNone as "hold nothing", so a new holdable type needs a case here as well as one in the
// sample, take, save and load switches.
int HeldKindOfType(int connectorType)
{
    switch (connectorType)
    {
    case kConnectorTypeFloat:
        return kHeldFloat;
    case kConnectorTypeInt:
        return kHeldInt;
    case kConnectorTypeString:
        return kHeldString;
    case kConnectorTypeBoolean:
        return kHeldBoolean;
    case kConnectorTypeColour:
        return kHeldColour;
    case kConnectorTypeArea:
        return kHeldArea;
    case kConnectorTypeFloatArray:
        return kHeldFloatArray;
    case kConnectorTypeIntArray:
        return kHeldIntArray;
    case kConnectorTypeStringArray:
        return kHeldStringArray;
    default:
        return kHeldNone;
    }
}

const std::vector<int>& HeldValueTypes()
{
    static const std::vector<int> types = {kConnectorTypeTemplate, kConnectorTypeFloat,
                                           kConnectorTypeInt,      kConnectorTypeString,
                                           kConnectorTypeBoolean,  kConnectorTypeColour,
                                           kConnectorTypeArea,     kConnectorTypeFloatArray,
                                           kConnectorTypeIntArray, kConnectorTypeStringArray};
    return types;
}

// pattern: one entry per connector; 0 stands for "the row's type T".
AllowedTypesTable RowsForEachType(const std::vector<int>& types, const std::vector<int>& pattern)
{
    AllowedTypesTable rows;
    for (int t : types)
    {
        // Each row starts as a copy of the pattern, so the zeros are still there for the next
        // type. Types {Float, Int} with pattern {0, Boolean, 0} give the rows {Float, Boolean,
        // Float} and {Int, Boolean, Int}.
        AllowedTypeRow row = pattern;
        for (int& column : row)
            if (column == 0)
                column = t;
        rows.push_back(std::move(row));
    }
    return rows;
}

const GenericLegacyId* FindGenericLegacyId(int typeId)
{
    // The .def file is included inside the initialiser, so each GENERIC_LEGACY entry in it becomes
    // one element and its connector names are pasted onto kConnectorType. The table is static,
    // which keeps the returned row pointer valid after the call.
    static const GenericLegacyId rows[] = {
#define GENERIC_LEGACY(id, in0, in1, payload)                                                      \
    {id, kConnectorType##in0, kConnectorType##in1, payload},
#include "components/values/GenericLegacyIds.def"
#undef GENERIC_LEGACY
    };
    for (const GenericLegacyId& row : rows)
        if (row.typeId == typeId)
            return &row;
    return nullptr;
}

CInstAllBase::CInstAllBase(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInst(typeId, engine, parent, x, y)
{
}

CInstAllBase::~CInstAllBase() = default;

// Subclasses override this to react to new types. It runs after a user's choice or a dropped link,
// but not from the load and legacy set-up paths, which only resolve the types.
void CInstAllBase::OnConnectorTypesChanged(uint32_t) {}

void CInstAllBase::TriggerFirstOutput(uint32_t stamp)
{
    if (!m_outputs.empty())
        m_outputs[0]->L2R_TriggerId(stamp);
}

// An index out of range answers None instead of failing. EnsureHeldValue and SaveHeldValue rely on
// this when the component has no input 0: they then find no held kind.
int CInstAllBase::InputType(int inIndex) const
{
    if (inIndex < 0 || inIndex >= GetInputCount())
        return kConnectorTypeNone;
    return m_inputs[static_cast<size_t>(inIndex)]->GetType();
}

int CInstAllBase::OutputType(int outIndex) const
{
    if (outIndex < 0 || outIndex >= GetOutputCount())
        return kConnectorTypeNone;
    return m_outputs[static_cast<size_t>(outIndex)]->GetType();
}

// None leaves the input as it was and unfixed. The type is not compared with the table here; the
// resolve that follows in ApplyLegacyId may still move the input to another type, and the input
// then loses its fix.
void CInstAllBase::PresetInputType(int inIndex, int type)
{
    if (type == kConnectorTypeNone || inIndex >= GetInputCount())
        return;
    m_inputs[static_cast<size_t>(inIndex)]->SetType(type);
    if (!Contains(m_fixedInputs, inIndex))
        m_fixedInputs.push_back(inIndex);
}

// An id without a row returns before anything is touched. Otherwise the presets are made before
// the resolve, so that each of them weighs as a fixed connector when the row is chosen.
bool CInstAllBase::ApplyLegacyId(int typeId, int inputs)
{
    const GenericLegacyId* legacy = FindGenericLegacyId(typeId);
    if (!legacy)
        return true;
    PresetInputType(0, legacy->input0);
    if (inputs > 1)
        PresetInputType(1, legacy->input1);
    // The rest follows from the fixed inputs, so the component is whole before any load.
    ResolveConnectorTypes(false, -1);
    return legacy->hasTypePayload;
}

void CInstAllBase::LoadTypesIf(bool hasTypePayload, CArchive& ar, int16_t version)
{
    // The qualified name switches off virtual dispatch. A subclass whose LoadBinData calls this
    // helper would otherwise be entered again from here, without end.
    if (hasTypePayload)
        CInstAllBase::LoadBinData(ar, version);
    else
        ResolveConnectorTypes(false, -1);
}

// ---- type choices and resolution ----

std::vector<int> CInstAllBase::ColumnChoices(int column)
{
    // Collects the distinct types that the rows allow in one column. A row too short to have the
    // column adds nothing, so a column beyond all rows gives an empty list.
    std::vector<int> choices;
    for (const AllowedTypeRow& row : GetAllowedTypes())
        if (column < static_cast<int>(row.size()) &&
            !Contains(choices, row[static_cast<size_t>(column)]))
            choices.push_back(row[static_cast<size_t>(column)]);
    std::sort(choices.begin(), choices.end(),
              [](int a, int b)
              {
                  // When just one of the two is Template, that one sorts first whatever its
                  // number; otherwise the numbers decide. Types 5, 2 and Template come out as
                  // Template, 2, 5.
                  if ((a == kConnectorTypeTemplate) != (b == kConnectorTypeTemplate))
                      return a == kConnectorTypeTemplate;
                  return a < b;
              });
    return choices;
}

std::vector<int> CInstAllBase::GetInputTypeChoices(int inIndex)
{
    return ColumnChoices(inIndex);
}

std::vector<int> CInstAllBase::GetOutputTypeChoices(int outIndex)
{
    // In a row the outputs follow the inputs, so with two inputs, output 1 is column 3.
    return ColumnChoices(GetInputCount() + outIndex);
}

// Scores each table row by the connectors it agrees with, then gives all connectors the types of
// the winner. `types` holds the wished types, inputs before outputs. With Float just chosen at
// input 0, Int fixed at input 1 and Template at the output, the row {Float, Float, Float} scores
// 50 and {Int, Int, Int} scores 10, so input 1 turns to Float and is no longer fixed.
bool CInstAllBase::ChooseTypeCombination(const std::vector<int>& types, int changedIndex)
{
    const AllowedTypesTable& table = GetAllowedTypes();
    const int inputs = GetInputCount();
    auto weight = [&](int p) -> int
    {
        if (p >= static_cast<int>(types.size()))
            return 0;
        // Tested before changedIndex, so a connector just set back to Template counts 1 and not
        // 50. Releasing a type therefore does not outweigh what the other connectors are fixed or
        // linked to.
        if (types[static_cast<size_t>(p)] == kConnectorTypeTemplate)
            return 1;
        if (p == changedIndex)
            return 50;
        const bool fixed =
            p < inputs ? Contains(m_fixedInputs, p) : Contains(m_fixedOutputs, p - inputs);
        return fixed ? 10 : 3;
    };
    const AllowedTypeRow* best = nullptr;
    int bestScore = -1;
    for (const AllowedTypeRow& row : table)
    {
        int score = 0;
        for (size_t p = 0; p < row.size(); ++p)
            if (p < types.size() && row[p] == types[p])
                score += weight(static_cast<int>(p));
        // The strict comparison keeps the earlier row on a tie, which makes the order of the
        // table's rows part of its meaning. As bestScore starts at -1, the first row is taken even
        // when nothing matches and every score is 0.
        if (score > bestScore)
        {
            bestScore = score;
            best = &row;
        }
    }
    bool changed = false;
    const int total = inputs + GetOutputCount();
    for (int p = 0; p < total; ++p)
    {
        // An empty table, or a row shorter than the connector list, leaves Template at the
        // connectors it does not cover.
        const int type = best && p < static_cast<int>(best->size())
                             ? (*best)[static_cast<size_t>(p)]
                             : kConnectorTypeTemplate;
        CInstConnector* connector =
            p < inputs ? static_cast<CInstConnector*>(m_inputs[static_cast<size_t>(p)])
                       : m_outputs[static_cast<size_t>(p - inputs)];
        // A connector that the winning row moves to another type loses its fix, as the type it was
        // fixed to no longer holds. From then on it follows its links like the others.
        if (connector->GetType() != type)
        {
            if (p < inputs)
                RemoveAll(m_fixedInputs, p);
            else
                RemoveAll(m_fixedOutputs, p - inputs);
            changed = true;
        }
        connector->SetType(type);
    }
    return changed;
}

// Works in two steps: gather one wished type per connector, then let ChooseTypeCombination settle
// them on a row. Without followLinks the present types are the wishes, which is what loading and
// the legacy set-up need. Moves on the way count too: a connector that drops to Template and is
// put back by the chosen row still makes the answer true.
bool CInstAllBase::ResolveConnectorTypes(bool followLinks, int changedIndex)
{
    std::vector<int> types;
    bool changed = false;
    for (int i = 0; i < GetInputCount(); ++i)
    {
        CInstInput* input = m_inputs[static_cast<size_t>(i)];
        if (!followLinks || Contains(m_fixedInputs, i))
        {
            types.push_back(input->GetType());
            continue;
        }
        // An unfixed input takes the type at the other end of its link. A type that its column of
        // the table does not offer becomes Template, so it cannot pull the choice towards a row
        // that does not exist.
        int type = input->GetLinkedType();
        if (!Contains(GetInputTypeChoices(i), type))
            type = kConnectorTypeTemplate;
        if (input->GetType() != type)
            changed = true;
        input->SetType(type);
        types.push_back(type);
    }
    for (int k = 0; k < GetOutputCount(); ++k)
    {
        CInstOutput* output = m_outputs[static_cast<size_t>(k)];
        // Outputs go through the same steps as inputs and are added after them, which gives
        // `types` the column order that the scoring compares against.
        if (!followLinks || Contains(m_fixedOutputs, k))
        {
            types.push_back(output->GetType());
            continue;
        }
        int type = output->GetLinkedInputType(NewStamp());
        if (!Contains(GetOutputTypeChoices(k), type))
            type = kConnectorTypeTemplate;
        if (output->GetType() != type)
            changed = true;
        output->SetType(type);
        types.push_back(type);
    }
    if (ChooseTypeCombination(types, changedIndex))
        changed = true;
    return changed;
}

// The user's choice at one connector (position p: inputs, then outputs).
void CInstAllBase::ChooseConnectorType(CInstConnector* connector, std::vector<int>& fixed,
                                       int index, int position, int type)
{
    // The old type has to be read before SetType, because the test below needs it.
    const int old = connector->GetType();
    connector->SetType(type);
    if (type == kConnectorTypeTemplate)
        RemoveAll(fixed, index);
    else if (!Contains(fixed, index))
        fixed.push_back(index);
    // The resolve alone can miss the change made here. Going from Float to Int on a component with
    // one connector sets Int first; the resolve then finds Int already on a matching row and
    // answers false, and only the comparison with the old Float shows that something changed.
    if (ResolveConnectorTypes(true, position) || connector->GetType() != old)
    {
        // One stamp serves both calls, so the hook and the trigger belong to the same event. The
        // hook runs first, which lets the subclass adapt to the new types before anything
        // downstream is told.
        const uint32_t stamp = NewStamp();
        OnConnectorTypesChanged(stamp);
        TriggerFirstOutput(stamp);
    }
}

// A link changed at a connector the user did not fix: it follows the rest again.
void CInstAllBase::ReleaseConnectorType(CInstConnector* connector)
{
    // Unlike a user's choice, this path calls the hook but does not trigger the first output. The
    // connector is already absent from the fixed list, so the resolve reads its links afresh.
    const int old = connector->GetType();
    connector->SetType(kConnectorTypeTemplate);
    if (ResolveConnectorTypes(true, -1) || connector->GetType() != old)
        OnConnectorTypesChanged(NewStamp());
}

// A request is dropped without notice when the index is out of range, the class forbids a change
// at this input, or no row offers the type. For inputs the index is also the position in a row,
// hence the repeated argument.
void CInstAllBase::SetInputType(int inIndex, int type)
{
    if (inIndex >= 0 && inIndex < GetInputCount() && CanChangeInputType(inIndex) &&
        Contains(GetInputTypeChoices(inIndex), type))
        ChooseConnectorType(m_inputs[static_cast<size_t>(inIndex)], m_fixedInputs, inIndex, inIndex,
                            type);
}

// The fixed list counts outputs from 0, while the position passed on counts them after the inputs.
// With two inputs, output 0 is index 0 but position 2.
void CInstAllBase::SetOutputType(int outIndex, int type)
{
    if (outIndex >= 0 && outIndex < GetOutputCount() && CanChangeOutputType(outIndex) &&
        Contains(GetOutputTypeChoices(outIndex), type))
        ChooseConnectorType(m_outputs[static_cast<size_t>(outIndex)], m_fixedOutputs, outIndex,
                            GetInputCount() + outIndex, type);
}

// A fixed input keeps its type when its link goes; only an unfixed one is resolved again.
void CInstAllBase::InputUnlinked(int inIndex)
{
    if (inIndex >= 0 && inIndex < GetInputCount() && !Contains(m_fixedInputs, inIndex))
        ReleaseConnectorType(m_inputs[static_cast<size_t>(inIndex)]);
}

void CInstAllBase::OutputUnlinked(int outIndex)
{
    if (outIndex >= 0 && outIndex < GetOutputCount() && !Contains(m_fixedOutputs, outIndex))
        ReleaseConnectorType(m_outputs[static_cast<size_t>(outIndex)]);
}

// ---- the connector-type payload ----

void CInstAllBase::SaveBinData(CArchive& ar)
{
    // Writes four lists, each a 32-bit count followed by 32-bit entries: input types, output
    // types, fixed inputs, fixed outputs. Two inputs, one output and one fixed input take 12 + 8 +
    // 8 + 4 = 32 bytes. The order must stay the one that LoadBinData reads for versions from 148
    // on.
    ar << static_cast<int32_t>(GetInputCount());
    for (CInstInput* input : m_inputs)
        ar << static_cast<int32_t>(input->GetType());
    ar << static_cast<int32_t>(GetOutputCount());
    for (CInstOutput* output : m_outputs)
        ar << static_cast<int32_t>(output->GetType());
    ar << static_cast<int32_t>(m_fixedInputs.size());
    for (int i : m_fixedInputs)
        ar << static_cast<int32_t>(i);
    ar << static_cast<int32_t>(m_fixedOutputs.size());
    for (int k : m_fixedOutputs)
        ar << static_cast<int32_t>(k);
}

void CInstAllBase::LoadBinData(CArchive& ar, int16_t version)
{
    // Fixes from an earlier set-up or load must not mix with those of the record. They are dropped
    // for every version, also below 128, where nothing is read and the present types are merely
    // resolved.
    m_fixedInputs.clear();
    m_fixedOutputs.clear();
    if (version >= 128 && version <= 147)
    {
        // Versions 128 to 147 hold one flag byte and one type for the whole component. The type
        // goes to every connector whose column offers it, and the flag can fix inputs only.
        const bool fixed = ar.ReadValue<uint8_t>() != 0;
        const int32_t type = ar.ReadValue<int32_t>();
        for (int i = 0; i < GetInputCount(); ++i)
            if (Contains(GetInputTypeChoices(i), type))
            {
                m_inputs[static_cast<size_t>(i)]->SetType(type);
                if (fixed && CanChangeInputType(i))
                    m_fixedInputs.push_back(i);
            }
        for (int k = 0; k < GetOutputCount(); ++k)
            if (Contains(GetOutputTypeChoices(k), type))
                m_outputs[static_cast<size_t>(k)]->SetType(type);
    }
    else if (version >= 148)
    {
        // The count is the file's, not the component's. Each entry is read even when no connector
        // takes it, because the next list starts right behind: three stored types for two inputs
        // means the third is read and dropped.
        const int32_t inputs = ReadCount(ar, 4);
        for (int32_t i = 0; i < inputs; ++i)
        {
            const int32_t type = ar.ReadValue<int32_t>();
            if (i < GetInputCount() && Contains(GetInputTypeChoices(i), type))
                m_inputs[static_cast<size_t>(i)]->SetType(type);
        }
        const int32_t outputs = ReadCount(ar, 4);
        for (int32_t k = 0; k < outputs; ++k)
        {
            const int32_t type = ar.ReadValue<int32_t>();
            if (k < GetOutputCount() && Contains(GetOutputTypeChoices(k), type))
                m_outputs[static_cast<size_t>(k)]->SetType(type);
        }
        // An index is kept only when the connector exists and its class lets the type be changed,
        // so a later lookup by these indices stays within range.
        const int32_t fixedInputs = ReadCount(ar, 4);
        for (int32_t n = 0; n < fixedInputs; ++n)
        {
            const int32_t i = ar.ReadValue<int32_t>();
            if (i >= 0 && i < GetInputCount() && CanChangeInputType(i))
                m_fixedInputs.push_back(i);
        }
        const int32_t fixedOutputs = ReadCount(ar, 4);
        for (int32_t n = 0; n < fixedOutputs; ++n)
        {
            const int32_t k = ar.ReadValue<int32_t>();
            if (k >= 0 && k < GetOutputCount() && CanChangeOutputType(k))
                m_fixedOutputs.push_back(k);
        }
    }
    // The loaded types were accepted one by one and need not form a row together. The fixed lists
    // must be complete by now, because a fixed connector weighs 10 in the choice against 3 for
    // another.
    ResolveConnectorTypes(false, -1);
}

// ---- the held value ----

void CInstAllBase::MakeStorage(int kind)
{
    // A new GenericValue starts with every member at its default: zero, false or empty. The kind
    // only says which member counts.
    m_pValue = std::make_unique<GenericValue>();
    m_valueKind = kind;
}

// Brings the storage in line with input 0's present type. A different kind throws the old value
// away, so the new one starts from its default; an unchanged kind keeps the value as it is.
void CInstAllBase::EnsureHeldValue()
{
    const int kind = HeldKindOfType(InputType(0));
    if (kind != m_valueKind)
        FreeHeldValue();
    if (kind == kHeldNone)
        return;
    if (!m_pValue)
        MakeStorage(kind);
    m_valueKind = kind;
}

// Pointer and kind are cleared together, so that kind 0 goes with a null pointer and a later call
// makes fresh storage.
void CInstAllBase::FreeHeldValue()
{
    m_pValue.reset();
    m_valueKind = 0;
}

// Repeats the steps of FreeHeldValue because the array result uses the same pointer and kind field
// as the held value.
void CInstAllBase::FreeArrayValue()
{
    m_pValue.reset();
    m_valueKind = 0;
}

bool CInstAllBase::SampleInput(uint32_t stamp)
{
    // The kind is noted before EnsureHeldValue can replace it. A change of kind counts as a new
    // value, so the first sample of a holdable type answers true even if it equals the default.
    // After LoadHeldValue the kind is already set, and a first sample equal to the loaded value
    // answers false.
    const int before = m_valueKind;
    EnsureHeldValue();
    const bool kindChanged = m_valueKind != before;
    if (m_valueKind == kHeldNone)
        return false;
    CInstInput* input = m_inputs[0];
    GenericValue& v = *m_pValue;
    bool same = !kindChanged;
    switch (m_valueKind)
    {
    case kHeldFloat:
        same = Keep(v.f, input->R2L_GetFloat(stamp), same);
        break;
    case kHeldInt:
        same = Keep(v.i, static_cast<int32_t>(input->R2L_GetInt(stamp)), same);
        break;
    case kHeldString:
    {
        CString s = input->R2L_GetString(stamp);
        // Equal text is not enough after a change of kind: `same` is then false already, and the
        // string is stored and reported.
        same = same && s.Str() == v.s.Str();
        if (!same)
            v.s = std::move(s);
        break;
    }
    case kHeldBoolean:
        same = Keep(v.b, input->R2L_GetBoolean(stamp), same);
        break;
    case kHeldColour:
    {
        const ColourValue* c = input->R2L_GetColor(stamp);
        same = Keep(v.colour.argb, c ? c->argb : kOpaqueBlack, same);
        break;
    }
    case kHeldArea:
    {
        const AreaValue* a = input->R2L_GetArea(stamp);
        const AreaValue area = a ? *a : AreaValue{};
        same = same && area.x == v.area.x && area.y == v.area.y && area.width == v.area.width &&
               area.height == v.area.height;
        if (!same)
            v.area = area;
        break;
    }
    case kHeldFloatArray:
    {
        // A null array is treated as an empty one. The empty vector is static, so the reference
        // stays valid and no vector is built per sample.
        const std::vector<float>* a = input->R2L_GetFloatArray(stamp);
        static const std::vector<float> none;
        const std::vector<float>& src = a ? *a : none;
        same = same && SameFloats(src, v.floats);
        // The source can be the held vector itself. It then still gets here if it contains a NaN,
        // since a NaN differs even from itself, and assigning a vector from its own range is
        // undefined.
        if (!same && &src != &v.floats)
            v.floats.assign(src.begin(), src.end());
        break;
    }
    case kHeldIntArray:
    {
        const std::vector<int32_t>* a = input->R2L_GetIntArray(stamp);
        static const std::vector<int32_t> none;
        const std::vector<int32_t>& src = a ? *a : none;
        same = same && src == v.ints;
        if (!same && &src != &v.ints)
            v.ints.assign(src.begin(), src.end());
        break;
    }
    case kHeldStringArray:
    {
        const std::vector<CString>* a = input->R2L_GetStringArray(stamp);
        static const std::vector<CString> none;
        const std::vector<CString>& src = a ? *a : none;
        // Sizes are compared first, and the loop stops as soon as `equal` is false, so no index
        // runs past the shorter list.
        bool equal = src.size() == v.strings.size();
        for (size_t k = 0; equal && k < src.size(); ++k)
            equal = src[k].Str() == v.strings[k].Str();
        same = same && equal;
        if (!same && &src != &v.strings)
            v.strings.assign(src.begin(), src.end());
        break;
    }
    default:
        break;
    }
    return !same;
}

// Stores the value without comparing it and reports nothing, unlike SampleInput. The kind follows
// the input named, which may differ from input 0: after taking an Int while input 0 is Float,
// SaveHeldValue finds no matching kind and writes 0.0.
void CInstAllBase::TakeInputValue(uint32_t stamp, int inIndex)
{
    if (inIndex < 0 || inIndex >= GetInputCount())
        return;
    CInstInput* input = m_inputs[static_cast<size_t>(inIndex)];
    const int kind = HeldKindOfType(input->GetType());
    // Storage of another kind is freed first, which also clears the pointer, so the step below
    // makes new storage and records the new kind.
    if (kind != m_valueKind)
        FreeHeldValue();
    if (kind == kHeldNone)
        return;
    if (!m_pValue)
        MakeStorage(kind);
    GenericValue& v = *m_pValue;
    switch (kind)
    {
    case kHeldFloat:
        v.f = input->R2L_GetFloat(stamp);
        break;
    case kHeldInt:
        v.i = input->R2L_GetInt(stamp);
        break;
    case kHeldString:
        v.s = input->R2L_GetString(stamp);
        break;
    case kHeldBoolean:
        v.b = input->R2L_GetBoolean(stamp);
        break;
    case kHeldColour:
    {
        const ColourValue* c = input->R2L_GetColor(stamp);
        v.colour.argb = c ? c->argb : kOpaqueBlack;
        break;
    }
    case kHeldArea:
    {
        const AreaValue* a = input->R2L_GetArea(stamp);
        v.area = a ? *a : AreaValue{};
        break;
    }
    case kHeldFloatArray:
        TakeArray(v.floats, input->R2L_GetFloatArray(stamp));
        break;
    case kHeldIntArray:
        TakeArray(v.ints, input->R2L_GetIntArray(stamp));
        break;
    case kHeldStringArray:
        TakeArray(v.strings, input->R2L_GetStringArray(stamp));
        break;
    default:
        break;
    }
}

void CInstAllBase::SaveHeldValue(CArchive& ar)
{
    const int kind = HeldKindOfType(InputType(0));
    // Input 0's type alone decides the shape of the record. If the held value is missing or of
    // another kind, a default of the right type is written, so that a reader which goes by the
    // same type finds the fields it expects. A type without a held kind writes nothing.
    const GenericValue* v = (m_pValue && m_valueKind == kind) ? m_pValue.get() : nullptr;
    switch (kind)
    {
    case kHeldString:
        ar << (v ? v->s : CString());
        break;
    case kHeldFloat:
        ar << (v ? v->f : 0.0f);
        break;
    case kHeldInt:
        ar << (v ? v->i : int32_t{0});
        break;
    case kHeldArea:
    {
        const AreaValue a = v ? v->area : AreaValue{};
        ar << a.x << a.y << a.width << a.height;
        break;
    }
    case kHeldColour:
        ar << (v ? v->colour.argb : kOpaqueBlack);
        break;
    case kHeldBoolean:
        // The null test comes first, so a missing value is written as 0. The flag takes one byte,
        // matching the uint8_t read in LoadHeldValue.
        ar << static_cast<uint8_t>(v && v->b ? 1 : 0);
        break;
    case kHeldFloatArray:
        ar << static_cast<int32_t>(v ? v->floats.size() : 0);
        if (v)
            for (float f : v->floats)
                ar << f;
        break;
    case kHeldIntArray:
        ar << static_cast<int32_t>(v ? v->ints.size() : 0);
        if (v)
            for (int32_t i : v->ints)
                ar << i;
        break;
    case kHeldStringArray:
        ar << static_cast<int32_t>(v ? v->strings.size() : 0);
        if (v)
            for (const CString& s : v->strings)
                ar << s;
        break;
    default:
        break;
    }
}

void CInstAllBase::LoadHeldValue(CArchive& ar, bool withAreaFields)
{
    // Input 0's type must already be loaded, because it decides which fields are read below. With
    // no holdable type nothing is read.
    EnsureHeldValue();
    if (!m_pValue)
        return;
    GenericValue& v = *m_pValue;
    switch (m_valueKind)
    {
    case kHeldString:
        ar >> v.s;
        break;
    case kHeldFloat:
        ar >> v.f;
        break;
    case kHeldInt:
        ar >> v.i;
        break;
    case kHeldArea:
        // Without the area fields nothing is read, and the area keeps the value it had.
        if (withAreaFields)
            ar >> v.area.x >> v.area.y >> v.area.width >> v.area.height;
        break;
    case kHeldColour:
        ar >> v.colour.argb;
        break;
    case kHeldBoolean:
        v.b = ar.ReadValue<uint8_t>() != 0;
        break;
    case kHeldFloatArray:
        // ReadCount asks the archive for the bytes before the resize happens, so the vector is not
        // grown on the strength of the count alone. A negative count gives an empty array.
        v.floats.resize(static_cast<size_t>(ReadCount(ar, 4)));
        for (float& f : v.floats)
            ar >> f;
        break;
    case kHeldIntArray:
        v.ints.resize(static_cast<size_t>(ReadCount(ar, 4)));
        for (int32_t& i : v.ints)
            ar >> i;
        break;
    case kHeldStringArray:
        // A stored string has no fixed size, so only one byte per element is asked for here,
        // against 4 for the number arrays.
        v.strings.resize(static_cast<size_t>(ReadCount(ar, 1)));
        for (CString& s : v.strings)
            ar >> s;
        break;
    default:
        break;
    }
}

// A connector's type can change before the storage follows, because the storage is renewed only by
// a sample, a take or a load. Until then the kinds differ and the answers below fall back to their
// defaults. The pointer test also guards their use of m_pValue.
bool CInstAllBase::HoldsKind(int outIndex, int type, int kind) const
{
    return OutputType(outIndex) == type && m_pValue && m_valueKind == kind;
}

bool CInstAllBase::HeldBoolean(int outIndex) const
{
    return HoldsKind(outIndex, kConnectorTypeBoolean, kHeldBoolean) && m_pValue->b;
}
int CInstAllBase::HeldInt(int outIndex) const
{
    return HoldsKind(outIndex, kConnectorTypeInt, kHeldInt) ? m_pValue->i : 0;
}
float CInstAllBase::HeldFloat(int outIndex) const
{
    return HoldsKind(outIndex, kConnectorTypeFloat, kHeldFloat) ? m_pValue->f : 0.0f;
}
CString CInstAllBase::HeldString(int outIndex) const
{
    return HoldsKind(outIndex, kConnectorTypeString, kHeldString) ? m_pValue->s : CString();
}
// The pointer leads into the component's own storage, so it goes stale when FreeHeldValue runs,
// for instance on a change of kind. Callers can write through it although the method is const,
// since unique_ptr does not pass constness on.
AreaValue* CInstAllBase::HeldArea(int outIndex) const
{
    return HoldsKind(outIndex, kConnectorTypeArea, kHeldArea) ? &m_pValue->area : nullptr;
}
ColourValue* CInstAllBase::HeldColour(int outIndex) const
{
    return HoldsKind(outIndex, kConnectorTypeColour, kHeldColour) ? &m_pValue->colour : nullptr;
}
// Hands out the held vector itself, not a copy. A later sample or load overwrites its contents in
// place, so element pointers or iterators must not be kept across one.
std::vector<float>* CInstAllBase::HeldFloatArray(int outIndex) const
{
    return HoldsKind(outIndex, kConnectorTypeFloatArray, kHeldFloatArray) ? &m_pValue->floats
                                                                          : nullptr;
}
std::vector<int32_t>* CInstAllBase::HeldIntArray(int outIndex) const
{
    return HoldsKind(outIndex, kConnectorTypeIntArray, kHeldIntArray) ? &m_pValue->ints : nullptr;
}
std::vector<CString>* CInstAllBase::HeldStringArray(int outIndex) const
{
    return HoldsKind(outIndex, kConnectorTypeStringArray, kHeldStringArray) ? &m_pValue->strings
                                                                            : nullptr;
}

// ---- held-value pulls ----

CInstAllHeld::~CInstAllHeld()
{
    FreeHeldValue();
}

// With this default a pull answers whatever is already held. A subclass that needs a current value
// refreshes the storage here, using the pull's stamp.
void CInstAllHeld::PrepareHeldValue(uint32_t) {}

// Each use defines one pull. The output's type is tested first, so a pull of the wrong type
// returns the default without running PrepareHeldValue. The answer is fetched only after that
// call, and checks type and kind once more, because the call may have replaced the storage. With
// Int as the type, for example, R2L_GetInt tests for kConnectorTypeInt and then asks HeldInt.
#define KESTRUNE_HELD_PULL(Ret, Name, Type, Answer, Default)                                       \
    Ret CInstAllHeld::Name(uint32_t stamp, int outIndex)                                           \
    {                                                                                              \
        if (!OutputIs(outIndex, kConnectorType##Type))                                             \
            return Default;                                                                        \
        PrepareHeldValue(stamp);                                                                   \
        return Answer(outIndex);                                                                   \
    }
KESTRUNE_HELD_PULL(bool, R2L_GetBoolean, Boolean, HeldBoolean, false)
KESTRUNE_HELD_PULL(int, R2L_GetInt, Int, HeldInt, 0)
KESTRUNE_HELD_PULL(float, R2L_GetFloat, Float, HeldFloat, 0.0f)
KESTRUNE_HELD_PULL(CString, R2L_GetString, String, HeldString, CString())
KESTRUNE_HELD_PULL(AreaValue*, R2L_GetArea, Area, HeldArea, nullptr)
KESTRUNE_HELD_PULL(ColourValue*, R2L_GetColor, Colour, HeldColour, nullptr)
KESTRUNE_HELD_PULL(std::vector<float>*, R2L_GetFloatArray, FloatArray, HeldFloatArray, nullptr)
KESTRUNE_HELD_PULL(std::vector<int32_t>*, R2L_GetIntArray, IntArray, HeldIntArray, nullptr)
KESTRUNE_HELD_PULL(std::vector<CString>*, R2L_GetStringArray, StringArray, HeldStringArray, nullptr)
#undef KESTRUNE_HELD_PULL

// ---- pass-through pulls ----

#define KESTRUNE_PASS_PULL(Ret, Name, Type, Default)                                               \
    Ret CInstAllPassThrough::Name(uint32_t stamp, int outIndex)                                    \
    {                                                                                              \
        if (!OutputIs(outIndex, kConnectorType##Type) || m_inputs.empty())                         \
            return Default;                                                                        \
        return m_inputs[0]->Name(stamp);                                                           \
    }
KESTRUNE_PASS_PULL(bool, R2L_GetBoolean, Boolean, false)
KESTRUNE_PASS_PULL(int, R2L_GetInt, Int, 0)
KESTRUNE_PASS_PULL(float, R2L_GetFloat, Float, 0.0f)
KESTRUNE_PASS_PULL(CString, R2L_GetString, String, CString())
KESTRUNE_PASS_PULL(AreaValue*, R2L_GetArea, Area, nullptr)
KESTRUNE_PASS_PULL(StringFormatValue*, R2L_GetStringFormat, StringFormat, nullptr)
KESTRUNE_PASS_PULL(ColourValue*, R2L_GetColor, Colour, nullptr)
KESTRUNE_PASS_PULL(Gdiplus::Bitmap*, R2L_GetBitmap, Bitmap, nullptr)
KESTRUNE_PASS_PULL(std::vector<int32_t>*, R2L_GetIntArray, IntArray, nullptr)
KESTRUNE_PASS_PULL(std::vector<float>*, R2L_GetFloatArray, FloatArray, nullptr)
KESTRUNE_PASS_PULL(std::vector<CString>*, R2L_GetStringArray, StringArray, nullptr)
#undef KESTRUNE_PASS_PULL

PenValue* CInstAllPassThrough::R2L_GetPen(uint32_t stamp, float zoom, int outIndex)
{
    // Written out because the extra zoom argument does not fit the macro above. The type test is
    // on the output, and a component without inputs answers null.
    if (!OutputIs(outIndex, kConnectorTypePen) || m_inputs.empty())
        return nullptr;
    return m_inputs[0]->R2L_GetPen(stamp, zoom);
}

FontValue* CInstAllPassThrough::R2L_GetFont(uint32_t stamp, float zoom, int outIndex)
{
    if (!OutputIs(outIndex, kConnectorTypeFont) || m_inputs.empty())
        return nullptr;
    return m_inputs[0]->R2L_GetFont(stamp, zoom);
}

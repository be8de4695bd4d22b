// CInstAllBase: the base of the generic (any-type) components. Their connectors take the type
// of what they are linked to, within the combinations the class allows: each class answers a
// table of rows (one connector type per connector, inputs first, then outputs), built once and
// shared. The base keeps the types in line with the table when links change and when the user
// chooses a type (a chosen connector is "fixed" and keeps its type while links change), saves
// and loads the types, and offers two kinds of owned value: the held value (one value of the
// type of input 0, for the change detector and the switches) and the array result (for the
// maths components).
#pragma once

#include "engine/CInOutSymbol.h"
#include "engine/CInst.h"
#include "gui/GuiValues.h"
#include "platform/mfc/CString.h"

#include <cstdint>
#include <memory>
#include <vector>

class CInstConnector;

using AllowedTypeRow = std::vector<int>;
using AllowedTypesTable = std::vector<AllowedTypeRow>;

// Held-value kinds, by the connector type of input 0.
enum HeldKind : int
{
    kHeldNone = 0,
    kHeldFloat = 1,
    kHeldInt = 2,
    kHeldString = 3,
    kHeldBoolean = 4,
    kHeldColour = 5,
    kHeldArea = 6,
    kHeldFloatArray = 7,
    kHeldIntArray = 8,
    kHeldStringArray = 9,
};

// Array-result kinds of the maths components.
enum ArrayKind : int
{
    kArrayNone = 0,
    kArrayFloat = 1,
    kArrayInt = 2,
    kArrayString = 3,
};

constexpr uint32_t kOpaqueBlack = 0xFF000000u;

// The storage behind m_pValue: whichever member the kind names is the value.
struct GenericValue
{
    float f = 0.0f;
    int32_t i = 0;
    bool b = false;
    CString s;
    ColourValue colour;
    AreaValue area;
    std::vector<float> floats;
    std::vector<int32_t> ints;
    std::vector<CString> strings;
};

int HeldKindOfType(int connectorType);

class CInstAllBase : public CInst
{
  public:
    CInstAllBase(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstAllBase() override;
    const char* GetRuntimeClassName() const override { return "CInstAllBase"; }

    // ---- operations the generic components add ----
    virtual const AllowedTypesTable& GetAllowedTypes() = 0;
    virtual void OnConnectorTypesChanged(uint32_t stamp);
    virtual void TriggerFirstOutput(uint32_t stamp);

    // ---- CInst ----
    void LoadBinData(CArchive& ar, int16_t version) override;
    void SaveBinData(CArchive& ar) override;
    void ReLinkStreamInputs() override {}
    void InputUnlinked(int inIndex) override;
    void OutputUnlinked(int outIndex) override;
    void SetInputType(int inIndex, int type) override;
    void SetOutputType(int outIndex, int type) override;
    std::vector<int> GetInputTypeChoices(int inIndex) override;
    std::vector<int> GetOutputTypeChoices(int outIndex) override;

    // Brings every connector type in line with the table; true when any type changed.
    // changedIndex counts inputs, then outputs; -1 names none.
    bool ResolveConnectorTypes(bool followLinks, int changedIndex);
    bool ChooseTypeCombination(const std::vector<int>& types, int changedIndex);

    // ---- the held value ----
    void EnsureHeldValue();
    void FreeHeldValue();
    // Takes input 0's value into the held value; true when it (or its kind) changed.
    bool SampleInput(uint32_t stamp);
    // Takes input `inIndex`'s value, by that input's type, into the held value.
    void TakeInputValue(uint32_t stamp, int inIndex);
    // The record after the connector types: written by input 0's type, read by the kind.
    void SaveHeldValue(CArchive& ar);
    void LoadHeldValue(CArchive& ar, bool withAreaFields = true);

    // The held-value answers of an output of the pull's type while the kind matches.
    bool HeldBoolean(int outIndex) const;
    int HeldInt(int outIndex) const;
    float HeldFloat(int outIndex) const;
    CString HeldString(int outIndex) const;
    AreaValue* HeldArea(int outIndex) const;
    ColourValue* HeldColour(int outIndex) const;
    std::vector<float>* HeldFloatArray(int outIndex) const;
    std::vector<int32_t>* HeldIntArray(int outIndex) const;
    std::vector<CString>* HeldStringArray(int outIndex) const;

    void FreeArrayValue();

    // ---- helpers ----
    int InputType(int inIndex) const;
    int OutputType(int outIndex) const;
    bool OutputIs(int outIndex, int type) const { return OutputType(outIndex) == type; }
    // Fixes input `inIndex` as `type` (the set-up of an older type id).
    void PresetInputType(int inIndex, int type);
    // The set-up of an older type id (GenericLegacyIds.def): up to `inputs` of its input
    // types fixed, the other connectors resolved from them. Answers whether its records carry
    // connector-type data (true for any id without a row there).
    bool ApplyLegacyId(int typeId, int inputs);
    // The connector-type data when the record has it; else the types settle from the fixed
    // inputs alone.
    void LoadTypesIf(bool hasTypePayload, CArchive& ar, int16_t version);

    std::vector<int> m_fixedInputs;
    std::vector<int> m_fixedOutputs;
    std::unique_ptr<GenericValue> m_pValue;
    int m_valueKind = 0;

  private:
    void ChooseConnectorType(CInstConnector* connector, std::vector<int>& fixed, int index,
                             int position, int type);
    void ReleaseConnectorType(CInstConnector* connector);
    std::vector<int> ColumnChoices(int column);
    bool HoldsKind(int outIndex, int type, int kind) const;
    // Storage of kind `kind` with its starting value (kind 0 frees it).
    void MakeStorage(int kind);
};

// A table row list of (T, rest...) for every T of `types`: the rows of the generic
// components whose value connectors share one type.
AllowedTypesTable RowsForEachType(const std::vector<int>& types, const std::vector<int>& pattern);

// The ten types a held value can take, with Template first: Template, Float, Int, String,
// Boolean, Colour, Area, FloatArray, IntArray, StringArray.
const std::vector<int>& HeldValueTypes();

// Older type ids of the generic classes (GenericLegacyIds.def): the input types they fix.
struct GenericLegacyId
{
    int typeId;
    int input0; // connector type, or kConnectorTypeNone for no fix
    int input1;
    bool hasTypePayload;
};
// The row of typeId, or null.
const GenericLegacyId* FindGenericLegacyId(int typeId);

// A generic component that answers its output pulls from the held value: the nine pulls
// check that the output is of the pull's type, let the class bring the held value up to date
// (PrepareHeldValue), then answer it. Other pulls keep the component default.
class CInstAllHeld : public CInstAllBase
{
  public:
    using CInstAllBase::CInstAllBase;
    ~CInstAllHeld() override;
    const char* GetRuntimeClassName() const override { return "CInstAllHeld"; }

    bool R2L_GetBoolean(uint32_t stamp, int outIndex) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;
    CString R2L_GetString(uint32_t stamp, int outIndex) override;
    AreaValue* R2L_GetArea(uint32_t stamp, int outIndex) override;
    ColourValue* R2L_GetColor(uint32_t stamp, int outIndex) override;
    std::vector<float>* R2L_GetFloatArray(uint32_t stamp, int outIndex) override;
    std::vector<int32_t>* R2L_GetIntArray(uint32_t stamp, int outIndex) override;
    std::vector<CString>* R2L_GetStringArray(uint32_t stamp, int outIndex) override;

  protected:
    // Runs after the type check of every held-value pull; nothing by default.
    virtual void PrepareHeldValue(uint32_t stamp);
};

// A generic component whose pulls pass through to input 0 (of the output's type, with the
// same stamp and zoom): the trigger switch and the trigger blocker.
class CInstAllPassThrough : public CInstAllBase
{
  public:
    using CInstAllBase::CInstAllBase;
    const char* GetRuntimeClassName() const override { return "CInstAllPassThrough"; }

    bool R2L_GetBoolean(uint32_t stamp, int outIndex) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;
    CString R2L_GetString(uint32_t stamp, int outIndex) override;
    AreaValue* R2L_GetArea(uint32_t stamp, int outIndex) override;
    StringFormatValue* R2L_GetStringFormat(uint32_t stamp, int outIndex) override;
    ColourValue* R2L_GetColor(uint32_t stamp, int outIndex) override;
    PenValue* R2L_GetPen(uint32_t stamp, float zoom, int outIndex) override;
    FontValue* R2L_GetFont(uint32_t stamp, float zoom, int outIndex) override;
    Gdiplus::Bitmap* R2L_GetBitmap(uint32_t stamp, int outIndex) override;
    std::vector<int32_t>* R2L_GetIntArray(uint32_t stamp, int outIndex) override;
    std::vector<float>* R2L_GetFloatArray(uint32_t stamp, int outIndex) override;
    std::vector<CString>* R2L_GetStringArray(uint32_t stamp, int outIndex) override;
};

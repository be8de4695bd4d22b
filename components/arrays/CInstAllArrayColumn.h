// The array builder (single values on a growing column of inputs into one array) and the
// array splitter (each element of an array on its own output of a growing column). The element
// type (String, Float, Int or Template) follows the links unless the user picks it; the column
// always ends in one free connector, and connectors taken off its end wait in a spare store
// for reuse, so links put back by an undo find them again.
#pragma once

#include "engine/CInOutSymbol.h"
#include "engine/CInst.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"

#include <cstdint>
#include <vector>

namespace arrays
{
// Element type of an array connector type (Template for anything else), and back.
int ElementTypeOfArray(int arrayType);
int ArrayTypeOfElement(int elementType);
} // namespace arrays

// Outputs false: the column is the inputs (the builder); true: the outputs (the splitter).
template <bool Outputs> class CInstAllArrayColumn : public CInst
{
  public:
    using Connector = std::conditional_t<Outputs, CInstOutput, CInstInput>;
    // Element connectors beyond this many are refused (links and records that ask for more).
    static constexpr int kMaxColumn = 1024;

    CInstAllArrayColumn(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstAllArrayColumn() override;

    void SaveBinData(CArchive& ar) override;
    void DrawAt(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom) override;
    Gdiplus::RectF GetRect(float zoom) override;
    void InputUnlinked(int inIndex) override;
    void OutputUnlinked(int outIndex) override;
    void SetInputType(int inIndex, int type) override;
    void SetOutputType(int outIndex, int type) override;
    bool CanChangeOutputType(int) override { return true; }
    bool CanChangeInputType(int) override { return true; }
    std::vector<int> GetInputTypeChoices(int inIndex) override;
    std::vector<int> GetOutputTypeChoices(int outIndex) override;

    std::vector<Connector*>& Column();
    CInstConnector* ArrayConnector();

    bool m_userType = false;
    int m_elementType = kConnectorTypeTemplate;
    std::vector<Connector*> m_spares;
    int32_t m_lastStamp = -1;

  protected:
    // The three fields, then the column grown to `count` more connectors of the type.
    void ApplyLoaded(bool userType, int elementType, int32_t count);
    // A link asks for the connector at index: grows the column so that it is not the last.
    Connector* ConnectorForLink(int16_t index);

  private:
    void AddOne();
    void RestoreLinkedSpares();
    void Trim();
    void Rederive();
    void ColumnChanged();
    void SetElementType(int index, int type);
    int LinkedTypeOf(Connector* c);
    int LinkedArrayType();
    void DrawTags(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom);
};

class CInstAllArrayBuilder final : public CInstAllArrayColumn<false>
{
  public:
    static constexpr int kTypeId = 1059;
    CInstAllArrayBuilder(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstAllArrayBuilder"; }
    CString GetName() override;
    CString GetHelp() override;
    void LoadBinData(CArchive& ar, int16_t version) override;
    CInstInput* GetLinkInput(int16_t index) override;
    std::vector<int32_t>* R2L_GetIntArray(uint32_t stamp, int outIndex) override;
    std::vector<float>* R2L_GetFloatArray(uint32_t stamp, int outIndex) override;
    std::vector<CString>* R2L_GetStringArray(uint32_t stamp, int outIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;

    std::vector<float> m_floatResult;
    std::vector<int32_t> m_intResult;
    std::vector<CString> m_stringResult;
};

class CInstAllArraySplit final : public CInstAllArrayColumn<true>
{
  public:
    static constexpr int kTypeId = 1063;
    using CInstAllArrayColumn::CInstAllArrayColumn;
    const char* GetRuntimeClassName() const override { return "CInstAllArraySplit"; }
    CString GetName() override;
    CString GetHelp() override;
    void LoadBinData(CArchive& ar, int16_t version) override;
    CInstOutput* GetLinkOutput(int16_t index) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;
    CString R2L_GetString(uint32_t stamp, int outIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
};

// CInstMultiplexer (type 149): routes its data input (input 1) to one of a growing list of
// outputs, chosen by the integer on input 0 (clamped to the used outputs). Pushes leave by
// the selected output only; pulls at an output are answered from the data input only when it
// is the selected output, and with the empty answer otherwise. The output list always ends in
// one unlinked spare; outputs taken off the end come back as the same objects.
//
// For streams, an unselected output reads the code variable "zero" (four double lanes, 0), so
// a change of the index costs a relink of the stream code and no copying at run time.
#pragma once

#include "code/asm/CVar.h"
#include "engine/CInst.h"

#include <vector>

class CInstMultiplexer : public CInst
{
  public:
    static constexpr int kTypeId = 149;

    CInstMultiplexer(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstMultiplexer() override;
    const char* GetRuntimeClassName() const override { return "CInstMultiplexer"; }

    CString GetName() override;
    CString GetHelp() override;
    void LoadBinData(CArchive& ar, int16_t version) override;
    void SaveBinData(CArchive& ar) override;
    void ReLinkStreamInputs() override;
    void DrawAt(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom) override;
    Gdiplus::RectF GetRect(float zoom) override;
    CInstOutput* GetLinkOutput(int16_t index) override;
    void InputUnlinked(int inIndex) override;
    void OutputUnlinked(int outIndex) override;

    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void L2R_ReLink(uint32_t stamp, int inIndex) override;
    void T_Event(CTimedEventBase* event, int16_t index) override;
    int R2L_GetOffset(int outIndex) override;

#define MUX_PULL(Ret, Name, Params, Args, Stamp, Empty) Ret Name Params override;
#define MUX_PUSH(Ret, Name, Params, Args, Stamp) Ret Name Params override;
#define MUX_INPUT(Ret, Name, Params, Args) Ret Name Params override;
#include "components/stream/buses/MultiplexerRoutes.def"
#undef MUX_PULL
#undef MUX_PUSH
#undef MUX_INPUT

    // ---- the stream compile pass (streams only) ----
    void R2L_AllocateOffsets(uint32_t stamp, int* next, int outIndex) override;
    void R2L_Compile(uint32_t stamp, StreamCodeBuffer* code, int section, uint8_t* data, int* pos,
                     int outIndex) override;
    void R2L_InitDataForProcess(uint32_t stamp, CSoundProcess* process, int channel,
                                int outIndex) override;
    void R2L_InitData(uint32_t stamp, StreamInitContext* context, int outIndex) override;
    void L2R_GetPolyStreamEndPoints(uint32_t stamp, CInstList* points, int inIndex) override;
    void R2L_GetPolyStreamEndPoints(uint32_t stamp, CInstList* points, int outIndex) override;
    void R2L_BusGetPolyStreamEndPoints(CString name, uint32_t stamp, CInstList* points,
                                       int outIndex) override;
    void R2L_SetInOutType(uint32_t stamp, int type, int outIndex) override;
    bool L2R_StreamIsActive(uint32_t stamp, int inIndex) override;

    // ---- the output list ----
    void UpdateSelection(uint32_t stamp);
    void GrowOutputs(bool force);
    void TrimOutputs();
    void ApplyType();
    int GetSelected() const
    {
        return m_selected;
    }
    int GetConnectorType() const
    {
        return m_type;
    }
    const CVarDouble& GetZero() const
    {
        return m_zero;
    }
    const std::vector<CInstOutput*>& GetSpareOutputs() const
    {
        return m_spareOutputs;
    }

    int32_t m_selected = 0;
    int32_t m_type;

  private:
    bool IsStream() const;
    CInstOutput* NewOutput(size_t index, int type);
    void ResetTypeWhenEmpty();

    std::vector<CInstOutput*> m_spareOutputs;
    CVarDouble m_zero;
    bool m_active = false;
    int32_t m_activeStamp = -1;
    int32_t m_allocStamp = -1;
    int32_t m_initStamps[4] = {-1, -1, -1, -1};
    int32_t m_compileStamps[4] = {-1, -1, -1, -1};
    int32_t m_endPointStamp = -1;
    int32_t m_relinkStamp = -1;
};

// CInstSelector (types 137 and 444, saved as 137): connects one of a growing list of data
// inputs to its one output, chosen by the integer on input 0 (clamped to the data inputs
// before the free one, never below the first). The data inputs and the output take the first
// concrete connector type linked to either side, so one component routes values, triggers,
// views with their whole GUI chain (draw passes, mouse events, invalidations, capture), MIDI,
// voices and compiled streams.
//
// Input list: input 0 is the index; inputs 1 .. N - 1 are data inputs, the last of them always
// free (Template, unlinked). Data input k sits at grid offset (0, 2k + 3). Unlinked inputs
// taken off the end are parked (engine/ParkedConnectors.h) and come back as the same objects.
// The type returns to Template only when one unlinked data input and an unlinked output are
// left.
//
// Streams: only the selected input's code is compiled into the output's code; every data
// input gets its offsets and data, so a change of the index costs an offset change and one
// relink pass downstream (under the engine lock), no recompilation upstream.
#pragma once

#include "engine/CInst.h"

#include <vector>

class CInstSelector : public CInst
{
  public:
    static constexpr int kTypeId = 137;
    // Connector indices are one byte: input 255 is the last there can be, and the free input
    // must follow the last linked one.
    static constexpr int kMaxInputs = 256;

    CInstSelector(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstSelector() override;
    const char* GetRuntimeClassName() const override { return "CInstSelector"; }

    CString GetName() override;
    CString GetHelp() override;
    void LoadBinData(CArchive& ar, int16_t version) override;
    void SaveBinData(CArchive& ar) override;
    void ReLinkStreamInputs() override;
    void DrawAt(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom) override;
    Gdiplus::RectF GetRect(float zoom) override;
    CInstInput* GetLinkInput(int16_t index) override;
    void InputUnlinked(int inIndex) override;
    void OutputUnlinked(int outIndex) override;

    // ---- routed through the selected data input ----
#define ROUTE_PULL(Ret, Name, Params, Args, Stamp, Empty) Ret Name Params override;
#define ROUTE_PUSH(Ret, Name, Params, Args, Stamp) Ret Name Params override;
#include "engine/SelectionRoutes.def"
#undef ROUTE_PULL
#undef ROUTE_PUSH
    void R2L_ClearMouseCapture(uint32_t stamp, int outIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void T_Event(CTimedEventBase* event, int16_t index) override;
    void L2R_OffsetChange(CInst* source, int inIndex) override;
    void L2R_BusOffsetChange(CInst* source, CString name, int inIndex) override;

    // ---- the stream compile passes (stream types only, except the activity question) ----
    void R2L_AllocateOffsets(uint32_t stamp, int* next, int outIndex) override;
    void R2L_Compile(uint32_t stamp, StreamCodeBuffer* code, int section, uint8_t* data, int* pos,
                     int outIndex) override;
    void R2L_InitData(uint32_t stamp, StreamInitContext* context, int outIndex) override;
    void R2L_InitDataForProcess(uint32_t stamp, CSoundProcess* process, int index,
                                int outIndex) override;
    int R2L_GetOffset(int outIndex) override;
    void L2R_ReLink(uint32_t stamp, int inIndex) override;
    bool L2R_StreamIsActive(uint32_t stamp, int inIndex) override;
    void R2L_SetInOutType(uint32_t stamp, int type, int outIndex) override;
    void L2R_GetPolyStreamEndPoints(uint32_t stamp, CInstList* points, int inIndex) override;
    void R2L_GetPolyStreamEndPoints(uint32_t stamp, CInstList* points, int outIndex) override;

    // ---- bus elements ----
    void R2L_BusAllocateOffsets(CString name, uint32_t stamp, int* next, int outIndex) override;
    void R2L_BusInitData(CString name, uint32_t stamp, CSoundProcess* process, int channel,
                         int outIndex) override;
    void R2L_BusInitSound(CString name, uint32_t stamp, StreamInitContext* context,
                          int outIndex) override;
    void R2L_BusGetNames(uint32_t stamp, std::vector<CString>* names, int outIndex) override;
    void R2L_BusCompile(CString name, uint32_t stamp, StreamCodeBuffer* code, int section,
                        uint8_t* data, int* pos, int outIndex) override;
    int R2L_BusGetOffset(CString name, int outIndex) override;
    void R2L_BusGetPolyStreamEndPoints(CString name, uint32_t stamp, CInstList* points,
                                       int outIndex) override;
    void L2R_BusGetPolyStreamEndPoints(CString name, uint32_t stamp, CInstList* points,
                                       int inIndex) override;

    // ---- the selection and the input list ----
    // Follows input 0 pulled with `stamp`; a change redraws the component when its module is
    // the one shown.
    void UpdateSelection(uint32_t stamp);
    // The selected data input is input GetSelected() + 1.
    int GetSelected() const
    {
        return static_cast<int>(m_selected);
    }
    int GetConnectorType() const
    {
        return m_type;
    }
    const std::vector<CInstInput*>& GetParkedInputs() const
    {
        return m_parked;
    }
    bool IsStream() const;

  private:
    CInstInput* NewInput(size_t index);
    CInstInput* SelectedInput() const;
    bool IsSelectedInput(int inIndex) const;
    // Every data input and the output take m_type.
    void ApplyType();
    // One unlinked data input and an unlinked output: back to Template.
    void ResetTypeWhenEmpty();
    // After an index change of a laid-out stream: output 0 announces the offset change and,
    // unless the engine holds stream rebuilds back, relinks under the engine lock.
    void RelinkAfterSelectionChange();

    uint32_t m_selected = 0;
    int32_t m_type;
    std::vector<CInstInput*> m_parked;
    int32_t m_activeStamp = -1;
    bool m_active = false;
    int32_t m_allocStamp = -1;
    int32_t m_initStamp = -1;
    int32_t m_processInitStamps[4] = {-1, -1, -1, -1};
    int32_t m_compileStamps[4] = {-1, -1, -1, -1};
    int32_t m_endPointStamp = -1;
    int32_t m_relinkStamp = -1;
};

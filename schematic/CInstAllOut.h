// CInstAllOut, the module-output component (type 139): placed inside a module it makes one of
// the module's outputs. Everything pushed into its one input inside the module (triggers, MIDI,
// voices, draw and mouse passes, program changes, timed events) is passed on to the module's
// output m_outIndex and out over its links; pulls arriving at that module output are handed
// to its input by the module (CInstCustomForwarding.cpp). Typing and flags as CInstAllIn.
//
// Payload: [type i32] [flags u8] [label]. Before version 145 one created as 139 reads
// [type i32] and from version 6 [flags u8] (0 or 1 before version 60), no label; a legacy id
// reads nothing. Below version 127 label and caption trade places; a caption holding "{$ss$}"
// is split into the caption before it and the label after it.
#pragma once

#include "schematic/CInstAllIn.h"

class CInstAllOut : public CInst
{
  public:
    static constexpr int kTypeId = 139;
    // The factory: inside a module, the component also becomes the module's next output.
    static CInst* Create(int typeId, CSynth* engine, CInstCustom* parent, int x, int y);

    CInstAllOut(int typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstAllOut"; }

    void LoadBinData(CArchive& ar, int16_t version) override;
    void SaveBinData(CArchive& ar) override;
    CInst* Clone(CInstCustom* module) override;
    void Detach() override;
    void Reattach() override;
    void ReLinkStreamInputs() override;
    void SetOutIndex(int index) override { m_outIndex = index; }

    bool IsInputStream(int inIndex) override;
    bool IsInputBoolStream(int inIndex) override;
    bool IsInputDoubleStream(int inIndex) override;
    bool IsInputTemplate(int inIndex) override;
    bool CanChangeInputType(int) override { return true; }
    void SetInputType(int inIndex, int type) override;
    void SetInputTypeEx(int inIndex, int type, bool setFlags);
    void InputUnlinked(int inIndex) override;
    virtual bool IsPropertyConnector() { return false; }

    bool IsPendingFloatStream() const;
    bool IsPendingBoolStream() const;
    bool IsPendingDoubleStream() const;
    bool HasPendingStreamType() const
    {
        return IsPendingFloatStream() || IsPendingBoolStream() || IsPendingDoubleStream();
    }

    // ---- pushes passed to the module's output m_outIndex ----
    MousePositionInfo* L2R_GetMousePositionInfo(uint32_t stamp, Gdiplus::PointF* point,
                                                int inIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void L2R_BusTriggerId(CString name, uint32_t stamp, int inIndex) override;
    void L2R_MidiEvent(uint32_t stamp, MidiMessage* message, int inIndex) override;
    void L2R_MidiAllNotesOff(uint32_t stamp, int inIndex) override;
    void L2R_GetGuiItems(uint32_t stamp, CInstList* items, int inIndex) override;
    void L2R_GetPresetInsts(CInstList* items, int inIndex) override;
    void L2R_MouseEvent(uint32_t stamp, CMouseEventInfo* event, int inIndex) override;
    void L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y, float zoom, int inIndex,
                  const Gdiplus::RectF* clip) override;
    void L2R_SetVstParameter(int parameter, int kind, double value, int inIndex) override;
    void L2R_SetNProgs(int count, int inIndex, bool flag) override;
    void L2R_SetCurrentProg(int program, int inIndex, bool flag) override;
    void L2R_ClearCurrentProg(int inIndex, bool flag) override;
    void L2R_SaveCurrentProg(int inIndex) override;
    void L2R_SetLock(int lock, int inIndex) override;
    GuiRule* L2R_GetRule(uint32_t stamp, int inIndex) override;
    void L2R_ReLink(uint32_t stamp, int inIndex) override;
    void L2R_OffsetChange(CInst* source, int inIndex) override;
    void L2R_UpdateStreamType(uint32_t stamp, int inIndex) override;
    void L2R_BusReLink(CString name, uint32_t stamp, int inIndex) override;
    void L2R_BusOffsetChange(CInst* source, CString name, int inIndex) override;
    void L2R_GetWirelessOuts(int level, CInstList* outs, int inIndex) override;
    void L2R_ViewAreaChanged(uint32_t stamp, int inIndex) override;
    void L2R_VoiceNew(uint32_t stamp, VoiceRecord* voice, bool flag, int a, int b,
                      VoiceList* voices, int inIndex) override;
    void L2R_VoiceAttack(uint32_t stamp, VoiceRecord* voice, bool flag, int a, int b,
                         int inIndex) override;
    void L2R_VoiceUpdate(uint32_t stamp, VoiceRecord* voice, bool flag, int a, int b,
                         int inIndex) override;
    void L2R_VoiceRelease(uint32_t stamp, VoiceRecord* voice, bool flag, int a, int b,
                          int inIndex) override;
    int L2R_BusGetInputType(CString name, uint32_t stamp, int inIndex) override;
    void T_Event(CTimedEventBase* event, int16_t index) override;
    bool L2R_StreamIsActive(uint32_t stamp, int inIndex) override;
    void L2R_GetPolyStreamEndPoints(uint32_t stamp, CInstList* points, int inIndex) override;
    void L2R_BusGetPolyStreamEndPoints(CString name, uint32_t stamp, CInstList* points,
                                       int inIndex) override;
    void R2L_SetInOutType(uint32_t stamp, int type, int outIndex) override;

    int16_t m_createdType;
    int32_t m_activeStamp = -1;
    bool m_active = false;
    int32_t m_setTypeStamp = -1;
    CString m_label;
    uint8_t m_typeFlags = 0;
    CInstOutput* m_detachedOutput = nullptr;
    int32_t m_outIndex = -1;

  private:
    CInstOutput* ModuleOutput(const char* message);
    CInstOutput* ServedOutput() const;
};

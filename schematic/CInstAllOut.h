// CInstAllOut, the module-output component (type 139): placed inside a module it makes one of
// the module's outputs. Everything pushed into its one input inside the module (triggers, MIDI,
// voices, draw and mouse passes, program changes, timed events) is passed on to the module's
// output m_outIndex and out over its links; pulls arriving at that module output are handed
// to its input by the module. Both directions of these forwards are generated from
// engine/ConnectorOps.def in CInstCustomForwarding.cpp. Typing and flags as CInstAllIn.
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
    // A module output still held detached (taken out and not put back) goes with it.
    ~CInstAllOut() override;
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
    // The properties-panel record a property connector is bound to; null for the plain form.
    virtual PropertiesPanel* GetBoundPanel() const { return nullptr; }

    bool IsPendingFloatStream() const;
    bool IsPendingBoolStream() const;
    bool IsPendingDoubleStream() const;
    bool HasPendingStreamType() const
    {
        return IsPendingFloatStream() || IsPendingBoolStream() || IsPendingDoubleStream();
    }

    // ---- pushes passed to the module's output m_outIndex (ConnectorOps.def, the edge column) ----
#define KESTRUNE_CONNECTOR_OP(...) KESTRUNE_OP_OVERRIDES(PUSH, Edge, __VA_ARGS__)
#include "engine/ConnectorOps.def"
#undef KESTRUNE_CONNECTOR_OP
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

// CInstAllIn, the module-input component (type 138): placed inside a module it makes one of
// the module's inputs. Everything pulled from its one output inside the module is passed on to
// the module's input m_inIndex and from there across the link outside; pushes arriving at that
// module input are handed to its output by the module. Both directions of these forwards are
// generated from engine/ConnectorOps.def in CInstCustomForwarding.cpp. Its output
// is an any-type connector: it follows what it is linked to unless the type is fixed
// (m_typeFlags bit 0), and remembers a stream mode (bits 1 to 3: float, boolean, double
// stream) so that the stream form announced on one side reaches the other.
//
// Payload after the component record head: [type i32] [flags u8] [label]. Before version 145
// a component created as 138 reads [type u8], from version 6 [flags u8] (only 0 or 1 before
// version 60), from version 11 [label]; one created with a legacy id reads nothing. Below
// version 127 a stored label and the caption trade places.
#pragma once

#include "engine/CInst.h"

struct PropertiesPanel;

// The stream-mode bits of a boundary component's m_typeFlags.
enum BoundaryTypeFlags : uint8_t
{
    kBoundaryFixedType = 0x01,
    kBoundaryFloatStream = 0x02,
    kBoundaryBoolStream = 0x04,
    kBoundaryDoubleStream = 0x08,
};

// The connector type a stored value stands for (retired ids mapped to their successors).
int TranslateBoundaryType(int type);
// Flags bit 1, 2 or 3 for a type of the float, boolean or double stream classes; 0 otherwise.
uint8_t BoundaryStreamBitFor(int type);

class CInstAllIn : public CInst
{
  public:
    static constexpr int kTypeId = 138;
    // The factory: inside a module, the component also becomes the module's next input.
    static CInst* Create(int typeId, CSynth* engine, CInstCustom* parent, int x, int y);

    CInstAllIn(int typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    // A module input still held detached (taken out and not put back) goes with it.
    ~CInstAllIn() override;
    const char* GetRuntimeClassName() const override { return "CInstAllIn"; }

    void LoadBinData(CArchive& ar, int16_t version) override;
    void SaveBinData(CArchive& ar) override;
    CInst* Clone(CInstCustom* module) override;
    void Detach() override;
    void Reattach() override;
    void SetInIndex(int index) override { m_inIndex = index; }

    bool IsOutputStream(int outIndex) override;
    bool IsOutputBoolStream(int outIndex) override;
    bool IsOutputDoubleStream(int outIndex) override;
    bool IsOutputTemplate(int outIndex) override;
    bool CanChangeOutputType(int) override { return true; }
    void SetOutputType(int outIndex, int type) override;
    void OutputUnlinked(int outIndex) override;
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

    // ---- pulls passed to the module's input m_inIndex (ConnectorOps.def, the edge column) ----
#define KESTRUNE_CONNECTOR_OP(...) KESTRUNE_OP_OVERRIDES(PULL, Edge, __VA_ARGS__)
#include "engine/ConnectorOps.def"
#undef KESTRUNE_CONNECTOR_OP

    int16_t m_createdType;
    CString m_label;
    CInstInput* m_detachedInput = nullptr;
    int32_t m_inIndex = -1;
    uint8_t m_typeFlags = 0;

  private:
    // The module input this component serves; null after the message when the index is -1.
    CInstInput* ModuleInput(const char* message);
    // The module input, without a message (the type operations).
    CInstInput* ServedInput() const;
};

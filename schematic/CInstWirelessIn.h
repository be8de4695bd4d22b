// CInstWirelessIn, the wireless receiver (type 402): the far end of one or more wireless
// senders (CInstWirelessOut) that match it by connector type and caption. Pushes reach it from
// its senders and leave through its one output; every pull arriving at the output is handed to
// the senders' inputs. With several senders the answers combine as an input connector with
// several links does: numbers summed, booleans OR-ed, texts joined in sender order, arrays
// added element by element (into the receiver's own arrays), streams summed into a 64-byte slot
// of its own; the other pulls take the first sender's answer.
//
// Payload after the component record head:
//
//   [connector type u8] [stream flags u8] [order i16, from version 58]
//
// (types mapped and flags normalised as the sender's). The order places the receiver among
// the receivers of a View sender; a receiver read while no schematic is being loaded (a paste,
// a saved module) gets 10000 more, a clone 30000 more again, all in 16-bit arithmetic. The
// legacy ids 188 (View) and 203 (Preset) read nothing and are saved back as 402.
#pragma once

#include "engine/CInst.h"

#include <cstdint>
#include <memory>
#include <vector>

class CInstWirelessOut;
struct InputBusMap;
struct InputSumBuffer;

class CInstWirelessIn : public CInst
{
  public:
    static constexpr int kTypeId = 402;
    static constexpr int16_t kInitialOrder = 20000;

    CInstWirelessIn(int typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstWirelessIn() override;
    const char* GetRuntimeClassName() const override { return "CInstWirelessIn"; }

    CString GetName() override;
    CString GetHelp() override;
    void LoadBinData(CArchive& ar, int16_t version) override;
    void SaveBinData(CArchive& ar) override;
    CInst* Clone(CInstCustom* module) override;
    void Detach() override;
    void Reattach() override;
    void UnregisterFromSynth() override;
    void RegisterWithSynth() override;
    void ReLinkStreamInputsGuarded() override;
    void DrawAt(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom) override;
    void OutputUnlinked(int outIndex) override;
    bool IsOutputTemplate(int outIndex) override;
    void SetOutputType(int outIndex, int type) override;
    bool IsWirelessIn() override { return true; }
    bool IsOutputStream(int outIndex) override;
    bool IsOutputBoolStream(int outIndex) override;
    bool IsOutputDoubleStream(int outIndex) override;
    bool CanChangeOutputType(int) override { return true; }
    std::vector<int> GetOutputTypeChoices(int outIndex) override;

    // ---- pulls handed to the senders' inputs (ConnectorOps.def, the wireless column) ----
    // The stream compile passes, the window-area pull and the type announcement are written by
    // hand; the others are generated.
#define KESTRUNE_CONNECTOR_OP(...) KESTRUNE_OP_OVERRIDES(PULL, Wire, __VA_ARGS__)
#include "engine/ConnectorOps.def"
#undef KESTRUNE_CONNECTOR_OP

    // ---- matching and the sender list ----
    int GetConnectorType() const;
    bool Matches(int connectorType, const CString& caption) const;
    bool MatchesSender(const CInstWirelessOut* sender) const;
    // Appends (again, when listed already); refuses a sender that does not match unless the
    // engine is loading a schematic.
    bool AddSender(CInstWirelessOut* sender);
    // Removes every occurrence; a linked output then triggers with a new stamp, so that the
    // components behind it see the lost value (not while the engine shuts down).
    void RemoveSender(CInstWirelessOut* sender);
    void CopySenders(std::vector<CInstWirelessOut*>* out) const;
    InputSumBuffer& EnsureSumBuffer();

    int16_t m_loadTypeId;
    std::unique_ptr<InputBusMap> m_busMap;
    std::unique_ptr<InputSumBuffer> m_sumBuffer;
    int16_t m_order = kInitialOrder;
    std::vector<CInstWirelessOut*> m_senders;
    uint8_t m_streamFlags = 0;
    // The engine state's panel-building flag when the receiver was made.
    bool m_panelBuilt = false;

  private:
    // The stream passes act only for a stream, Template or untyped output.
    bool PassesStreams(int outIndex) const;
    bool IsLiveSender(const CInstWirelessOut* sender) const;
    CInstInput* SenderInput(size_t i) const;
};

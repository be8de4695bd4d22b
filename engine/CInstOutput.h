// CInstOutput: one output connector of a component. Pushes from its owner (L2R_) go out over
// all its links in order; pulls arriving over a link (R2L_) are answered by the owner's slot
// of the same name with this output's index. Where the data-flow types meet, a float, int,
// boolean or string pull of another type is converted from the owner's value (the table in
// CInstOutput.cpp). Each link's output order byte equals its index here, so an output holds
// at most 255 links and refuses a 256th with a message.
//
// Outputs of the event types Float (2), Int (3), Boolean (15) and Value (51) also give stream
// code a 16-byte slot that holds their current value four times (one per SSE lane); it is made
// on first use and rewritten each time the output triggers.
#pragma once

#include "engine/CInstConnector.h"
#include "engine/CInstTypes.h"
#include "engine/ConnectorOps.h"
#include "platform/text/IntegerConversion.h"

#include <cstdint>
#include <vector>

class CInOutSymbol;
class IValueReceiver;

struct ConnectorValueSlot
{
    int32_t allocationStamp = -1;
    int32_t initStamp = -1;
    int32_t offset = 0;
    float value = 0.0f;
    int32_t secondOffset = 0;
    CSoundProcess* soundProcess = nullptr;
    IValueReceiver* valueReceiver = nullptr;
};

class CInstOutput : public CInstConnector
{
  public:
    static constexpr int kMaxLinks = 255;

    CInstOutput(CInst* owner, int16_t offsetX, int16_t offsetY);
    ~CInstOutput() override;
    CInstOutput(const CInstOutput&) = delete;
    CInstOutput& operator=(const CInstOutput&) = delete;
    const char* GetRuntimeClassName() const override { return "CInstOutput"; }

    // ---- type, place, links ----
    CString GetLabel() const;
    // Answers the link's index, or -1 when the output already holds kMaxLinks links.
    int AddLink(CLink* link, bool renumberAll, bool sortByPosition);
    bool InsertLink(CLink* link);
    void RemoveLink(CLink* link);
    void RemoveAllLinks();
    void RestoreLinks();
    // Tells the owner a link came or went; the stream-type update waits while the engine
    // holds a batch (engine/StreamTypeBatch.h).
    void NotifyLinkChanged();
    // The stream-type update a link change sends from this output.
    void SendStreamTypeUpdate();
    int GetLinkedInputType(uint32_t stamp);
    // The value slot forgets `process` when it belongs to it.
    void DetachSoundProcess(CSoundProcess* process);
    bool HoldsSoundProcess(const CSoundProcess* process) const
    {
        return m_pValueSlot && m_pValueSlot->soundProcess == process;
    }

    // ---- the connector operations (engine/ConnectorOps.def, the CInstOutput column) ----
    // Pushes from the owner go out over the links; pulls arriving over a link are answered by
    // the owner with this output's index.
#define KESTRUNE_CONNECTOR_OP(...) KESTRUNE_OP_MEMBERS(Out, __VA_ARGS__)
#include "engine/ConnectorOps.def"
#undef KESTRUNE_CONNECTOR_OP

    // ---- value slot (types 2, 3, 15 and 51; m_pValueSlot is CInstConnector's) ----
    bool HasValueSlotType() const;
    void EnsureValueSlot();
    void RefreshValueSlot(uint32_t stamp);
    void WriteValueTo(void* data, bool second) const;

  private:
    void Renumber();
};

// The word test of text conversions: upper-cased, "TRUE", "YES", "T", "Y" or "ON".
bool IsTrueWord(const CString& text);

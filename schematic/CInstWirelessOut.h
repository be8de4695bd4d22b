// CInstWirelessOut, the wireless sender (type 401; type 419 is the parent-level sender). A
// sender joins receivers (CInstWirelessIn) of the same connector type and exactly the same
// caption that sit in modules below its level, without a link: it keeps the list of its
// receivers, each receiver the list of its senders. Every push that reaches the sender's input
// goes out through the output of each receiver; the receivers hand pulls back to the senders'
// inputs (CInstWirelessIn). A 401 sender serves the modules below its own module; a 419
// sender serves the modules below the parent of its module, except its own module's subtree.
//
// Payload after the component record head (little-endian):
//
//   [connector type i32] [stream flags u8]                       (26 -> 5, 19 -> 0, 10 -> 23)
//   from version 101: [count i32] count x ([n i32] n x [index i32])
//
// each entry the index path of a receiver, from the receiver's index in its own module up to
// an index inside the search root (0 elements when no path could be built). The legacy ids
// 187 (View) and 202 (Preset) read nothing and are saved back as 401 with a full payload.
// After a whole load the saved paths decide the pairing (ResolveSavedPaths); without paths,
// or when one cannot be followed, the receiver search does (CInstWirelessSearch.cpp).
//
// m_streamFlags share the bits of the boundary components: 0 Template (the type follows the
// links), bit 0 fixed, bit 1 float stream, bit 2 boolean stream, bit 3 double stream.
#pragma once

#include "engine/CInst.h"

#include <cstdint>
#include <memory>
#include <vector>

class CInstWirelessIn;

class CInstWirelessOut : public CInst
{
  public:
    static constexpr int kTypeId = 401;
    static constexpr int kParentLevelTypeId = 419;

    CInstWirelessOut(int typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstWirelessOut() override;
    const char* GetRuntimeClassName() const override { return "CInstWirelessOut"; }

    CString GetName() override;
    CString GetHelp() override;
    void LoadBinData(CArchive& ar, int16_t version) override;
    void SaveBinData(CArchive& ar) override;
    CInst* Clone(CInstCustom* module) override;
    void Detach() override;
    void Reattach() override;
    void UnregisterFromSynth() override;
    void RegisterWithSynth() override;
    void ReLinkStreamInputs() override;
    void ReLinkStreamInputsGuarded() override;
    void DrawAt(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom) override;
    void InputUnlinked(int inIndex) override;
    bool IsInputTemplate(int inIndex) override;
    void SetInputType(int inIndex, int type) override;
    bool IsWirelessOut() override { return true; }
    bool IsInputStream(int inIndex) override;
    bool IsInputBoolStream(int inIndex) override;
    bool IsInputDoubleStream(int inIndex) override;
    bool CanChangeInputType(int) override { return true; }
    std::vector<int> GetInputTypeChoices(int inIndex) override;

    // ---- pushes handed to every receiver's output (ConnectorOps.def, the wireless column) ----
#define KESTRUNE_CONNECTOR_OP(...) KESTRUNE_OP_OVERRIDES(PUSH, Wire, __VA_ARGS__)
#include "engine/ConnectorOps.def"
#undef KESTRUNE_CONNECTOR_OP
    void R2L_SetInOutType(uint32_t stamp, int type, int outIndex) override;

    // ---- matching and the receiver list ----
    bool IsParentLevel() const
    {
        return GetTypeId() == kParentLevelTypeId;
    }
    // The module whose subtree the sender searches: its parent module, for 419 the parent's
    // parent; null when there is none.
    CInstCustom* GetSearchRoot() const;
    int GetConnectorType() const;
    bool Matches(int connectorType, const CString& caption) const;
    bool MatchesSender(const CInstWirelessOut* other) const;
    bool MatchesReceiver(const CInstWirelessIn* receiver) const;
    // Collects the receivers again; new ones get this sender, lost ones lose it. A View
    // sender's receivers are then sorted by their order (16-bit) and renumbered 0..n-1.
    void ResolveReceivers();
    // After a whole load: the receivers the saved paths lead to, else (or after a path that
    // fails, with its message) the search.
    void ResolveSavedPaths();
    bool AddReceiverIfMatching(CInstWirelessIn* receiver);
    bool InsertReceiver(CInstWirelessIn* receiver, int16_t order);
    void RemoveReceiver(CInstWirelessIn* receiver);
    void DisconnectAll();
    int CountReceivers() const;
    void AppendReceivers(std::vector<CInstWirelessIn*>& out) const;
    void MoveReceiver(CInstWirelessIn* receiver, int16_t newIndex);
    void RenumberReceivers();
    bool IsFirstReceiver(const CInstWirelessIn* receiver) const;
    bool IsLastReceiver(const CInstWirelessIn* receiver) const;
    void ReadReceiverPaths(CArchive& ar);
    void WriteReceiverPaths(CArchive& ar);

    // A fixed voice-level stream type whose wiring is re-typed at compile time.
    bool IsFixedMonoPolyFloat() const;
    bool IsFixedMonoPolyBoolean() const;
    bool IsFixedMonoPolyDouble() const;
    bool IsFixedMonoPoly() const
    {
        return IsFixedMonoPolyFloat() || IsFixedMonoPolyBoolean() || IsFixedMonoPolyDouble();
    }

    int16_t m_loadTypeId;
    std::vector<CInstWirelessIn*> m_receivers;
    // Each {n, index 1 .. index n}; set only between a load and the first resolution.
    std::unique_ptr<std::vector<std::vector<int32_t>>> m_savedPaths;
    int32_t m_lastStamp = -1;
    uint8_t m_streamFlags = 0;

  private:
    void JoinEngineList();
    void LeaveEngineList();
};

// ---- the searches over the module tree (CInstWirelessSearch.cpp) ----

// Adds to the sender's receivers every matching receiver it reaches from module down.
void CollectWirelessReceivers(CInstCustom* module, CInstWirelessOut* sender);
// Senders that match sender (or, with type >= 0, the type and name), from start upwards until
// a level has one; in contents order.
void CollectMatchingWirelessSenders(CInstCustom* start, CInstWirelessOut* sender,
                                    std::vector<CInstWirelessOut*>* out, int type,
                                    const CString& name);
// Senders that match the receiver (or the type and name), from start up to the root.
void CollectSendersForReceiver(CInstCustom* start, CInstWirelessIn* receiver,
                               std::vector<CInstWirelessOut*>* out, int type, const CString& name);

// The broadcast glyph beside a sender's body (right) or a receiver's (left), at the grid
// position pos: two arcs and a dot, light green when paired, grey otherwise.
void DrawWirelessGlyph(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom, bool sender,
                       bool paired);

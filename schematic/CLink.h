// CLink joins one output connector (its left end) to one input connector (its right end)
// inside one module; the module's contents own it and both connectors list it. Pushes (L2R_)
// cross from the output end to the input end, pulls (R2L_) from the input end to the output
// end; a missing end makes every operation answer its empty value.
//
// Beyond forwarding a link adds: a guard against runaway recursion (it counts how deeply
// triggers, and separately pulls, are nested through it; from depth L it flags itself and
// raises its module's recursion warning, beyond L + M - 1 the call is cut off), the mouse
// capture of the GUI chain, a once-per-pass filter on poly end-point queries, and its bend
// points. LinkRecord (LoadBin/SaveBin), little-endian, inside the module contents record:
//
//   [p:u8]  [p points: u8 x, u8 y before version 126; i16 x, i16 y from 126]
//   [source component:i16] [output:u8] [destination component:i16] [input:u8]
//   [output order:u8] [input order:u8]          (version > 61 only)
//
// From version 126 the point (-999, -999) ends the list (flag 0x20) and is not stored; other
// points are stored only when both values lie in 0..1020. The writer always writes the
// version-126 layout with the order bytes.
#pragma once

#include "engine/CInstTypes.h"
#include "engine/ConnectorOps.h"
#include "platform/mfc/CObject.h"

#include <cstdint>

class CArchive;
class CLinkPoints;

class CLink : public CObject
{
  public:
    enum Flags : uint8_t
    {
        kFlagOutputDropped = 0x01, // the output dropped the link
        kFlagInputDropped = 0x02,  // the input dropped the link
        kFlagTriggerLimit = 0x04,  // a trigger through the link reached the limit
        kFlagMouseCapture = 0x08,  // the link holds the GUI chain's mouse capture
        kFlagPullLimit = 0x10,     // a pull through the link reached the limit
        kFlagEndSentinel = 0x20,   // the bend points end with (-999, -999)
    };

    explicit CLink(CInstCustom* module);
    ~CLink() override;
    CLink(const CLink&) = delete;
    CLink& operator=(const CLink&) = delete;
    const char* GetRuntimeClassName() const override { return "CLink"; }

    // ---- life and wiring ----
    // Both answer false when the connector refused the link (it is full); the end stays empty.
    bool SetOutput(CInstOutput* output);
    bool SetInput(CInstInput* input);
    void Disconnect(bool notify);
    void Reconnect();
    void UnhookFromOutput();
    void UnhookFromInput();
    void RehookOutput();
    void RehookInput();
    // Set an end together with the owner kept beside it (no list changes).
    void SetInputEnd(CInstInput* input);
    void SetOutputEnd(CInstOutput* output);
    // Take the link out everywhere and delete it (run by the connectors' destructors).
    void RemoveEverywhere();
    void DeleteFromOutputSide();
    bool SetRecursionFlag(bool on, bool pullSide);
    bool TouchesExcludedModule() const;
    int GetOutputType() const;
    int GetEffectiveInputType(uint32_t stamp = 0) const;

    void LoadBin(CArchive& ar, int16_t version);
    void SaveBin(CArchive& ar);
    // Draws the link in the schematic at the zoom (pixels per grid unit): a line or a cardinal
    // spline through its bend points in its output type's colour, dashed red while flagged at
    // the trigger limit, with an arrow before the input end and one tick per link in front of
    // it on either connector. With dragPreview and a free end of positive x and y, the line
    // ends there. fadePercent fades the colour towards white or black.
    void Draw(Gdiplus::Graphics* g, float zoom, bool dragPreview, Gdiplus::PointF* freeEnd,
              int fadePercent);

    // ---- the connector operations (engine/ConnectorOps.def, the CLink column) ----
    // Pushes cross to the input end (left to right), pulls to the output end (right to left).
#define KESTRUNE_CONNECTOR_OP(...) KESTRUNE_OP_MEMBERS(Link, __VA_ARGS__)
#include "engine/ConnectorOps.def"
#undef KESTRUNE_CONNECTOR_OP

    // What a trigger or a pull reads lies together after the vptr: the depths, the flags, the
    // copies of the ends' indices and type, and the owners of the ends.
    int16_t m_pullDepth = 0;
    int16_t m_triggerDepth = 0;
    uint8_t m_flags = 0;
    // Copies of the input's index, the output's index and the output's type (0 without the
    // end), right while the connectors' edit count is m_endCopiesAt: a usual hop then reads
    // nothing of the connector at the far end. CheckEndCopies renews them; a new link's copies
    // are old (the count starts at 1). The count is taken only while both ends and their owners
    // are there and neither recursion flag is raised (a flag change marks the copies old), so
    // a hop that finds the copies current has nothing of these left to test.
    uint8_t m_inputIndexCopy = 0;
    uint8_t m_outputIndexCopy = 0;
    uint8_t m_outputTypeCopy = 0;
    uint64_t m_endCopiesAt = 0;
    // The owners of the two ends (null without the end), kept wherever the ends are set: a
    // connector's owner never changes, and a hop reaches the far component a load sooner.
    CInst* m_pInputOwner = nullptr;
    CInst* m_pOutputOwner = nullptr;
    CInstInput* m_pInput = nullptr;
    CInstOutput* m_pOutput = nullptr;
    CInstCustom* m_pParentInstCustom;
    CLinkPoints* m_pPoints = nullptr;
    uint8_t m_outputOrder = 0;
    uint8_t m_inputOrder = 0;
    int32_t m_lastPassStamp = -1;
    // Nesting depth of the operations without a guard of their own now running through the
    // link (Hop): bounded by L + M like triggers, without flags.
    int16_t m_hopDepth = 0;

    // ---- the guarded crossings, inline in schematic/LinkHops.h ----
    // For the connectors that pass triggers and scalar pulls on to their links, so that a hop
    // is one body: the trigger guard with the step to the input's component, and the guard of
    // the scalar pulls.
    // `owner` is the input's owner (m_pInputOwner, or the near connector's checked hint of it).
    inline void TriggerHop(uint32_t stamp, CInst* owner);
    // Whether the copies of the ends' indices and type are right (and so the link is quiet,
    // both ends there: m_endCopiesAt).
    inline bool EndCopiesCurrent() const;
    // Renews the copies of the ends' indices and type when a connector has changed since.
    inline void CheckEndCopies();
    template <class T, class Pull> inline T GuardedPull(Pull pull);

  private:
    void RenewEndCopies();
    // Sets or clears a recursion flag and tells the module when it changed.
    void UpdateRecursionFlag(uint8_t flag, bool on)
    {
        if (((m_flags & flag) != 0) != on)
            ChangeRecursionFlag(flag, on);
    }
    void ChangeRecursionFlag(uint8_t flag, bool on);
    // Every operation the link passes on, push or pull, generated or written by hand, crosses
    // to its end through Cross: call(end), the empty answer without that end. Hop is Cross
    // with the depth bound (m_hopDepth) of every operation that has no guard of its own; the
    // trigger and the value pulls keep their own guards and cross directly.
    template <class Ret, class End, class Call> inline Ret Cross(End* end, Call call);
    template <class Ret, class End, class Call> inline Ret Hop(End* end, Call call);
    template <class T, class Pull> T* GuardedArrayPull(Pull pull);
    void RemoveFromModule();
    void AddToModule();
    void NotifyEnds();
};

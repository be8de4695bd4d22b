// StreamTypeBatch: the stream-type updates of a batch of link changes, held back and sent once
// at its end.
//
// Every link that is hooked or unhooked tells both of its connectors (NotifyLinkChanged), and
// each sends a stream-type update down everything behind it (L2R_UpdateStreamType) with a
// stamp of its own. Taking out or putting back a long chain of linked components that way
// sends an update down the rest of the chain for every link: the cost grows with the square of
// the chain. While a batch is held (CSynth::HoldStreamTypeUpdates, or the StreamTypeHold
// scope), the connectors note themselves here instead, each once, in the order they were first
// told; the last release sends each noted update, in that order and with its own stamp, over
// the schematic as the batch left it. During that flush a component already reached through
// the same input by an earlier update of the flush goes no further (CInst::
// L2R_UpdateStreamType asks FirstVisit): what lies behind it has had this flush's update, and
// it has asked its upstream for its input's type once already. The input keeps the mark
// (CInstConnector::m_streamTypeVisited) until the flush ends.
//
// Only the stream-type update waits: triggers, the unlinked checks (CInst::InputUnlinked,
// OutputUnlinked) and everything else a link change does run at once, as without a batch.
// A connector deleted while noted or marked takes itself out (Forget).
#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

class CInst;
class CInstConnector;

class StreamTypeBatch
{
  public:
    void Hold() { ++m_holds; }
    // True when this release ended the last hold: the caller flushes then.
    bool Release() { return m_holds > 0 && --m_holds == 0; }
    bool IsHeld() const { return m_holds > 0; }
    bool IsFlushing() const { return m_flushing; }
    // Notes the update a link change at this connector would send now; a connector already
    // noted keeps its first place.
    void Defer(CInstConnector* connector, bool input);
    void Forget(CInstConnector* connector);
    // Sends every noted update (see above) and forgets them.
    void Flush();
    // Asked during a flush: true the first time the component is reached through this input
    // (`input`, the component's input at that index, null when it has none there).
    bool FirstVisit(const CInst* component, int inIndex, CInstConnector* input);

  private:
    struct Noted
    {
        CInstConnector* connector;
        // The connector's owner, kept here so that the flush asks it without waiting for the
        // connector first: the noted connectors of a big edit lie all over memory.
        CInst* owner;
        bool input;
    };
    int m_holds = 0;
    bool m_flushing = false;
    std::vector<Noted> m_noted;
    // The inputs reached during the flush, marked (CInstConnector::m_streamTypeVisited); the
    // components reached through an index they have no input at, by the pair.
    std::vector<CInstConnector*> m_visitedInputs;
    std::unordered_set<uint64_t> m_visited;
};

class CSynth;

// Holds an engine's stream-type updates for a scope (nothing without an engine).
class StreamTypeHold
{
  public:
    explicit StreamTypeHold(CSynth* engine);
    ~StreamTypeHold();
    StreamTypeHold(const StreamTypeHold&) = delete;
    StreamTypeHold& operator=(const StreamTypeHold&) = delete;

  private:
    CSynth* m_pEngine;
};

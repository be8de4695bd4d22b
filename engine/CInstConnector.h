// CInstConnector: what an input and an output connector share: the owner, the index in the
// owner's connector vector, the grid offset from the owner's position, the current connector
// type (with the type before the last change), the label and the ordered list of links.
// CInstInput and CInstOutput add the direction-specific pushes, pulls and compile passes.
#pragma once

#include "engine/CInstTypes.h"
#include "engine/LinkVector.h"
#include "platform/mfc/CObject.h"

#include <atomic>
#include <cstdint>

class CInOutSymbol;
struct ConnectorValueSlot;

// A connector's index in its owner's connector vector, as a byte. Every change is counted in
// the connectors' edit count (CInstConnector::EditCount), which is how a link knows that its
// copies of its ends' indices and types may be old.
class ConnectorIndex
{
  public:
    ConnectorIndex() = default;
    ConnectorIndex(const ConnectorIndex&) = delete;
    ConnectorIndex& operator=(const ConnectorIndex& other) { return *this = other.m_value; }
    inline ConnectorIndex& operator=(uint8_t value);
    operator uint8_t() const { return m_value; }

  private:
    uint8_t m_value = 0;
};

class CInstConnector : public CObject
{
  public:
    CInstConnector(CInst* owner, int16_t offsetX, int16_t offsetY)
        : m_pOwner(owner), m_offsetX(offsetX), m_offsetY(offsetY)
    {
    }
    // Takes the connector out of a held stream-type batch that noted it.
    ~CInstConnector() override;

    // Remembers the current type id as the previous one and takes the type of typeId (none
    // outside 0..51).
    void SetType(int typeId);
    int GetType() const { return m_typeId; } // 0 without a type
    int GetPrevType() const { return m_prevType; }
    int GetAbsoluteX() const; // owner's grid position plus the offset
    int GetAbsoluteY() const;
    uint32_t GetTypeColour() const;
    // The type's glyph at (baseX + offsetX, baseY + offsetY); pass 1 draws the shadows.
    void Draw(Gdiplus::Graphics* g, float zoom, float baseX, float baseY, int pass);
    int GetLinkCount() const { return static_cast<int>(m_links.size()); }
    CLink* GetLink(int i) const { return m_links[static_cast<size_t>(i)]; }

    // What a hop over the connector reads lies together after the vptr: the links (the first
    // inside the connector), the far-owner hint, the type id and the index.
    LinkVector m_links;
    // The component at the far end of the first link, as the last hop over the connector saw
    // it: a hint, compared with the link's own answer on every use (schematic/LinkHops.h), that
    // lets the processor run on to the far component before the link has been read. Nothing
    // keeps it up to date and nothing may use it unchecked.
    CInst* m_pFarOwnerHint = nullptr;
    // An output's value slot (CInstOutput; always null on an input), here so that what a
    // trigger reads of its output lies together.
    ConnectorValueSlot* m_pValueSlot = nullptr;

  protected:
    // The id of m_pType, kept by SetType: every hop asks for the type, and the symbol is
    // never changed once made.
    int32_t m_typeId = 0;

  public:
    ConnectorIndex m_index;
    // Set while a held stream-type batch has this connector's update noted
    // (engine/StreamTypeBatch.h).
    bool m_streamTypeNoted = false;
    // Set while that batch's flush has reached the owner through this input.
    bool m_streamTypeVisited = false;
    CInst* m_pOwner;
    int16_t m_offsetX;
    int16_t m_offsetY;
    CString m_label;
    CInOutSymbol* m_pType = nullptr;
    int32_t m_prevType = 0;

    // How many times any connector's index or type has changed (it starts at 1). A link's
    // copies of its ends' indices and types are right while this count is the one they were
    // taken at (CLink::CheckEndCopies).
    static uint64_t EditCount() { return s_editCount.load(std::memory_order_relaxed); }
    static void CountEdit() { s_editCount.fetch_add(1, std::memory_order_relaxed); }

  protected:
    // The label when set, else the description of the owner's type-description input (or
    // output) at this index, else empty.
    CString LabelOrDefinition(bool output) const;

  private:
    static std::atomic<uint64_t> s_editCount;
};

inline ConnectorIndex& ConnectorIndex::operator=(uint8_t value)
{
    if (value != m_value)
    {
        m_value = value;
        CInstConnector::CountEdit();
    }
    return *this;
}

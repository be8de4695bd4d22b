// The edit actions on links: a new link, a deleted link (named by its ends or the top link of
// an input), a link moved to another input or to another place in its input's list, and a
// link's bend points. Each records its module's link order around the edit (editor/LinkOrder.h)
// so that undo and redo give the links back their places.
//
// Ownership: a link taken out of the schematic is the action's while the action is in the state
// that has it out (a created link after Undo, a deleted one while applied); the others hold no
// objects of the schematic.
#pragma once

#include "editor/LinkOrder.h"
#include "editor/UndoStack.h"
#include "schematic/CSchematicLink.h"

class CLink;
class CStateData;

// Whether an edit of links at connectors of these types changes the stream code: stream types
// and the bus type.
bool IsStreamOrBusType(int type);

class CActionCreateNewLink : public CAction
{
  public:
    // sourceIndex is a combined connector index, or with relativeOutput an output index (the
    // source's input count is added when the link is made).
    CActionCreateNewLink(CSchematicModifier* modifier, const CSchematicItem& source,
                         int sourceIndex, const CSchematicItem& target, int targetInput, bool join,
                         bool relativeOutput);
    ~CActionCreateNewLink() override;
    std::unique_ptr<CAction> CloneForModule(const CSchematicItem& source,
                                            const CSchematicItem& target) const override;
    bool AffectsStreams() const override;
    void ReLinkStreams(bool afterDo, bool afterRedo, bool afterUndo) override;
    bool UpdateWirelessNames(bool afterDo, bool afterRedo, bool afterUndo) override;

    // The link Undo detached (null before and while applied).
    CLink* GetDetachedLink() const { return m_pLink; }
    // The combined index of the source connector the link leaves.
    int SourceConnector() const;

    CSchematicItem m_source;
    CSchematicItem m_target;
    int m_sourceIndex = 0;
    uint8_t m_bRelativeOutput = 0;
    int m_targetInput = 0;
    int m_targetTypeBefore = 0;
    int m_sourceTypeBefore = 0;
    int m_targetTypeAfter = 0;
    int m_sourceTypeAfter = 0;

  protected:
    void DoEdit() override;
    void UndoEdit() override;
    void RedoEdit() override;

  private:
    CLink* m_pLink = nullptr;
    std::unique_ptr<CStateData> m_pTargetState;
    LinkOrder m_order;
};

// A link detached by its ends (DeleteLink) or as the top link of an input (DeleteTopLink).
class CActionDeleteLink : public CAction
{
  public:
    CActionDeleteLink(CSchematicModifier* modifier, const CSchematicItem& source, int sourceIndex,
                      const CSchematicItem& target, int targetInput);
    ~CActionDeleteLink() override;
    std::unique_ptr<CAction> CloneForModule(const CSchematicItem& source,
                                            const CSchematicItem& target) const override;
    bool AffectsStreams() const override;
    void ReLinkStreams(bool afterDo, bool afterRedo, bool afterUndo) override;
    bool UpdateWirelessNames(bool afterDo, bool afterRedo, bool afterUndo) override;
    CLink* GetDetachedLink() const { return IsApplied() ? m_pLink : nullptr; }

  protected:
    CActionDeleteLink(CSchematicModifier* modifier, const CSchematicItem& target, int targetInput);
    void DoEdit() override;
    void UndoEdit() override;
    virtual CLink* Detach() const;
    // The ends of the link Detach will take, read before it does.
    virtual LinkEnds EndsToDetach() const;

    CSchematicItem m_source;
    CSchematicItem m_target;
    int m_sourceIndex = -1;
    int m_targetInput = 0;
    int m_targetTypeBefore = 0;
    int m_sourceTypeBefore = 0;
    int m_targetTypeAfter = 0;
    int m_sourceTypeAfter = 0;
    CLink* m_pLink = nullptr;
    LinkOrder m_order;
};

class CActionDeleteTopLink : public CActionDeleteLink
{
  public:
    CActionDeleteTopLink(CSchematicModifier* modifier, const CSchematicItem& item, int input);
    std::unique_ptr<CAction> CloneForModule(const CSchematicItem& source,
                                            const CSchematicItem& target) const override;

  protected:
    CLink* Detach() const override;
    LinkEnds EndsToDetach() const override;
};

// The top link of input a of A moved to input b of B.
class CActionMoveLink : public CAction
{
  public:
    CActionMoveLink(CSchematicModifier* modifier, const CSchematicItem& a, int inputA,
                    const CSchematicItem& b, int inputB);
    std::unique_ptr<CAction> CloneForModule(const CSchematicItem& source,
                                            const CSchematicItem& target) const override;
    bool AffectsStreams() const override;
    void ReLinkStreams(bool afterDo, bool afterRedo, bool afterUndo) override;
    bool UpdateWirelessNames(bool afterDo, bool afterRedo, bool afterUndo) override;

  protected:
    void DoEdit() override;
    void UndoEdit() override;

  private:
    CSchematicItem m_a;
    int m_inputA;
    CSchematicItem m_b;
    int m_inputB;
    bool m_moved = false;
    LinkOrder m_order;
};

// A link moved from one place of its input's list to another (-1: the last place).
class CActionMoveLinkPos : public CAction
{
  public:
    CActionMoveLinkPos(CSchematicModifier* modifier, const CSchematicItem& item, int input,
                       int from, int to);
    std::unique_ptr<CAction> CloneForModule(const CSchematicItem& source,
                                            const CSchematicItem& target) const override;
    // Always joined to the action before it: the reorder completes a link gesture.
    bool GetJoinFlag() const override { return true; }
    bool AffectsStreams() const override;

  protected:
    void DoEdit() override;
    void UndoEdit() override;

  private:
    CSchematicItem m_item;
    int m_input;
    int m_from;
    int m_to;
};

// A link's bend points (view points at the zoom read when the action is built).
class CActionChangeLinkPoints : public CAction
{
  public:
    CActionChangeLinkPoints(CSchematicModifier* modifier, const CSchematicLink& link,
                            std::vector<Gdiplus::PointF> oldPoints,
                            std::vector<Gdiplus::PointF> newPoints);
    std::unique_ptr<CAction> CloneForModule(const CSchematicItem& source,
                                            const CSchematicItem& target) const override;

  protected:
    void DoEdit() override;
    void UndoEdit() override;

  private:
    CSchematicLink m_link;
    std::vector<Gdiplus::PointF> m_old;
    std::vector<Gdiplus::PointF> m_new;
    float m_zoom = 1.0f;
};

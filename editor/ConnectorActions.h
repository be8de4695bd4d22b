// The edit actions on a component's connectors: one added, deleted or moved one place, a
// connector's label and type. Connector indices are combined (inputs first, then outputs).
//
// Ownership: a connector taken out (the added one while the add is taken back, the deleted one
// with the links it keeps while the delete is applied) is held by the action, and freed with
// it; the others hold no objects of the schematic.
#pragma once

#include "editor/LinkOrder.h"
#include "editor/UndoStack.h"
#include "platform/mfc/CString.h"

class CInstInput;
class CInstOutput;

// The connector popup's commands: "*Delete", "*Add" (joined to the action before it when the
// text holds "$"), "*MoveUp", "*MoveDn" (none when the connector is first or last of its kind).
// Null for other texts.
std::unique_ptr<CAction> BuildConnectorCommandAction(CSchematicModifier* modifier,
                                                     const CSchematicItem& item, int connector,
                                                     const CString& command);

// A connector detached with its links, put back at its index.
class DetachedConnector
{
  public:
    DetachedConnector() = default;
    ~DetachedConnector() { Free(); }
    DetachedConnector(const DetachedConnector&) = delete;
    DetachedConnector& operator=(const DetachedConnector&) = delete;
    void Take(const CSchematicItem& item, int connector);
    void PutBack(const CSchematicItem& item);
    void Free();
    bool IsHeld() const { return m_input || m_output; }

  private:
    CInstInput* m_input = nullptr;
    CInstOutput* m_output = nullptr;
};

class CActionAddConnector : public CAction
{
  public:
    // After connector i: an input when i is an input index or -1 (the first input), else an
    // output (-2: the first output).
    CActionAddConnector(CSchematicModifier* modifier, const CSchematicItem& item, int index,
                        bool join);
    std::unique_ptr<CAction> CloneForModule(const CSchematicItem& source,
                                            const CSchematicItem& target) const override;

  protected:
    void DoEdit() override;
    void UndoEdit() override;

  private:
    CSchematicItem m_item;
    int m_index;
    DetachedConnector m_taken;
};

class CActionDeleteConnector : public CAction
{
  public:
    CActionDeleteConnector(CSchematicModifier* modifier, const CSchematicItem& item, int index,
                           bool join);
    std::unique_ptr<CAction> CloneForModule(const CSchematicItem& source,
                                            const CSchematicItem& target) const override;

  protected:
    void DoEdit() override;
    void UndoEdit() override;

  private:
    CSchematicItem m_item;
    int m_index;
    DetachedConnector m_taken;
    LinkOrder m_order;
};

class CActionMoveConnector : public CAction
{
  public:
    CActionMoveConnector(CSchematicModifier* modifier, const CSchematicItem& item, int index,
                         bool up);
    std::unique_ptr<CAction> CloneForModule(const CSchematicItem& source,
                                            const CSchematicItem& target) const override;

  protected:
    void DoEdit() override;
    void UndoEdit() override;

  private:
    CSchematicItem m_item;
    int m_index;
    bool m_up;
};

class CActionRenameConnector : public CAction
{
  public:
    CActionRenameConnector(CSchematicModifier* modifier, const CSchematicItem& item, int index,
                           const CString& label);
    std::unique_ptr<CAction> CloneForModule(const CSchematicItem& source,
                                            const CSchematicItem& target) const override;

  protected:
    void DoEdit() override;
    void UndoEdit() override;

  private:
    CSchematicItem m_item;
    int m_index;
    CString m_old;
    CString m_new;
};

class CActionChangeConnectorType : public CAction
{
  public:
    CActionChangeConnectorType(CSchematicModifier* modifier, const CSchematicItem& item, int index,
                               int type);
    std::unique_ptr<CAction> CloneForModule(const CSchematicItem& source,
                                            const CSchematicItem& target) const override;
    bool AffectsStreams() const override;
    void ReLinkStreams(bool afterDo, bool afterRedo, bool afterUndo) override;
    bool UpdateWirelessNames(bool afterDo, bool afterRedo, bool afterUndo) override;

  protected:
    void DoEdit() override;
    void UndoEdit() override;

  private:
    CSchematicItem m_item;
    int m_index;
    int m_old;
    int m_new;
};

// A component's name (the rename box's text).
class CActionRenameComponent : public CAction
{
  public:
    CActionRenameComponent(CSchematicModifier* modifier, const CSchematicItem& item,
                           const CString& name);
    std::unique_ptr<CAction> CloneForModule(const CSchematicItem& source,
                                            const CSchematicItem& target) const override;
    void ReLinkStreams(bool afterDo, bool afterRedo, bool afterUndo) override;
    bool UpdateWirelessNames(bool afterDo, bool afterRedo, bool afterUndo) override;

  protected:
    void DoEdit() override;
    void UndoEdit() override;

  private:
    CSchematicItem m_item;
    CString m_old;
    CString m_new;
};

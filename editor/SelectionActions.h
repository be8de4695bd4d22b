// The edit actions on sets of components: deleting the selection, dropping new items, making a
// module of the selection, moving and resizing the selection. Each keeps the selection it was
// built from (a copy for a synchronised module keeps the mapped items) and records its module's
// link order around the edit (editor/LinkOrder.h), so that undo and redo give the links back
// their places.
//
// Ownership: the components out of the schematic in the action's current state are the
// action's and are destroyed with it: the deleted items while the delete is applied, the
// dropped items while the drop is taken back, the selected items or the new module of a made
// module by which of the two is out. Without a view model (null modifier) they do nothing.
#pragma once

#include "editor/LinkOrder.h"
#include "editor/UndoStack.h"

#include <vector>

// Components out of the schematic, destroyed when still held at the end.
class HeldComponents
{
  public:
    HeldComponents() = default;
    ~HeldComponents() { Free(); }
    HeldComponents(const HeldComponents&) = delete;
    HeldComponents& operator=(const HeldComponents&) = delete;
    void Hold(const std::vector<CSchematicItem>& items) { m_items = items; }
    void Release() { m_items.clear(); }
    void Free();

  private:
    std::vector<CSchematicItem> m_items;
};

class CActionDeleteSelected : public CAction
{
  public:
    explicit CActionDeleteSelected(CSchematicModifier* modifier);
    std::unique_ptr<CAction> CloneForModule(const CSchematicItem& source,
                                            const CSchematicItem& target) const override;
    bool AffectsStreams() const override { return true; }
    void ReLinkStreams(bool afterDo, bool afterRedo, bool afterUndo) override;
    bool UpdateWirelessNames(bool afterDo, bool afterRedo, bool afterUndo) override;

    std::vector<CSchematicItem> m_items;

  protected:
    void DoEdit() override;
    void UndoEdit() override;

  private:
    HeldComponents m_held;
    LinkOrder m_order;
};

class CActionDropItems : public CAction
{
  public:
    // The items are newly placed: the constructor takes them out again; Do puts them back and
    // moves them by (dx, dy).
    CActionDropItems(CSchematicModifier* modifier, float dx, float dy,
                     std::vector<CSchematicItem> items);
    std::unique_ptr<CAction> CloneForModule(const CSchematicItem& source,
                                            const CSchematicItem& target) const override;
    bool AffectsStreams() const override;
    void ReLinkStreams(bool afterDo, bool afterRedo, bool afterUndo) override;
    bool UpdateWirelessNames(bool afterDo, bool afterRedo, bool afterUndo) override;

  protected:
    void DoEdit() override;
    void UndoEdit() override;
    void RedoEdit() override;

  private:
    float m_dx;
    float m_dy;
    std::vector<CSchematicItem> m_items;
    HeldComponents m_held;
    LinkOrder m_order;
};

class CActionMakeModule : public CAction
{
  public:
    explicit CActionMakeModule(CSchematicModifier* modifier);
    std::unique_ptr<CAction> CloneForModule(const CSchematicItem& source,
                                            const CSchematicItem& target) const override;
    bool AffectsStreams() const override { return true; }
    void ReLinkStreams(bool afterDo, bool afterRedo, bool afterUndo) override;
    bool UpdateWirelessNames(bool afterDo, bool afterRedo, bool afterUndo) override;
    const CSchematicItem& GetNewModule() const { return m_made; }

    std::vector<CSchematicItem> m_items;

  protected:
    void DoEdit() override;
    void UndoEdit() override;
    void RedoEdit() override;

  private:
    CSchematicItem m_made;
    HeldComponents m_heldItems;
    HeldComponents m_heldModule;
    LinkOrder m_order;
};

// Offsets in view pixels, divided by the zoom in whole grid units.
class CActionOffsetSelected : public CAction
{
  public:
    CActionOffsetSelected(CSchematicModifier* modifier, float dx, float dy);
    std::unique_ptr<CAction> CloneForModule(const CSchematicItem& source,
                                            const CSchematicItem& target) const override;

    std::vector<CSchematicItem> m_items;

  protected:
    void DoEdit() override;
    void UndoEdit() override;

  private:
    float m_dx;
    float m_dy;
};

// The first selected item's size in grid units, each side at least 2.
class CActionResizeSelected : public CAction
{
  public:
    CActionResizeSelected(CSchematicModifier* modifier, GridSize oldSize, GridSize newSize);
    std::unique_ptr<CAction> CloneForModule(const CSchematicItem& source,
                                            const CSchematicItem& target) const override;

    std::vector<CSchematicItem> m_items;

  protected:
    void DoEdit() override;
    void UndoEdit() override;
    void RedoEdit() override { DoEdit(); }

  private:
    void Apply(GridSize size) const;

    GridSize m_old;
    GridSize m_new;
};

// Items mapped element by element into a synchronised copy.
std::vector<CSchematicItem> MapItems(const std::vector<CSchematicItem>& items,
                                     const CSchematicItem& source, const CSchematicItem& target);

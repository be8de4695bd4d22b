// The edit actions of a panel's layout, made in the panel edit area: a module GUI's area, an
// offset of several GUIs, a GUI component's drawing order and a GUI's edge alignment. The
// copies for synchronised modules are sought from the module the panel edit area shows.
//
// Without a view model (null modifier) they do nothing. They hold no objects of the schematic;
// the selections' transforms belong to whoever collected the selections (a copy made for a
// synchronised module has none). A copy for a synchronised module reads the values to go back
// to from its own module.
#pragma once

#include "editor/PanelEditArea.h"
#include "editor/UndoStack.h"
#include "gui/GuiValues.h"

#include <optional>
#include <vector>

// What resizing or moving a module GUI recomputes besides its rectangle: the offsets it keeps
// to the panel edges it follows (saved with it). Taken before an edit, put back after its undo.
class GuiFollowState
{
  public:
    void Take(const std::vector<GuiItemSelection>& items);
    void PutBack() const;

  private:
    std::vector<std::pair<CInstModuleGui*, std::optional<Gdiplus::RectF>>> m_saved;
};

class CActionChangeGuiItemArea : public CAction
{
  public:
    CActionChangeGuiItemArea(CSchematicModifier* modifier, const GuiItemSelection& item,
                             const Area& area);
    std::unique_ptr<CAction> CloneForModule(const CSchematicItem& source,
                                            const CSchematicItem& target) const override;
    bool TargetsPanelModule() const override { return true; }

  protected:
    void DoEdit() override;
    void UndoEdit() override;

  private:
    GuiItemSelection m_item;
    Area m_old;
    Area m_new;
    GuiFollowState m_follow;
};

// Offsets in view pixels: divided by the zoom read when the action is applied.
class CActionOffsetGuiSelection : public CAction
{
  public:
    CActionOffsetGuiSelection(CSchematicModifier* modifier, std::vector<GuiItemSelection> items,
                              float dx, float dy);
    std::unique_ptr<CAction> CloneForModule(const CSchematicItem& source,
                                            const CSchematicItem& target) const override;
    bool TargetsPanelModule() const override { return true; }

  protected:
    void DoEdit() override;
    void UndoEdit() override;

  private:
    std::vector<GuiItemSelection> m_items;
    float m_dx;
    float m_dy;
    float m_zoom = 1.0f;
    GuiFollowState m_follow;
};

class CActionReorderGuiItem : public CAction
{
  public:
    CActionReorderGuiItem(CSchematicModifier* modifier, const GuiItemRef& item, int index);
    std::unique_ptr<CAction> CloneForModule(const CSchematicItem& source,
                                            const CSchematicItem& target) const override;
    bool TargetsPanelModule() const override { return true; }

  protected:
    void DoEdit() override;
    void UndoEdit() override;

  private:
    void Apply(int index) const;

    GuiItemRef m_item;
    int m_old;
    int m_new;
};

class CActionToggleGuiItemEdgeAlignement : public CAction
{
  public:
    CActionToggleGuiItemEdgeAlignement(CSchematicModifier* modifier, const GuiItemSelection& item,
                                       uint8_t edge, bool on);
    std::unique_ptr<CAction> CloneForModule(const CSchematicItem& source,
                                            const CSchematicItem& target) const override;
    bool TargetsPanelModule() const override { return true; }

  protected:
    void DoEdit() override;
    void UndoEdit() override;

  private:
    GuiItemSelection m_item;
    uint8_t m_edge;
    bool m_old;
    bool m_new;
    GuiFollowState m_follow;
};

// The edit actions on modules: the synchronisation id of a set of items, a module's GUI client
// rectangle, and the two automatic panels (front panel and properties), which switch on and off.
// They hold no objects of the schematic.
#pragma once

#include "editor/UndoStack.h"

#include <cstdint>
#include <vector>

class CActionChangeSync : public CAction
{
  public:
    // id: the id synchronised modules share, 0 for none. keepPainter: pushing the action keeps
    // the window's sync-painter mode.
    CActionChangeSync(CSchematicModifier* modifier, std::vector<CSchematicItem> items, int16_t id,
                      bool keepPainter);
    bool KeepsSyncPainter() const override { return m_bKeepPainter != 0; }
    bool IsSyncable() const override { return false; }

  protected:
    void DoEdit() override;
    void UndoEdit() override;

  private:
    std::vector<CSchematicItem> m_items;
    std::vector<int> m_oldIds;
    int16_t m_id;
    uint8_t m_bKeepPainter;
};

// View rectangles at the zoom read when the action is built.
class CActionResizeGuiClientArea : public CAction
{
  public:
    CActionResizeGuiClientArea(CSchematicModifier* modifier, const CSchematicItem& module,
                               const Gdiplus::RectF& oldRect, const Gdiplus::RectF& newRect);
    std::unique_ptr<CAction> CloneForModule(const CSchematicItem& source,
                                            const CSchematicItem& target) const override;

  protected:
    void DoEdit() override;
    void UndoEdit() override;

  private:
    CSchematicItem m_module;
    Gdiplus::RectF m_old;
    Gdiplus::RectF m_new;
    float m_zoom;
};

// Both toggles switch the panel over in Do and in Undo. Switching a panel back on shows it as
// the module's body, so Undo also takes that body away again when the module showed none.
class CActionToggleAutoMGUI : public CAction
{
  public:
    CActionToggleAutoMGUI(CSchematicModifier* modifier, const CSchematicItem& module);
    std::unique_ptr<CAction> CloneForModule(const CSchematicItem& source,
                                            const CSchematicItem& target) const override;
    bool TargetsSelectedItem() const override { return true; }
    bool UpdateWirelessNames(bool afterDo, bool afterRedo, bool afterUndo) override;

  protected:
    void DoEdit() override;
    void UndoEdit() override;
    virtual void Toggle() const;

    CSchematicItem m_module;

  private:
    bool m_bodyShownBefore = false;
};

class CActionToggleAutoPGUI : public CActionToggleAutoMGUI
{
  public:
    using CActionToggleAutoMGUI::CActionToggleAutoMGUI;
    std::unique_ptr<CAction> CloneForModule(const CSchematicItem& source,
                                            const CSchematicItem& target) const override;
    bool UpdateWirelessNames(bool afterDo, bool afterRedo, bool afterUndo) override;

  protected:
    void DoEdit() override;
    void Toggle() const override;
};

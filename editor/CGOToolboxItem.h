// CGOToolboxItem: one row of the toolbox, a button-like graphics object holding either a
// sample component of a primitive type or a saved-module entry (CModule). It answers the
// toolbox's queries (name, search name, help, tags, kind), lays itself out for a width and a
// preview scale, and draws a preview image, a favourite star, the name, the shortcut letter,
// the tags as chips, an insertion counter and a beta or xp strip. Rows are drawn at zoom 1, so
// grid units are pixels here.
#pragma once

#include "editor/ToolboxEntry.h"
#include "editor/ToolboxItemButtons.h"
#include "gui/CGOButton.h"
#include "platform/mfc/CString.h"

#include <memory>
#include <vector>

class CInst;
class CModule;
class ToolboxModel;

namespace Gdiplus
{
class Font;
class Graphics;
} // namespace Gdiplus

inline constexpr int kGOKindToolboxItem = 64;

class CGOToolboxItem : public CGOButton
{
  public:
    // A primitive's row (owns the sample) and a saved module's row (owns the entry).
    CGOToolboxItem(ToolboxModel* toolbox, CInst* sample);
    CGOToolboxItem(ToolboxModel* toolbox, CModule* entry);
    ~CGOToolboxItem() override;

    int GetKind() const override { return kGOKindToolboxItem; }

    // Armed for insertion: the list's current row with an insertion count above 0.
    bool IsSelected() const override;
    // The editor refuses the entry in the module it shows (every row while no editor).
    bool IsDisabled() const override;
    // A row's states come from the toolbox: setting them is a programming error.
    bool SetSelected(bool on) override;
    bool SetDisabled(bool on) override;

    CString GetName() const;
    CString GetSearchName() const;
    CString GetModuleHelp() const;
    CString GetPrimitiveHelp() const;
    int GetTypeId() const;
    bool HasGui() const;
    bool HasTag(const CString& name) const;
    std::vector<CString> GetTags() const;
    void AddTags(const std::vector<CString>& tags);
    bool IsBeta() const;
    bool IsVariant1() const;
    bool IsVariant2() const;
    // 4 a module with a module GUI, 2 another module, 1 a primitive (0 neither).
    int GetKindBits() const;
    // Every id is among the row's connector types (a module's entry may load its module).
    bool HasConnectorTypes(const std::vector<int>& ids) const;
    // What the view model needs to place the row.
    ToolboxEntry MakeToolboxEntry() const;

    Gdiplus::SizeF GetNaturalSize();
    // Height and layout for a width and the largest preview scale (pixels per grid unit).
    void LayoutRow(Gdiplus::Graphics* g, Gdiplus::PointF position, float width, float previewScale);
    void SetRect(const Gdiplus::RectF& rect) override;
    void DrawBackground(Gdiplus::Graphics* g, float zoom, Gdiplus::PointF offset) override;
    void DrawContent(Gdiplus::Graphics* g, float zoom, Gdiplus::PointF offset) override;
    // The favourite button, then the add-tag button (while the tags show), then the row.
    CGraphicsObj* HitTest(Gdiplus::PointF p) override;

    // The label's fit: the whole name, else the first n - 1 characters and "...", down to
    // "..." alone; the first text whose measured size lies between the bounds (a negative
    // bound is none) sets the shown characters (-1 = all) and the size. None fitting keeps
    // both. Answers the size.
    Gdiplus::SizeF MeasureLabel(Gdiplus::Graphics* g, Gdiplus::SizeF minimum,
                                Gdiplus::SizeF maximum);
    CString GetShownLabel() const;

    ToolboxModel* m_pToolbox;
    CModule* m_pModuleEntry = nullptr;
    CInst* m_pSample = nullptr;
    CGOToolboxItemFavouriteBtn m_favouriteBtn;
    bool m_tagsVisible = true;
    bool m_shortcutVisible = true;
    bool m_imageVisible = false;
    uint8_t m_bNoImage = 0;
    int m_score = 0;
    Gdiplus::SizeF m_naturalSize{-999.0f, -999.0f};
    // Laid-out parts.
    Gdiplus::RectF m_imageRect;
    Gdiplus::RectF m_flagRect;
    Gdiplus::RectF m_labelRect;
    Gdiplus::RectF m_shortcutRect;
    Gdiplus::RectF m_tagsRect;
    CGOToolboxItemAddTagBtn m_addTagBtn;
    int m_shownChars = -1;
    Gdiplus::SizeF m_labelSize{0.0f, 0.0f};
    Gdiplus::SizeF m_shortcutSize{0.0f, 0.0f};
    // 0 none, 1 beta, 2 xp.
    int m_flagKind = 0;
    // What the label's fit was last measured for.
    CString m_labelFitName;
    Gdiplus::SizeF m_labelFitMaximum{-1.0f, -1.0f};

  private:
    bool ShortcutShown() const;
    Gdiplus::SizeF MeasureShortcut(Gdiplus::Graphics* g);
    void DrawTags(Gdiplus::Graphics* g, Gdiplus::PointF offset);
    void DrawCounter(Gdiplus::Graphics* g, Gdiplus::PointF offset);
};

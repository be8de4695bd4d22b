// The module navigator and the info pane beside the schematic editor, as models: what they
// show and how they paint, without their windows (which reach them through small seams).
//
// CModuleNavigator shows the view model's module path (root first) as a strip of thumbnails,
// one per level; it circles in each thumbnail the place of the next level's module and the two
// ends of a link navigation (only the deepest level holding an end shows it), and joins the
// ends with a line. Thumbnails are cached per path entry (ModulePathEntry's thumbnail) and
// rendered again when dropped. Scrolling by one entry slides the strip over its window.
//
// CInfoPane is the editor's info and zoom pane: its child controls' layout, its empty state,
// the zoom slider's position and the percentage meter.
#pragma once

#include "editor/CSchematicModifier.h"
#include "editor/ISchematicViewWindow.h"
#include "platform/gdiplus/GdiPlusTypes.h"
#include "platform/mfc/CString.h"

#include <memory>

namespace Gdiplus
{
class Bitmap;
class Graphics;
} // namespace Gdiplus

// ---- thumbnails of path entries ----

// The cached rendering of one path entry.
class NavigatorBitmapThumbnail : public NavigatorThumbnail
{
  public:
    explicit NavigatorBitmapThumbnail(std::unique_ptr<Gdiplus::Bitmap> bitmap);
    ~NavigatorBitmapThumbnail() override;
    Gdiplus::Bitmap* GetBitmap() const { return m_bitmap.get(); }

  private:
    std::unique_ptr<Gdiplus::Bitmap> m_bitmap;
};

// No module, or a module without components.
bool IsEmptyModuleEntry(const ModulePathEntry& entry);
// min(w / max(ex + 5, 55), h / max(ey + 5, 39)) for the module's contents extent (ex, ey), at
// least 0.00001.
float GetThumbnailScale(const ModulePathEntry& entry, float width, float height);
// Draws the cached thumbnail at the rectangle's origin, rendering it first when it is missing
// or of another size.
void DrawThumbnail(ModulePathEntry& entry, Gdiplus::Graphics* g, Gdiplus::RectF rect);
// The module's contents at the thumbnail scale; an empty module's text when there is room.
void RenderThumbnail(const ModulePathEntry& entry, Gdiplus::Graphics* g, Gdiplus::RectF rect);
void ClearThumbnail(ModulePathEntry& entry);
const NavigatorBitmapThumbnail* GetThumbnail(const ModulePathEntry& entry);

// The texts this program shows where a module has no name or no contents.
extern const char* const kNavigatorRootName;
extern const char* const kNavigatorEmptyShort;
extern const char* const kNavigatorEmptyLong;

// ---- the navigator ----

// What the navigator asks of its window.
class INavigatorWindow
{
  public:
    virtual ~INavigatorWindow() = default;
    virtual void RepaintNow() = 0;
    // Copies the composed strip to the window with its left edge at x.
    virtual void CopyStrip(const Gdiplus::Bitmap& strip, int x) = 0;
};

class CModuleNavigator : public ISchematicNavigator
{
  public:
    CModuleNavigator(int thumbnailWidth, int thumbnailHeight, int visibleSlots, int clientHeight,
                     INavigatorWindow* window);
    ~CModuleNavigator() override;
    CModuleNavigator(const CModuleNavigator&) = delete;
    CModuleNavigator& operator=(const CModuleNavigator&) = delete;

    // ISchematicNavigator (what the view model calls).
    void AttachViewModel(CSchematicModifier* model) override { m_pModel = model; }
    void EnsureVisible(int index, bool animate) override;
    void Refresh(int mode) override { RefreshEntries(mode == 1); }
    void SetSuspended(bool suspended) override { m_suspended = suspended; }

    // Attaches the navigator to a view model (null: none), both ways.
    void SetModifier(CSchematicModifier* model);
    CSchematicModifier* GetModifier() const { return m_pModel; }
    int GetEntryCount() const;
    // Entry i of the path; the static empty entry without a view model or out of range.
    ModulePathEntry& GetEntry(int i) const;
    int GetVisibleCount() const;
    int GetFirstShown() const { return m_firstShown; }
    void RefreshEntries(bool currentOnly);
    // One entry's thumbnail (i >= 0) or every entry's (i < 0).
    void ClearThumbnails(int i);
    void ScrollOneStep(bool backward);
    float GetScale(int i) const;
    // In the coordinates of entry i's thumbnail.
    Gdiplus::RectF GetChildModuleRect(int i) const;
    Gdiplus::RectF GetLinkNavigationRect(int i, bool cursor) const;
    CString GetEntryKeyLabel(int i) const;
    static int SlideStep(int thumbnailWidth, int thumbnailHeight);

    // ---- painting ----
    void DrawEntry(Gdiplus::Graphics* g, int i, Gdiplus::RectF rect, bool current) const;
    void DrawEntryName(Gdiplus::Graphics* g, int i, Gdiplus::RectF rect) const;
    void DrawEntryKeyLabel(Gdiplus::Graphics* g, int i, Gdiplus::RectF rect, bool current) const;
    void DrawChildCircle(Gdiplus::Graphics* g, int i, Gdiplus::RectF rect) const;
    void DrawLinkNavigationCircle(Gdiplus::Graphics* g, int i, Gdiplus::RectF rect) const;
    void DrawLinkNavigationLine(Gdiplus::Graphics* g, float scrollOffset) const;
    // The strip from entry `start` on: as the window's regular paint and the slide show it.
    std::unique_ptr<Gdiplus::Bitmap> ComposeStrip(int start) const;

  private:
    int CurrentIndex() const;
    void ClampFirstShown();
    void RepaintNow() const;

    int m_thumbnailWidth;
    int m_thumbnailHeight;
    int m_visibleSlots;
    int m_clientHeight;
    int m_firstShown = 0;
    CSchematicModifier* m_pModel = nullptr;
    INavigatorWindow* m_pWindow;
    bool m_suspended = false;
};

// ---- the info pane ----

// One child control of the pane, as the layout sees it.
struct PaneControl
{
    bool visible = true;
    float width = 0;
    float height = 0;
    Gdiplus::RectF placed;
    bool attached = false; // the state that follows the pane's attachment
};

// What the pane asks of its window.
class IInfoPaneWindow
{
  public:
    virtual ~IInfoPaneWindow() = default;
    virtual void RepaintNow() = 0;
    // The status notification (wParam 99999999) to the parent frame window, when there is one.
    virtual void PostStatus(const CString& caption, const CString& message) = 0;
};

class CInfoPane : public ISchematicInfoPane
{
  public:
    explicit CInfoPane(IInfoPaneWindow* window) : m_pWindow(window) {}
    ~CInfoPane() override;
    CInfoPane(const CInfoPane&) = delete;
    CInfoPane& operator=(const CInfoPane&) = delete;

    // ISchematicInfoPane (what the view model calls): its attaching and its going away attach
    // and detach the pane as SetModifier does.
    void AttachViewModel(CSchematicModifier* model) override { SetModifier(model); }
    void ShowZoom(float zoom) override { SetZoom(zoom); }

    void SetModifier(CSchematicModifier* model);
    CSchematicModifier* GetModifier() const { return m_pModel; }
    void PostInfo(const CString& message, const CString& caption);
    void LayoutChildren(Gdiplus::RectF client);
    // Slider position log(1 + 99 (zoom - 1) / 199) / log(100), kept within 0 .. 1.
    void SetZoom(float zoom);
    float GetSliderPosition() const { return m_slider; }
    // The zoom last shown (1 before any).
    float GetZoom() const { return m_zoom; }
    // The percentage meter; negative values switch it off ("---").
    bool SetMeterValue(float value);
    const CString& GetMeterText() const { return m_meterText; }
    float GetMeterFill() const { return m_meterFill; }
    bool IsMeterOn() const { return m_meterOn; }
    bool IsEmptyState() const { return m_empty; }

    PaneControl m_header;
    PaneControl m_content;
    // The three fixed-size controls; the second is the percentage meter.
    PaneControl m_fixed[3];
    PaneControl m_followers[2];

  private:
    IInfoPaneWindow* m_pWindow;
    CSchematicModifier* m_pModel = nullptr;
    bool m_empty = true;
    float m_slider = 0;
    float m_zoom = 1;
    float m_meterValue = -2;
    CString m_meterText;
    float m_meterFill = 0;
    bool m_meterOn = false;
    Gdiplus::RectF m_client;
};

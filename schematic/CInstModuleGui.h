// CInstModuleGui, the module GUI component: the component placed inside a module that carries
// the module's front panel (type 1191) or its properties panel (type 1192). It sits in the
// middle of a view chain: input 0 (View) receives the draw and mouse passes of the panel that
// shows this module, output 0 (View) hands them on to the GUI components of the module. It
// registers with its module (CInstCustom::AddModuleGui), which may make it the module's body.
//
// Three geometries, all in grid units:
//   module size   (m_moduleWidth, m_moduleHeight): the module's box while this GUI is its body;
//   body rect     (m_bodyX, m_bodyY, m_panelWidth, m_panelHeight): the panel on the module's
//                 box, relative to the module's position;
//   panel rect    (m_panelX, m_panelY, m_panelWidth, m_panelHeight): the panel inside the
//                 panel of the module above.
// The body rectangle keeps margins inside the module box: with a background it starts at
// x >= 1, y >= 1 and ends 3 units before the right and 1 unit before the bottom edge; without
// one it may start at x >= -1, y >= 0 and end 1 unit before the right and at the bottom edge.
//
// Payload after the common component head (SaveBinData / LoadBinData), little-endian:
//
//   [panel x f32] [panel y f32]
//   [module width, module height: i32 each before version 155, f32 each from 155]
//   [follow byte u8, from 155: low 4 bits follow edges, 0x10 offsets follow]
//     ([offsets x, y, w, h: f32 each] when 0x10)
//   [edge byte u8: low 4 bits attached edges, 0x10 no background]
//     ([body x, y, w, h: f32 each] unless all four edge bits are set: then the body is derived
//      from the module size)
//   [shown u8]
//
// Drawing (CInstModuleGuiDraw.cpp): the draw pass from the panel above clips to the panel
// rectangle (grown by a pixel on every side at zooms other than 8, and one pixel wider and
// higher at every zoom, so antialiased right and bottom edges stay whole) and hands the pass
// on through output 0. In the schematic the panel is drawn straight or through a cached
// bitmap, which is released again after the draw unless the module lies directly in the
// viewed module (run mode 2), or, in the other run modes, unless "Memory over speed" is on
// and neither a drag paint runs nor the module lies directly in the viewed module.
#pragma once

#include "engine/CInst.h"
#include "gui/GuiValues.h"

#include <optional>

class CInstWirelessOut;
class ISchematicControlParent;

// Which edges of a rectangle a property applies to.
class RectEdgeBool
{
  public:
    enum : uint8_t
    {
        kLeft = 0x01,
        kTop = 0x02,
        kRight = 0x04,
        kBottom = 0x08,
        kAll = 0x0F,
    };
    explicit RectEdgeBool(uint8_t bits = 0) : m_bits(bits) {}
    virtual ~RectEdgeBool() = default;
    bool Has(uint8_t bits) const { return (m_bits & bits) != 0; }
    void Set(uint8_t bits, bool on) { m_bits = on ? (m_bits | bits) : (m_bits & ~bits); }

    uint8_t m_bits;
};

// The answer of a window-area query: where, in window pixels, a rectangle of the panel is
// shown, for the editor to place an edit box or a popup menu over it. Its owner is the module
// GUI of the panel, or the view window component that shows the view chain.
class CSchematicControlArea : public WndArea
{
  public:
    explicit CSchematicControlArea(CInst* owner);
    virtual ~CSchematicControlArea() = default;
    virtual CInst* GetOwner();
    virtual void SetRect(Gdiplus::RectF rect) { m_rect = rect; }
    virtual Gdiplus::RectF GetRect() { return m_rect; }
    virtual void SetZoom(float zoom) { m_zoom = zoom; }
    virtual float GetZoom() { return m_zoom; }
    virtual void SetParent(ISchematicControlParent* parent) { m_pControlParent = parent; }
    virtual ISchematicControlParent* GetParent() { return m_pControlParent; }

    Gdiplus::RectF m_rect;
    float m_zoom = 0.0f;
    ISchematicControlParent* m_pControlParent = nullptr;
};

class CInstModuleGui : public CInst
{
  public:
    static constexpr int kFrontPanelTypeId = 1191;
    static constexpr int kPropertiesTypeId = 1192;

    CInstModuleGui(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y,
                   bool registerWithModule = true);
    ~CInstModuleGui() override;
    const char* GetRuntimeClassName() const override { return "CInstModuleGui"; }

    CString GetName() override;
    CString GetHelp() override;
    void LoadBinData(CArchive& ar, int16_t version) override;
    void SaveBinData(CArchive& ar) override;
    void Detach() override;
    void Reattach() override;
    void OnSchematicMouse(CMouseEventInfo& event) override;
    bool ContainsPoint(float x, float y) override;

    // ---- the GUI chain ----
    void L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y, float zoom, int inIndex,
                  const Gdiplus::RectF* clip) override;
    void L2R_MouseEvent(uint32_t stamp, CMouseEventInfo* event, int inIndex) override;
    MousePositionInfo* L2R_GetMousePositionInfo(uint32_t stamp, Gdiplus::PointF* point,
                                                int inIndex) override;
    void L2R_GetGuiItems(uint32_t stamp, GuiItemList* items, int inIndex) override;
    void L2R_GetWirelessOuts(int level, CInstList* outs, int inIndex) override;
    void L2R_ViewAreaChanged(uint32_t stamp, int inIndex) override;
    ViewArea* R2L_GetViewArea(uint32_t stamp, int outIndex) override;
    WndArea* R2L_GetWndArea(uint32_t stamp, Gdiplus::RectF* rect, float zoom,
                            int outIndex) override;
    void R2L_Invalidate(uint32_t stamp, int outIndex) override;
    void R2L_InvalidateRect(uint32_t stamp, Gdiplus::RectF* rect, int outIndex) override;
    void R2L_SetMouseCapture(uint32_t stamp, CLink* link, int outIndex) override;
    void R2L_ClearMouseCapture(uint32_t stamp, int outIndex) override;
    // The end of the chain: the module GUI itself.
    CInstModuleGui* R2L_GetModuleGui(uint32_t stamp, int outIndex) override;

    // ---- operations of its own, in this order ----
    virtual bool IsPropertiesPanel();
    // Plain moves (kind 3) pass: input 1's value when linked, else m_movesDefault.
    virtual bool PassesMouseMoves();
    // Always for the properties kind; else unless input 2 says "no background".
    virtual bool ShowsBackground();
    // Draws the panel at schematic position (x, y) grid units: straight, or through the cache.
    virtual void DrawBody(float x, float y, Gdiplus::Graphics* g, float zoom, Gdiplus::RectF* clip,
                          bool cached);
    virtual bool IsOutputUnlinked();
    // The GUI items reachable through output 0; true when there are any.
    virtual bool CollectGuiItems(GuiItemList* items);
    // The wireless sender output 0 reaches, when exactly one; true when receivers were found.
    virtual bool CollectWirelessReceivers(CInstList* receivers, CInstWirelessOut** sender);
    // The editor moves or resizes the panel on the module's box (values rounded, clamped).
    virtual void SetBodyRect(Gdiplus::RectF rect, bool notify);
    // The module's size changed: attached edges follow, then the body is clamped again.
    virtual void Refresh();

    // ---- geometry ----
    Gdiplus::RectF GetBodyRect() const;
    // The panel rectangle; zeros without a parent module.
    Gdiplus::RectF GetViewRect() const;
    void SetViewRect(bool fromEditor, Gdiplus::RectF rect);
    void SetFollowEdges(bool recompute, uint8_t bits, bool on);
    bool HasFollowEdge(uint8_t bits) const { return m_followEdges.Has(bits); }
    void RecomputeFollowOffsets();
    void ClampBodyRect();
    void UpdateAttachedEdges();
    // The module's hit test: output 0's answer for a point of the panel, with a new stamp.
    MousePositionInfo* GetMousePositionInfo(Gdiplus::PointF* point);

    int32_t m_lastStamp = -1;
    ViewArea m_viewArea;
    CSchematicControlArea m_area;
    float m_moduleWidth;
    float m_moduleHeight;
    bool m_shown = true;
    // Set: while this GUI is its module's body, the panel cannot be edited in place ("Toggle
    // Edit Panel"; not saved).
    bool m_panelEditLock = false;
    Gdiplus::Bitmap* m_cache = nullptr; // the panel's cached drawing, owned
    CLink* m_captureLink = nullptr;
    bool m_movesDefault = false;
    RectEdgeBool m_attachedEdges{RectEdgeBool::kAll};
    RectEdgeBool m_followEdges{0};
    float m_bodyX = 1.0f;
    float m_bodyY = 1.0f;
    float m_panelWidth = 2.0f;
    float m_panelHeight = 1.0f;
    std::optional<Gdiplus::RectF> m_followOffsets;
    // Set while a follow step is applied: a panel whose view comes back to its own input would
    // follow its own size without end (L2R_ViewAreaChanged).
    bool m_following = false;
    float m_panelX = 0.0f;
    float m_panelY = 0.0f;

    // Draws the panel into a new cache bitmap (not during a drag paint: the old one stays).
    void RenderToCache(float zoom, Gdiplus::RectF* clip);

  private:
    struct Margins
    {
        float minX, minY, right, bottom; // right and bottom: the limits R and B
    };
    Margins GetMargins();
    // Whether the engine has finished loading (view-area changes are passed on only then).
    bool EngineLoaded();
    // Output 0's link that holds the capture, while it is still one of output 0's links.
    CLink* LiveCaptureLink() const;
    bool IsModuleBody() const;
};

// Sets the panel rectangle of a module GUI: as the editor does (immediate: the follow offsets
// are taken anew from the new rectangle), or as a component or script does (the window that
// shows the panel follows its new size).
void SetModuleGuiViewRect(CInstModuleGui* gui, bool immediate, const Gdiplus::RectF& rect);
// After a component or script changed a panel: the chain above it redraws (with the stamp;
// when asked), and, when the panel's module lies in the module the editor shows, the whole
// view does.
void RedrawChangedModuleGui(CInstModuleGui* gui, uint32_t stamp, bool chain);

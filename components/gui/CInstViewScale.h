// CInstViewScale: everything below it drawn larger or smaller. The inner frame shares the
// outer frame's origin with s outer units per inner unit, s = |input 1| (0 read as 1), pulled
// afresh by every operation that uses it. Draw passes go down at zoom × s, mouse points and
// position queries divided by s; view areas come up divided by s, window-area and redraw
// rectangles multiplied by s. A trigger on the scale input asks for a whole-view redraw.
#pragma once

#include "components/gui/CInstViewBase.h"
#include "gui/GuiValues.h"

class CInstViewScale : public CInstViewBase, public IGuiItemTransform
{
  public:
    static constexpr int kTypeId = 1109;
    CInstViewScale(int typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstViewScale"; }
    CString GetName() override;
    CString GetHelp() override;

    void L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y, float zoom, int inIndex,
                  const Gdiplus::RectF* clip) override;
    void L2R_MouseEvent(uint32_t stamp, CMouseEventInfo* event, int inIndex) override;
    MousePositionInfo* L2R_GetMousePositionInfo(uint32_t stamp, Gdiplus::PointF* point,
                                                int inIndex) override;
    ViewArea* R2L_GetViewArea(uint32_t stamp, int outIndex) override;
    WndArea* R2L_GetWndArea(uint32_t stamp, Gdiplus::RectF* rect, float zoom,
                            int outIndex) override;
    void R2L_InvalidateRect(uint32_t stamp, Gdiplus::RectF* rect, int outIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void L2R_GetGuiItems(uint32_t stamp, GuiItemList* items, int inIndex) override;

    Area* TransformArea(Area* out, const Area* in) override;
    Area* InverseTransformArea(Area* out, const Area* in) override;

    float Factor();

  private:
    Area m_viewArea;
};

// Collects the GUI items below `component` and appends `transform` to each record's list, as
// every view transform does on the way back up.
void CollectGuiItemsThrough(CInst* component, IGuiItemTransform* transform, uint32_t stamp,
                            GuiItemList* items);

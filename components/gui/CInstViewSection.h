// CInstViewSection: everything below it moved to (x, y) of the view (inputs 1, 2) and given a
// size of its own (inputs 3, 4 when linked; an unlinked size input means as large as the
// outer view). Draw passes pull the inputs with the pass's stamp, every other operation with
// a fresh one. The section does not clip: what is drawn below it outside its size shows.
#pragma once

#include "components/gui/CInstViewBase.h"
#include "gui/GuiValues.h"

class CInstViewSection : public CInstViewBase, public IGuiItemTransform
{
  public:
    static constexpr int kTypeId = 84;
    CInstViewSection(int typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstViewSection"; }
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
    void L2R_GetGuiItems(uint32_t stamp, GuiItemList* items, int inIndex) override;

    Area* TransformArea(Area* out, const Area* in) override;
    Area* InverseTransformArea(Area* out, const Area* in) override;

  private:
    float Pull(int input, uint32_t stamp);
    bool Linked(int input);
    // The rectangle moved by the offset, its size limited by the linked size inputs.
    Gdiplus::RectF ToOuter(const Gdiplus::RectF& rect);

    Area m_viewArea;
};

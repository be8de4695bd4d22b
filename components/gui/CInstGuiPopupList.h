// CInstGuiPopupList (194): a front-panel selector. It draws the current choice in the area of
// input 1 (font family and style of input 2, colour of input 3); a left press on the area opens
// the list window (CVXGuiPopupList) over the control with the items of input 5 (split at ","),
// at most input 6's rows (8 when unlinked, at least 1), the current choice over the control,
// in the colours of inputs 3 (text) and 4 (background). A release over an entry picks it:
// output 1 gets the text, output 2 its index. Input 7 sets the choice without sending. The
// choice persists.
#pragma once

#include "components/gui/CInstViewBase.h"
#include "components/gui/CVXGuiPopupList.h"
#include "gui/GuiValues.h"

#include <vector>

class CInstGuiPopupList : public CInstViewBase
{
  public:
    static constexpr int kTypeId = 194;

    CInstGuiPopupList(int typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstGuiPopupList"; }
    CString GetName() override;
    CString GetHelp() override;
    void LoadBinData(CArchive& ar, int16_t version) override;
    void SaveBinData(CArchive& ar) override;
    void ReLinkStreamInputs() override;

    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    CString R2L_GetString(uint32_t stamp, int outIndex) override;
    MousePositionInfo* L2R_GetMousePositionInfo(uint32_t stamp, Gdiplus::PointF* point,
                                                int inIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void L2R_MouseEvent(uint32_t stamp, CMouseEventInfo* event, int inIndex) override;
    void L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y, float zoom, int inIndex,
                  const Gdiplus::RectF* clip) override;

    // The list window closed with a pick: its hot entry becomes the choice and is sent.
    void OnListClosed();
    // Opens the list (what a press on the area does).
    void OpenList();

    CVXGuiPopupList& GetList() { return m_list; }
    const CString& GetControlText() const { return m_controlText; }
    const std::vector<CString>& GetItems() const { return m_items; }

  private:
    bool InArea(float x, float y);

    MousePositionInfo m_mouseInfo{-1, CString()};
    CVXGuiPopupList m_list;
    CString m_controlText;
    std::vector<CString> m_items;
};

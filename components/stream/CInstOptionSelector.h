// CInstOptionSelector: the base of components whose schematic body is a list of options the
// user picks with the mouse (the index selector, the audio device components, the MIDI device
// selectors). It keeps the options, a single selection (an index) or a multiple one (one flag
// byte per option), draws the list, handles clicks and saves its part of the payload; the
// subclasses fill the options and react in SetSelection and ResetSelection.
#pragma once

#include "engine/CInst.h"

#include <vector>

class ITextMeasurer;

class CInstOptionSelector : public CInst
{
  public:
    CInstOptionSelector(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstOptionSelector() override;
    const char* GetRuntimeClassName() const override { return "CInstOptionSelector"; }

    void LoadBinData(CArchive& ar, int16_t version) override;
    void SaveBinData(CArchive& ar) override;
    void DrawAt(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom) override;
    Gdiplus::RectF GetRect(float zoom) override;
    void SetSize(float w, float h) override;
    bool IsResizable() override { return true; }
    void OnSchematicMouse(CMouseEventInfo& event) override;
    HitRecord* HitTest(Gdiplus::PointF point) override;

    // ---- the operations subclasses override ----
    // The base ignores notify; single mode: the selected index; multi mode (pos >= 0): flag
    // byte pos set, the flags grown with zero bytes as needed.
    virtual void SetSelection(int pos, bool notify);
    // Single mode: no selection whatever pos is; multi mode: flag byte pos cleared (pos must
    // lie inside the flags).
    virtual void ResetSelection(int pos);
    virtual bool IsOptionUnavailable(int pos);
    virtual CString GetEmptyText();
    // 2 x option count + 3, at least 5.
    virtual int GetListHeight();

    // The empty text of the selectors that list devices or settings.
    static constexpr const char* kNoDevicesText = "<no devices>";
    // The list height of a selector whose connectors line its side: room for `connectors`
    // of them (2 each + 3), or the base height of its options when that is more.
    int ListHeightFor(int connectors);

    bool IsSelected(int pos) const;
    int GetSelectedIndex() const;
    int CountSelected() const;
    // The base body of SetSelection, with no subclass reaction.
    void StoreSelection(int pos);
    void ToggleOption(int pos);
    void ClearSelection();
    void RedrawOptionList();

    // The text shown in a row of width `limit` pixels: the whole text when it is narrower,
    // else the longest prefix (at most all but one character) followed by "..." that is, else
    // "..." alone.
    static CString FitText(ITextMeasurer& measurer, const CString& text, int fontStyle,
                           float emPixels, float limit);

    float m_width = 12;
    float m_height = 8;
    std::vector<CString> m_options;
    std::vector<uint8_t> m_selectedFlags;
    int32_t m_selectedIndex = -1;
    bool m_roundRight = true;
    bool m_singleSelection = true;
    bool m_showLink = true;
    Gdiplus::ARGB m_outlineColour = 0xFFFF8080;
    Gdiplus::ARGB m_selectedColour = 0xFF600000;
    float m_textIndent = 0;
    int32_t m_hitCode = -1;

  protected:
    float RowMargin() const { return m_roundRight ? 0.5f : 2.0f; }
    void DrawOptionRow(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom, int row,
                       ITextMeasurer* measurer);
    void DrawOptionText(Gdiplus::Graphics* g, Gdiplus::RectF box, float zoom, int row,
                        ITextMeasurer* measurer);
    void DrawEmptyText(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom,
                       ITextMeasurer* measurer);
};

// The info pane's window: a child X window of ours beside the schematic editor that shows
// CInfoPane's controls where CInfoPane::LayoutChildren puts them, and repaints when the pane
// asks. Its controls:
//   header strip        the caption of the last status texts the frame showed, and at its
//                       right end the two state-following controls: the zoom keys' caps
//                       ("-" and "+"), dark while a view model is attached, grey when not;
//   main content        the message of those texts, wrapped;
//   fixed control 1     the zoom readout ("Zoom 8"), blank in the empty state;
//   fixed control 2     the percentage meter: a bar filled to its fraction with its text
//                       ("45.7%"), or "---" in grey while it is off;
//   fixed control 3     the zoom slider: a groove and a thumb at the slider position.
// The pane's status notification (PostInfo) goes to the frame the host names; a frame whose
// status area is this pane hands what reaches it to ShowStatus. Nothing is done on a press:
// no rule says what the slider or the caps would do.
#pragma once

#include "editor/CNavigator.h"
#include "gui/PaintedChildWindow.h"

#include <functional>
#include <memory>

class InfoPaneWindow : public IInfoPaneWindow, public kestrune::PaintedChildWindow
{
  public:
    // Sizes of the three fixed controls (readout, meter, slider) and the caps.
    static constexpr float kReadoutWidth = 64, kReadoutHeight = 20;
    static constexpr float kMeterWidth = 100;
    static constexpr float kSliderWidth = 140, kSliderHeight = 20;
    static constexpr float kThumbWidth = 10;
    static constexpr float kCapSize = 18;
    // The thumb's and the meter bar's colours.
    static constexpr uint32_t kThumbColour = 0xFF3C64B4;
    static constexpr uint32_t kMeterBarColour = 0xFF64B464;
    static constexpr uint32_t kCapAttachedColour = 0xFF303030;
    static constexpr uint32_t kCapDetachedColour = 0xFFB4B4B4;

    InfoPaneWindow();
    ~InfoPaneWindow() override;

    // A child of `parent` at (x, y), w x h pixels; false without an X server.
    bool Create(unsigned long parent, int x, int y, int w, int h);
    void Destroy();
    // Follows the view model (null: none, the empty state).
    void Attach(CSchematicModifier* model);
    CInfoPane* GetPane() const { return m_pane.get(); }
    // Where PostInfo's texts go (caption, message); none: they are not sent.
    using Frame = std::function<void(const CString& caption, const CString& message)>;
    void SetFrame(Frame frame) { m_frame = std::move(frame); }
    // Shows status texts: the caption in the header strip, the message in the main content.
    void ShowStatus(const CString& caption, const CString& message);
    const CString& GetCaption() const { return m_caption; }
    const CString& GetMessage() const { return m_message; }
    // The percentage meter (CInfoPane::SetMeterValue), repainted when it changed.
    bool SetMeterValue(float value);

    // Lays the controls out in a client area of w x h pixels (Create does it for its size).
    void LayOut(int w, int h);
    // Paints the pane as its window shows it (also headless, into any graphics).
    void Paint(Gdiplus::Graphics& g) const;

    void HandleEvent(const kestrune::X11Event& event) override;
    void RepaintNow() override;
    void PostStatus(const CString& caption, const CString& message) override;

  private:
    void PaintHeader(Gdiplus::Graphics& g) const;
    void PaintMeter(Gdiplus::Graphics& g, const Gdiplus::RectF& r) const;
    void PaintSlider(Gdiplus::Graphics& g, const Gdiplus::RectF& r) const;

    std::unique_ptr<CInfoPane> m_pane;
    Frame m_frame;
    CString m_caption;
    CString m_message;
    Gdiplus::RectF m_client;
};

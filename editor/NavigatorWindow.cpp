/*
 * Puts the navigator's strip into an X child window and turns mouse buttons into moves along the
 * module path. Create makes the window and then the navigator, which gets this object as the
 * window to call back. Until that has succeeded, events, repaints and Attach do nothing. A repaint
 * composes the strip from the first shown entry and hands it to CopyStrip.
 */
#include "editor/NavigatorWindow.h"

#include "engine/CSynth.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/x11/X11Window.h"

NavigatorWindow::NavigatorWindow() = default;

NavigatorWindow::~NavigatorWindow()
{
    Destroy();
}

bool NavigatorWindow::Create(unsigned long parent, int x, int y, int w, int h, int slots)
{
    // Runs before the arguments are checked, so a failed Create leaves neither the old window nor
    // the old navigator.
    Destroy();
    // Requiring w to be at least slots keeps the thumbnail width at 1 or more; HandleEvent divides
    // by it.
    if (slots < 1 || w < slots || h < 1 || !CreateChild(parent, x, y, w, h))
        return false;
    m_thumbnailWidth = w / slots;
    m_navigator = std::make_unique<CModuleNavigator>(m_thumbnailWidth, h, slots, h, this);
    RepaintNow();
    return true;
}

void NavigatorWindow::Destroy()
{
    // The navigator lets go of the model before it is deleted, and it is deleted before the window
    // it draws to.
    if (m_navigator)
        m_navigator->SetModifier(nullptr);
    m_navigator.reset();
    DestroyChild();
}

void NavigatorWindow::Attach(CSchematicModifier* model)
{
    if (m_navigator)
        m_navigator->SetModifier(model);
}

void NavigatorWindow::HandleEvent(const kestrune::X11Event& e)
{
    using kestrune::X11Event;
    if (!m_navigator)
        return;
    if (e.kind == X11Event::kExpose)
        RepaintNow();
    if (e.kind != X11Event::kButtonPress)
        return;
    CModuleNavigator& n = *m_navigator;
    if (e.button == 1)
    {
        CSchematicModifier* model = n.GetModifier();
        // Whole thumbnails left of the press are added to the first shown entry: with entry 2
        // first and a width of 33, x = 70 gives 2 + 2 = 4. An index past the last entry is
        // ignored, and the views are told only if the move succeeded.
        const int index = n.GetFirstShown() + e.x / m_thumbnailWidth;
        if (model && index < n.GetEntryCount() && model->GoToPathIndex(index))
            model->NotifyViews(nullptr);
    }
    else if (e.button == 4 && n.GetFirstShown() > 0)
        n.ScrollOneStep(true);
    else if (e.button == 5 && n.GetFirstShown() + n.GetVisibleCount() < n.GetEntryCount())
        n.ScrollOneStep(false);
}

void NavigatorWindow::RepaintNow()
{
    if (!m_navigator || !HasWindow())
        return;
    // Declared outside the block so that the engine lock is released before the window is painted.
    std::unique_ptr<Gdiplus::Bitmap> strip;
    {
        EngineLock lock; // the thumbnails draw the modules
        strip = m_navigator->ComposeStrip(m_navigator->GetFirstShown());
    }
    if (strip)
        CopyStrip(*strip, 0);
}

void NavigatorWindow::CopyStrip(const Gdiplus::Bitmap& strip, int x)
{
    PutFrame(0xFFDCDCDC,
             [&](Gdiplus::Graphics& g) { g.DrawImage(&strip, static_cast<float>(x), 0.0f); });
}

// The selection image of the schematic window (see CSchematicWnd.h): Shift with C, D, F or X
// takes the part of the window's last render that shows the selection; D and F also save it
// as a PNG in the user's documents, <product>/Clippings.
#include "editor/CSchematicWnd.h"

#include "engine/CSynth.h"
#include "gui/CVXBitmap.h"
#include "platform/app/AppFolders.h"
#include "platform/files/PathUtils.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/keyboard/KeyStateTable.h"

#include <cmath>

namespace
{
bool KeyDown(int virtualKey)
{
    return kestrune::ProcessKeyStateTable().IsVirtualKeyDown(virtualKey);
}

// The nearest whole number of zoom steps (half away from zero), in whole pixels.
int OnGrid(float e, float z)
{
    return static_cast<int>(std::round(e / z) * z);
}
} // namespace

void CSchematicWnd::CopySelectionImage()
{
    if (m_modifier.GetSelection().empty())
        return;
    const bool control = KeyDown(0x11);
    const bool keep = KeyDown('X') || KeyDown('D');
    const bool save = KeyDown('D') || KeyDown('F');
    const bool option = !control;
    Gdiplus::RectF r;
    if (keep)
        r = m_modifier.SchematicRectToClient(m_modifier.GetSelectionPaintRect(option));
    else
    {
        r = m_modifier.SchematicRectToClient(m_modifier.GetSelectionRect(option, true, option));
        m_modifier.ClearSelection(true);
        m_modifier.ClearLinkNavigation();
        RenderBackBuffer(); // the picture shows the components unselected
        Redraw();
    }
    const float z = Zoom();
    const int grow = 4 * static_cast<int>(z);
    const int left = OnGrid(std::round(r.X), z) - grow, top = OnGrid(std::round(r.Y), z) - grow;
    const int right = OnGrid(std::round(r.X + r.Width), z) + grow;
    const int bottom = OnGrid(std::round(r.Y + r.Height), z) + grow;
    const int w = right - left, h = bottom - top;
    if (w <= 0 || h <= 0)
        return;
    m_selectionImage = std::make_unique<Gdiplus::Bitmap>(w, h, Gdiplus::PixelFormat32bppPARGB);
    {
        Gdiplus::Graphics g(m_selectionImage.get());
        g.TranslateTransform(static_cast<float>(-left), static_cast<float>(-top));
        EngineLock lock;
        if (m_back.GetBitmap())
            m_back.DrawTo(&g, nullptr);
    }
    if (!save)
        return;
    const CString folder = GetDocumentsFolder() + "/" + GetProductName() + "/Clippings";
    CreateFolderPath(folder);
    CString name = m_engine ? GetFileNameOfPath(m_engine->GetSchematicPath()) : CString();
    CutFileExtension(name);
    name += " clip";
    MakeUniqueFilePath(folder, name, ".png");
    Gdiplus::CLSID png{};
    const CString path = folder + "/" + name + ".png";
    if (FindImageEncoderClsid(L"image/png", &png) >= 0 &&
        m_selectionImage->Save(path.GetString(), &png) == Gdiplus::Ok)
        m_lastClippingPath = path;
}

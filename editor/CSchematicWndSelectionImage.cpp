// The selection image of the schematic window (see CSchematicWnd.h): Shift with C, D, F or X
// takes the part of the window's last render that shows the selection; D and F also save it
// as a PNG in the user's documents, <product>/Clippings; the window then owns the CLIPBOARD
// with the picture.
#include "editor/CSchematicWnd.h"

#include "engine/CSynth.h"
#include "gui/CVXBitmap.h"
#include "platform/app/AppFolders.h"
#include "platform/files/PathUtils.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/keyboard/KeyStateTable.h"
#include "platform/x11/X11Window.h"

#include <cmath>
#include <utility>
#include <vector>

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
    m_selectionImageRect = PixelRect{left, top, right, bottom};
    if (save)
        SaveSelectionImage();
    OfferSelectionImage();
}

void CSchematicWnd::SaveSelectionImage()
{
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

// Other programs take the picture from the CLIPBOARD as PNG or BMP, composited on opaque
// white as the bitmap of the clipboard is (no reader is left to guess at transparency).
void CSchematicWnd::OfferSelectionImage()
{
    const int w = static_cast<int>(m_selectionImage->GetWidth());
    const int h = static_cast<int>(m_selectionImage->GetHeight());
    Gdiplus::Bitmap opaque(w, h, Gdiplus::PixelFormat32bppPARGB);
    {
        Gdiplus::Graphics g(&opaque);
        g.Clear(Gdiplus::Color(0xFFFFFFFF));
        g.DrawImage(m_selectionImage.get(), 0.0f, 0.0f);
    }
    std::vector<kestrune::X11Window::ClipboardData> offers;
    for (const auto& [wide, type] :
         {std::pair{L"image/png", "image/png"}, std::pair{L"image/bmp", "image/bmp"}})
    {
        Gdiplus::CLSID encoder{};
        std::vector<uint8_t> bytes;
        if (FindImageEncoderClsid(wide, &encoder) >= 0 &&
            opaque.Save(&bytes, &encoder) == Gdiplus::Ok)
            offers.push_back({type, std::move(bytes)});
    }
    if (!offers.empty())
        m_window->OwnClipboard(std::move(offers));
}

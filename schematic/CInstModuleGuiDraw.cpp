// The module GUI's drawing: the draw pass from the panel above, the panel on the module's box
// in the schematic, and the cached bitmap with its release rules (see CInstModuleGui.h).
#include "schematic/CInstModuleGui.h"

#include "engine/CInstOutput.h"
#include "engine/CSynth.h"
#include "gui/DrawingFunctions.h"
#include "gui/SchematicDrawing.h"
#include "platform/app/CAppSettings.h"
#include "platform/app/RunMode.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/text/IntegerConversion.h"
#include "schematic/CInstCustom.h"

using namespace Gdiplus;

// Draws a module's panel by sending a draw pass out through output 0, either from the panel above
// it or straight onto the module's box. L2R_Draw narrows the clip and shifts the origin into the
// panel's own pixels. DrawBody starts a pass with a fresh stamp, drawing directly or by way of
// RenderToCache, which fills m_cache. That bitmap is shared state: DrawBody may show it several
// times or delete it right after use.
void CInstModuleGui::L2R_Draw(uint32_t stamp, Graphics* g, float x, float y, float zoom, int,
                              const RectF* clip)
{
    if (!m_shown || !g)
        return;
    if (GetSynth())
    {
        // A pass that arrives again with the same stamp, by another path through the chain, draws
        // nothing. Without an engine the stamp isn't compared.
        if (static_cast<int32_t>(stamp) == m_lastStamp)
            return;
        m_lastStamp = static_cast<int32_t>(stamp);
    }
    const RectF scaled = ScaleRect(GetViewRect(), zoom, true);
    RectF used = scaled;
    if (clip && !IntersectRectF(&used, scaled, *clip))
        return;
    CInstOutput* output = GetOutput(0);
    if (!output)
        return;
    SavedClipScope saved(g);
    // Subtracting the origin gives device pixels: with scaled.X 80, x 30 and width 40, the panel
    // starts at 50. The clip is then 41 wide from 50 at zoom 8, and 43 wide from 49 at zoom 4.
    RectF device(used.X - x, used.Y - y, used.Width, used.Height);
    // Antialiased edges reach into the next pixel; at zooms other than 8 the panel's edges
    // fall between pixels as well.
    if (zoom != 8.0f)
        device = RectF(device.X - 1, device.Y - 1, device.Width + 2, device.Height + 2);
    device.Width += 1;
    device.Height += 1;
    g->IntersectClip(device);
    const RectF inner(used.X - scaled.X, used.Y - scaled.Y, used.Width, used.Height);
    output->L2R_Draw(stamp, g, x - scaled.X, y - scaled.Y, zoom, &inner);
}

void CInstModuleGui::DrawBody(float x, float y, Graphics* g, float zoom, RectF* clip, bool cached)
{
    if (!g)
        return;
    if (!cached)
    {
        CInstOutput* output = GetOutput(0);
        SavedClipScope saved(g);
        g->SetClip(RectF(x * zoom, y * zoom, m_panelWidth * zoom, m_panelHeight * zoom));
        g->TranslateTransform(x * zoom, y * zoom, MatrixOrderAppend);
        if (output)
            output->L2R_Draw(NewStamp(), g, 0, 0, zoom, clip);
        g->TranslateTransform(-x * zoom, -y * zoom, MatrixOrderAppend);
        return;
    }
    RenderToCache(zoom, clip);
    if (m_cache)
        g->DrawImage(m_cache, x * zoom, y * zoom);
    CSynth* engine = GetSynth();
    if (!engine)
        return;
    // The module that owns this GUI must itself lie directly in the viewed module, hence two steps
    // up.
    const bool inViewedModule =
        m_pParent && m_pParent->m_pParent && m_pParent->m_pParent == engine->GetViewedModule();
    bool keep;
    if (GetRunMode() == 2)
        keep = inViewedModule;
    else
        keep = !GetAppSettings()->m_memoryOverSpeed || engine->IsDragPainting() || inViewedModule;
    if (!keep)
    {
        delete m_cache;
        m_cache = nullptr;
    }
}

void CInstModuleGui::RenderToCache(float zoom, RectF* clip)
{
    CSynth* engine = GetSynth();
    if (engine && engine->IsDragPainting())
        return;
    delete m_cache;
    m_cache = nullptr;
    // A size from the file that no int holds gives INT32_MIN: no cache.
    const int32_t w = TruncateToInt32(zoom * m_panelWidth);
    const int32_t h = TruncateToInt32(zoom * m_panelHeight);
    if (w < 0 || h < 0 || w == INT32_MAX || h == INT32_MAX)
        return;
    // The extra pixel holds the fraction that truncation cuts: 12.5 pixels give w = 12 and a
    // bitmap 13 wide. It is also why INT32_MAX is refused above, as adding one would overflow.
    m_cache = new Bitmap(w + 1, h + 1, PixelFormat32bppPARGB);
    Graphics cg(m_cache);
    DrawingQualityScope quality;
    quality.BeginSmooth(&cg, false);
    cg.SetClip(RectF(0, 0, zoom * m_panelWidth, zoom * m_panelHeight));
    if (CInstOutput* output = GetOutput(0))
        output->L2R_Draw(engine ? NewStamp() : 1u, &cg, 0, 0, zoom, clip);
    quality.End();
}

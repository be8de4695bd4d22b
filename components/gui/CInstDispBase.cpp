// The display symbol: box, grey frame lines, the clipped curve with its dots, the connectors
// and the caption. Value k of the count lies at the graph elements' x fraction, so a single
// value sits on the plot's left edge.
#include "components/gui/CInstDispBase.h"

#include "components/gui/GraphPlot.h"
#include "engine/CPrimitiveSymbol.h"
#include "gui/SchematicDrawing.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/mfc/CArchive.h"

// Draws a resizable symbol with a plot of floats inside it. DrawAt scales schematic units to
// pixels by the zoom and paints from back to front, ending with connectors and caption. It reads
// the subclass's array during the draw, so a non-null m_values must stay valid and hold at least
// m_count floats. SetSize and LoadBinData both replace the size that drawing, GetRect and saving
// use.
CInstDispBase::CInstDispBase(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInst(typeId, engine, parent, x, y)
{
}

void CInstDispBase::DrawAt(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom)
{
    if (!g)
        return;
    const float z = zoom;
    const float x0 = pos.X * z, y0 = pos.Y * z;
    // The box is two units narrower than m_width but uses the full height: 40 by 20 at zoom 8
    // gives 304 by 160 pixels.
    const float x1 = x0 + (m_width - 2) * z, y1 = y0 + m_height * z;
    Gdiplus::GraphicsPath box;
    // Four quarter circles, one unit across; the path joins consecutive arcs with straight edges,
    // and closing the figure adds the last one.
    box.AddArc(x0, y0, z, z, 180, 90);
    box.AddArc(x1 - z, y0, z, z, 270, 90);
    box.AddArc(x1 - z, y1 - z, z, z, 0, 90);
    box.AddArc(x0, y1 - z, z, z, 90, 90);
    box.CloseFigure();
    Gdiplus::SolidBrush black{Gdiplus::Color(0xFF000000u)};
    g->FillPath(&black, &box);

    const float lx = (pos.X + 5) * z;
    const float ty = (pos.Y + 1 + m_topMargin) * z;
    // The plot starts 5 units from the left and is 9 narrower than m_width, which leaves 2 units
    // to the box's right edge.
    const float wp = (m_width - 9) * z;
    const float hp = (m_height - 2 - m_topMargin - m_bottomMargin) * z;
    const float by = ty + hp, my = ty + hp / 2;
    Gdiplus::Pen grey(Gdiplus::Color(0x80808080u), 1);
    if (m_centred)
        g->DrawLine(&grey, lx, my, lx + wp, my);
    g->DrawLine(&grey, lx, ty, lx, by);
    g->DrawLine(&grey, lx + wp, ty, lx + wp, by);

    Gdiplus::Region saved;
    g->GetClip(&saved);
    // The clip is as wide as the plot but as tall as the box, so values out of range may pass the
    // plot's top and bottom but not leave the symbol.
    g->SetClip(Gdiplus::RectF(lx, y0, wp, m_height * z));
    if (m_values && m_count >= 1)
    {
        auto at = [&](int k)
        {
            // Centred, 1 lies on the top edge, 0 in the middle and -1 at the bottom; otherwise 0
            // is the bottom and 1 the top.
            const float v = m_values[k];
            return Gdiplus::PointF(lx + graphplot::XFraction(k, m_count, m_logarithmic) * wp,
                                   m_centred ? my - v * hp / 2 : by - v * hp);
        };
        Gdiplus::Pen line(Gdiplus::Color(0xDC6060FFu), 0.1f * z);
        Gdiplus::SolidBrush dot{Gdiplus::Color(0xDCFFFF60u)};
        const float d = 0.16f * z;
        Gdiplus::PointF p = at(0);
        for (int k = 0; k < m_count; ++k)
        {
            const bool more = k + 1 < m_count;
            const Gdiplus::PointF next = more ? at(k + 1) : p;
            // The segment to the next point is drawn before this point's dot, so each dot covers
            // both segments that meet there.
            if (more)
                g->DrawLine(&line, p, next);
            g->FillEllipse(&dot, p.X - d / 2, p.Y - d / 2, d, d);
            p = next;
        }
    }
    g->SetClip(&saved);

    DrawConnectorsAt(g, pos, zoom, 0);
    DrawLabelBubble(g, m_caption, Gdiplus::PointF(pos.X, pos.Y - 1.5f),
                    m_pSymbol ? m_pSymbol->GetBox().Width : m_width, zoom);
}

Gdiplus::RectF CInstDispBase::GetRect(float zoom)
{
    const Gdiplus::RectF box = m_pSymbol ? m_pSymbol->GetBox() : Gdiplus::RectF();
    return Gdiplus::RectF((GetX() + box.X) * zoom, (GetY() + box.Y) * zoom, m_width * zoom,
                          m_height * zoom);
}

void CInstDispBase::SetSize(float w, float h)
{
    m_width = w;
    m_height = h;
}

bool CInstDispBase::IsResizable()
{
    return true;
}

void CInstDispBase::SaveBinData(CArchive& ar)
{
    ar << m_width << m_height;
}

void CInstDispBase::LoadBinData(CArchive& ar, int16_t)
{
    // The order must match SaveBinData: width, then height.
    ar >> m_width >> m_height;
}

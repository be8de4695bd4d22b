// The SVG component (see CInstSvg.h).
#include "components/gui/CInstSvg.h"

#include "components/gui/BitmapCodec.h"
#include "components/gui/DrawingQualityScope.h"
#include "engine/CInstInput.h"
#include "platform/files/CParsePath.h"
#include "platform/files/PathUtils.h"
#include "platform/gdiplus/Bitmap.h"
#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/gdiplus/GraphicsPath.h"
#include "platform/gdiplus/Pen.h"
#include "platform/mfc/CArchive.h"
#include "platform/text/IntegerConversion.h"
#include "resources/StringResources.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

KESTRUNE_STRING_TEXTS(CInstSvg, 20018, 20019)

namespace
{
// The model keeps red in the low byte; the drawing layer wants it in byte 2.
Gdiplus::Color ArgbOf(uint32_t abgr)
{
    // Alpha and green keep their places while red and blue swap: 0x80112233 becomes 0x80332211.
    return Gdiplus::Color((abgr & 0xFF00FF00u) | ((abgr & 0xFFu) << 16) | ((abgr >> 16) & 0xFFu));
}

CString Lower(CString word)
{
    std::string s(word.GetString());
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char above 127 can be.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return CString(s.c_str());
}
} // namespace

CInstSvg::~CInstSvg()
{
    delete m_pRendered;
}

// Parses up to the first zero byte or the given length. Images without a positive size are
// refused, which Render relies on when it divides by width and height; the negated tests also
// catch NaN.
std::unique_ptr<SvgImage> CInstSvg::ParseSvgText(const char* bytes, int length)
{
    if (!bytes || length <= 0)
        return nullptr;
    const size_t n = strnlen(bytes, static_cast<size_t>(length));
    std::unique_ptr<SvgImage> image = ParseSvgImage(bytes, n);
    if (!image || !(image->width > 0) || !(image->height > 0))
        return nullptr;
    return image;
}

void CInstSvg::DropRendered()
{
    delete m_pRendered;
    m_pRendered = nullptr;
}

// Reads the file named by input 0 and replaces the picture only when all of it worked. A missing
// file triggers output 2; an empty or unparsable one returns quietly and keeps the old picture.
void CInstSvg::Load()
{
    const CString name =
        kestrune::ResolveSchematicPath(this, kestrune::PullString(this, 0, NewStamp()));
    const CString path = kestrune::StoredPathToPosix(name);
    if (path.IsEmpty() || !FileExists(path))
    {
        kestrune::TriggerOutput(this, 2, NewStamp());
        return;
    }
    // One byte more than the largest read leaves room for the closing zero written below.
    std::vector<char> text(static_cast<size_t>(kMaxSvgBytes) + 1);
    int32_t length = kMaxSvgBytes;
    ReadFileToBuffer(path, text.data(), length);
    if (length <= 0)
        return;
    text[static_cast<size_t>(length)] = '\0';
    text.resize(static_cast<size_t>(length) + 1);
    std::unique_ptr<SvgImage> image = ParseSvgText(text.data(), length + 1);
    if (!image)
        return;
    Render(*image);
    // Text and image are stored before the outputs fire, so whoever pulls the bitmap in response
    // gets the new one.
    m_text = std::move(text);
    m_pImage = std::move(image);
    kestrune::TriggerOutput(this, 0, NewStamp());
    kestrune::TriggerOutput(this, 1, NewStamp());
}

void CInstSvg::L2R_TriggerId(uint32_t, int inIndex)
{
    // A new path alone does nothing until input 5 is triggered. Inputs 1 to 4 affect only size and
    // scaling, so the drawn bitmap is dropped and the next pull draws it again from the parsed
    // image.
    if (inIndex == 5)
        Load();
    else if (inIndex >= 1 && inIndex <= 4)
    {
        DropRendered();
        kestrune::TriggerOutput(this, 0, NewStamp());
    }
}

// Draws on demand. After LoadBinData only the text is there, so the first pull parses it as well.
// The bitmap still belongs to the component and is deleted by the next DropRendered, so callers
// must not keep it.
Gdiplus::Bitmap* CInstSvg::R2L_GetBitmap(uint32_t, int)
{
    if (m_pRendered)
        return m_pRendered;
    if (!m_text.empty() && !m_pImage)
        m_pImage = ParseSvgText(m_text.data(), static_cast<int>(m_text.size()));
    if (m_pImage)
        Render(*m_pImage);
    return m_pRendered;
}

void CInstSvg::Render(const SvgImage& image)
{
    const float w = image.width, h = image.height;
    const uint32_t stamp = NewStamp();
    CInstInput* inW = GetInput(1);
    CInstInput* inH = GetInput(2);
    float W = inW && inW->GetLinkCount() ? inW->R2L_GetFloat(stamp) : w;
    float H = inH && inH->GetLinkCount() ? inH->R2L_GetFloat(stamp) : h;
    // The negated comparison lifts values below 1 to 1 and also catches NaN.
    if (!(W > 1))
        W = 1;
    if (!(H > 1))
        H = 1;
    const CString hw = Lower(kestrune::PullString(this, 3, stamp));
    const CString vw = Lower(kestrune::PullString(this, 4, stamp));
    // Without a mode an axis keeps its natural size and is centred. For a 100 x 50 image in 200 x
    // 200, "fit" across and "aspect" down give sx = sy = 2 and ty = (200 - 100) / 2 = 50. With
    // "aspect" on both axes neither can follow the other, so the scale stays 1.
    float sx = 1, sy = 1, tx = 0, ty = 0;
    if (hw == "fit")
        sx = W / w;
    else
        tx = (W - w) / 2;
    if (vw == "aspect" && hw != "aspect")
    {
        sy = sx;
        ty = (H - sx * h) / 2;
    }
    else if (vw == "fit")
        sy = H / h;
    else
        ty = (H - h) / 2;
    // This has to come after the vertical scale is settled, since it copies sy and replaces the tx
    // computed above.
    if (hw == "aspect" && vw != "aspect")
    {
        sx = sy;
        tx = (W - sy * w) / 2;
    }
    DrawShapes(image, W, H, tx, ty, sx, sy, (sx + sy) / 2);
}

void CInstSvg::DrawShapes(const SvgImage& image, float width, float height, float tx, float ty,
                          float sx, float sy, float strokeScale)
{
    DropRendered();
    // A side beyond the limit, or NaN, never reaches the full-size allocation below.
    if (!(width <= kMaxSvgSide && height <= kMaxSvgSide))
    {
        m_pRendered = Gdiplus::Bitmap::FromBytes(nullptr, 0);
        return;
    }
    m_pRendered =
        new Gdiplus::Bitmap(TruncateToInt32(std::ceil(width)), TruncateToInt32(std::ceil(height)),
                            Gdiplus::PixelFormat32bppARGB);
    Gdiplus::Graphics g(m_pRendered);
    DrawingQualityScope quality;
    quality.BeginSmooth(&g, false);
    // Only the shift is left to the graphics object. Points are scaled by hand further down, so tx
    // and ty are in output pixels and the pen width is not stretched by a transform.
    g.TranslateTransform(tx, ty, Gdiplus::MatrixOrderPrepend);
    for (const SvgShape& shape : image.shapes)
    {
        if (!shape.visible)
            continue;
        for (const SvgPath& p : shape.paths)
        {
            Gdiplus::GraphicsPath path(Gdiplus::FillModeAlternate);
            const std::vector<float>& v = p.points;
            // Points are x, y pairs, and each curve starts at the end point of the one before: 7
            // points make two curves, at i = 0 and i = 3. The check inside drops a last curve that
            // lacks some of its four points.
            for (int i = 0; i < p.PointCount() - 1; i += 3)
            {
                if (2 * (i + 3) + 1 >= static_cast<int>(v.size()))
                    break;
                Gdiplus::PointF q[4];
                for (int k = 0; k < 4; ++k)
                    q[k] = Gdiplus::PointF(v[size_t(2 * (i + k))] * sx,
                                           v[size_t(2 * (i + k) + 1)] * sy);
                path.AddBezier(q[0], q[1], q[2], q[3]);
            }
            if (shape.fill.type != 0)
            {
                Gdiplus::SolidBrush brush(ArgbOf(shape.fill.abgr));
                g.FillPath(&brush, &path);
            }
            if (shape.stroke.type != 0)
            {
                // The stroke uses the mean of both scales, so scales of 2 and 4 draw a line three
                // times as wide.
                Gdiplus::Pen pen(ArgbOf(shape.stroke.abgr), strokeScale * shape.strokeWidth);
                g.DrawPath(&pen, &path);
            }
        }
    }
}

void CInstSvg::SaveBinData(CArchive& ar)
{
    // The length includes the closing zero that the text is kept with; 0 means no picture.
    ar << static_cast<int32_t>(m_text.size());
    if (!m_text.empty())
        ar.Write(m_text.data(), m_text.size());
}

void CInstSvg::LoadBinData(CArchive& ar, int16_t)
{
    const std::vector<uint8_t> bytes = kestrune::ReadImageBytes(ar); // checked length
    // The archive is read before this point, so if reading throws, the old picture is still in
    // place. Parsing waits until R2L_GetBitmap is called.
    DropRendered();
    m_pImage.reset();
    m_text.clear();
    if (bytes.empty())
        return;
    // The text ends at its first zero byte or at the length; it is kept with one zero after it.
    const char* begin = reinterpret_cast<const char*>(bytes.data());
    m_text.assign(begin, begin + strnlen(begin, bytes.size()));
    m_text.push_back('\0');
}

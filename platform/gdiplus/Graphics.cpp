// The Graphics over Cairo (see Graphics.h): state, transforms, the clip as a device-space
// region, shapes, paths and images. Text lives in GraphicsText.cpp, brushes and image
// surfaces in CairoPaint.cpp.
#include "platform/gdiplus/Graphics.h"

#include "platform/gdiplus/detail/CairoBridge.h"
#include "platform/text/Numbers.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>

namespace Gdiplus
{
using detail::Hex;
using detail::IsExcludedShape;
using detail::Num;
using detail::SingleShape;

namespace detail
{
// Runs after the body of ~Graphics, so the Flush made there still finds its surface. A
// recording-only Graphics leaves cr and surface null, hence the tests. Dropping surface frees no
// pixels: they belong to the Bitmap or to the caller's buffer.
GraphicsBackend::~GraphicsBackend()
{
    DropMask();
    if (textLayout)
        g_object_unref(textLayout);
    if (cr)
        cairo_destroy(cr);
    if (surface)
        cairo_surface_destroy(surface);
}

// Clears the pointer and the valid flag together, so the next DrawScope that needs a mask renders
// a new one. The clip setters clear just the flag and leave the old surface to be released here.
void GraphicsBackend::DropMask()
{
    if (clipMask)
        cairo_surface_destroy(clipMask);
    clipMask = nullptr;
    clipMaskValid = false;
}

void AppendPath(cairo_t* cr, const GraphicsPath& path)
{
    AppendPath(cr, path, 0, path.Points().size());
}

// Appends the points in [begin, end) to the current path of cr, with end cut to the number of
// points. It does not call cairo_new_path, so a caller can put other shapes, such as the device
// rectangle of an excluded clip step, in front.
void AppendPath(cairo_t* cr, const GraphicsPath& path, size_t begin, size_t end)
{
    const auto& pts = path.Points();
    const auto& types = path.Types();
    end = std::min(end, pts.size());
    for (size_t i = begin; i < end; ++i)
    {
        BYTE t = types[i] & PathPointTypePathTypeMask;
        // The first point of a range becomes a move even when its type says line or curve;
        // otherwise a range starting inside a figure would be joined to whatever point cr was left
        // at.
        if (t == PathPointTypeStart || i == begin)
            cairo_move_to(cr, pts[i].X, pts[i].Y);
        else if (t == PathPointTypeBezier && i + 2 < end)
        {
            // A curve takes three points in a row. With types Start, Bezier, Bezier, Bezier the
            // curve is met at i = 1, since 1 + 2 < 4, and i moves on to 3. A curve cut short by
            // end falls through to straight lines.
            cairo_curve_to(cr, pts[i].X, pts[i].Y, pts[i + 1].X, pts[i + 1].Y, pts[i + 2].X,
                           pts[i + 2].Y);
            i += 2;
        }
        else
            cairo_line_to(cr, pts[i].X, pts[i].Y);
        // Read after i has moved past a curve, because the close flag sits on the last of its
        // three points.
        if (types[i] & PathPointTypeCloseSubpath)
            cairo_close_path(cr);
    }
}

// Number format of the recorded lines: %g keeps six significant digits and drops trailing zeros,
// so 0.5 gives "0.5", 100 gives "100" and 1234567 gives "1.23457e+06".
std::string Num(double v)
{
    return kestrune::FormatC("%g", v);
}

// Eight digits with leading zeros, alpha first: opaque red is FFFF0000 and blue with zero alpha is
// 000000FF.
std::string Hex(ARGB v)
{
    return kestrune::FormatC("%08X", unsigned(v));
}

// The one shape a clip step stands for: its path, or a nested region that is a single shape
// (what clipping by a path makes); null for anything else.
const GraphicsPath* SingleShape(const RegionData::Step& s)
{
    if (s.path)
        return s.path.get();
    const RegionData* r = s.region.get();
    // A region that starts empty and gets one union step is exactly that step's shape. Starting
    // infinite, or with another mode, the same single step would describe a different area, so it
    // does not count.
    if (r && !r->startsInfinite && r->steps.size() == 1 && r->steps[0].path &&
        r->steps[0].mode == CombineModeUnion)
        return r->steps[0].path.get();
    return nullptr;
}

// Whether the clip is an intersection of shapes and of the outsides of shapes, which the
// backend clips directly: a shape's outside is the device rectangle and the shape under the
// even-odd rule, exact for shapes that fill by that rule themselves. Anything else (unions,
// other nested regions) is rendered into a mask, which costs a pass over the whole surface
// for each drawing call.
bool IsExcludedShape(const RegionData::Step& s)
{
    const GraphicsPath* shape = SingleShape(s);
    // SingleShape may return null, so shape is tested before its fill mode is read. A winding
    // shape is refused because the even-odd rule would count its overlapping parts as outside and
    // let drawing through there.
    return s.mode == CombineModeExclude && shape && shape->GetFillMode() == FillModeAlternate;
}

// Builds the matrix from world units to device pixels. Both sides order the six elements alike: x'
// = e[0]*x + e[2]*y + e[4] and y' = e[1]*x + e[3]*y + e[5].
cairo_matrix_t DeviceMatrix(const Matrix& world, PixelOffsetMode offset, bool withOffset)
{
    const double* e = world.Elements();
    cairo_matrix_t m;
    cairo_matrix_init(&m, e[0], e[1], e[2], e[3], e[4], e[5]);
    if (withOffset && offset != PixelOffsetModeHalf && offset != PixelOffsetModeHighQuality)
    {
        // The half pixel goes onto the finished translation, so the world scale does not multiply
        // it: under a scale of 2, x = 3 lands on 6.5, the centre of device pixel 6. Half and
        // HighQuality leave it out, which puts whole coordinates on pixel edges.
        m.x0 += 0.5;
        m.y0 += 0.5;
    }
    return m;
}
} // namespace detail

namespace
{
std::string RectText(const RectF& r)
{
    return Num(r.X) + "," + Num(r.Y) + "," + Num(r.Width) + "," + Num(r.Height);
}

// Writes a path as letters and points, for example "M0,0 L10,0 L10,5 Z". Each control point of a
// curve gets its own C, so one Bezier segment shows up as three C entries.
std::string PathText(const GraphicsPath& path)
{
    std::string s;
    const auto& pts = path.Points();
    const auto& types = path.Types();
    for (size_t i = 0; i < pts.size(); ++i)
    {
        BYTE t = types[i] & PathPointTypePathTypeMask;
        if (!s.empty())
            s += ' ';
        s += t == PathPointTypeStart ? "M" : t == PathPointTypeBezier ? "C" : "L";
        s += Num(pts[i].X) + "," + Num(pts[i].Y);
        if (types[i] & PathPointTypeCloseSubpath)
            s += " Z";
    }
    return s;
}

// The casts rest on GetType naming the real class of the brush. A null brush must be turned away
// before this is called, as FillShape and FillRegion do.
std::string BrushText(const Brush* b)
{
    switch (b->GetType())
    {
    case BrushTypeSolidColor:
    {
        Color c;
        static_cast<const SolidBrush*>(b)->GetColor(&c);
        return "Solid(" + Hex(c.GetValue()) + ")";
    }
    case BrushTypeLinearGradient:
    {
        auto* l = static_cast<const LinearGradientBrush*>(b);
        Color c[2];
        l->GetLinearColors(c);
        return "Linear(" + Num(l->GetStart().X) + "," + Num(l->GetStart().Y) + " " +
               Num(l->GetEnd().X) + "," + Num(l->GetEnd().Y) + " " + Hex(c[0].GetValue()) + " " +
               Hex(c[1].GetValue()) + ")";
    }
    case BrushTypePathGradient:
    {
        auto* p = static_cast<const PathGradientBrush*>(b);
        return "PathGradient(" + Hex(p->CenterColor().GetValue()) + " " +
               Hex(p->SurroundColors()[0].GetValue()) + ")";
    }
    default:
        return "Brush(" + std::to_string(int(b->GetType())) + ")";
    }
}

std::string PenText(const Pen* p)
{
    std::string colour = "brush";
    Color c;
    // When the pen cannot give a single colour, GetColor returns something other than Ok and the
    // word "brush" stays in the line.
    if (p->GetColor(&c) == Ok)
        colour = Hex(c.GetValue());
    return "Pen(" + colour + " w=" + Num(p->GetWidth()) +
           " dash=" + std::to_string(int(p->GetDashStyle())) +
           " caps=" + std::to_string(int(p->GetStartCap())) + "/" +
           std::to_string(int(p->GetEndCap())) + " join=" + std::to_string(int(p->GetLineJoin())) +
           ")";
}

// Maps a combine mode to the operator that does the same to mask alpha, with the new shape as
// source and the area built so far as destination.
cairo_operator_t MaskOperator(CombineMode mode)
{
    switch (mode)
    {
    // IN also clears the mask outside the shape being filled, since Cairo does not limit this
    // operator to the shape. Intersection needs that: what was covered before but lies outside the
    // new shape has to go.
    case CombineModeIntersect:
        return CAIRO_OPERATOR_IN;
    case CombineModeXor:
        return CAIRO_OPERATOR_XOR;
    case CombineModeExclude:
        return CAIRO_OPERATOR_DEST_OUT;
    // Complement keeps the new shape minus the old area, the reverse of Exclude, so the source is
    // kept where the destination is empty.
    case CombineModeComplement:
        return CAIRO_OPERATOR_OUT;
    default:
        return CAIRO_OPERATOR_OVER;
    }
}

void SetFillRule(cairo_t* cr, const GraphicsPath& path)
{
    cairo_set_fill_rule(cr, path.GetFillMode() == FillModeWinding ? CAIRO_FILL_RULE_WINDING
                                                                  : CAIRO_FILL_RULE_EVEN_ODD);
}

// Renders a region description (device space) as coverage into an A8 surface.
void RenderRegion(cairo_t* cr, const RegionData& data, int w, int h)
{
    // Without antialiasing each pixel of the mask is either fully in or fully out.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    // SOURCE overwrites the surface with the starting area: alpha 1 everywhere for an infinite
    // region, 0 for an empty one. The steps are then applied in their stored order, which matters
    // because Exclude and Complement depend on what came before.
    cairo_set_source_rgba(cr, 0, 0, 0, data.startsInfinite ? 1 : 0);
    cairo_paint(cr);
    for (const RegionData::Step& s : data.steps)
    {
        cairo_set_operator(cr, MaskOperator(s.mode));
        cairo_set_source_rgba(cr, 0, 0, 0, 1);
        if (s.path)
        {
            cairo_new_path(cr);
            detail::AppendPath(cr, *s.path);
            SetFillRule(cr, *s.path);
            cairo_fill(cr);
        }
        else
        {
            // A nested region is first rendered by itself into a temporary mask of the same size
            // and then combined as one shape. Running its steps directly on cr would mix them with
            // the outer steps: A minus (B minus C) would lose its brackets.
            cairo_surface_t* sub = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
            cairo_t* c2 = cairo_create(sub);
            RenderRegion(c2, *s.region, w, h);
            cairo_destroy(c2);
            cairo_mask_surface(cr, sub, 0, 0);
            cairo_surface_destroy(sub);
        }
    }
}

// Tells whether DrawScope can build the clip from successive cairo_clip calls, which can only
// narrow it. Union A, Intersect B, Exclude C on an empty start passes; a union in second place
// does not, because it would have to widen the clip.
bool IsIntersectionChain(const RegionData& d)
{
    for (size_t i = 0; i < d.steps.size(); ++i)
    {
        const auto& s = d.steps[i];
        if (!SingleShape(s))
            return false;
        // On an empty start the opening union simply supplies the first shape, so it can be
        // treated as an intersection with the whole surface.
        bool first = i == 0 && !d.startsInfinite && s.mode == CombineModeUnion;
        if (!first && s.mode != CombineModeIntersect && !IsExcludedShape(s))
            return false;
    }
    return d.startsInfinite || !d.steps.empty();
}

// Count of startups less shutdowns, atomic so that threads may start and stop at the same time.
// GdiplusStartup also takes its token from it.
std::atomic<int> g_startups{0};
} // namespace

// One entry of the Save stack. clip is an owning raw pointer, but copying the struct copies just
// the pointer, so exactly one copy, the one in m_saved, may be the one whose clip gets deleted by
// Restore or ~Graphics.
struct Graphics::SavedState
{
    GraphicsState id;
    Matrix world;
    Region* clip;
    SmoothingMode smoothing;
    TextRenderingHint textHint;
    PixelOffsetMode pixelOffset;
    InterpolationMode interpolation;
    CompositingMode compositing;
};

using detail::DrawScope;

// ---- drawing scope ------------------------------------------------------------------------
// Sets up cr for one drawing operation: clip, antialiasing, the world transform with the
// pixel-centre offset; when the clip needs a mask, the drawing goes to a group that is masked
// on the way out.
detail::DrawScope::DrawScope(detail::GraphicsBackend* b, const RegionData& clip,
                             const Matrix& world, SmoothingMode smoothing, PixelOffsetMode offset,
                             CompositingMode compositing, bool withOffset)
    : m_cr(b ? b->cr : nullptr)
{
    // A recording-only Graphics, or one whose constructor refused its arguments, has no cr. The
    // scope then does nothing, and the drawing calls return Ok after testing scope.cr().
    if (!m_cr)
        return;
    // Paired with the cairo_restore in the destructor, so clip, operator and matrix do not leak
    // into the next call. The identity matrix is needed because the clip is in device pixels and
    // must not go through the world transform a second time.
    cairo_save(m_cr);
    cairo_identity_matrix(m_cr);
    cairo_new_path(m_cr);
    if (clip.IsEmpty())
    {
        // The state is already saved here; the destructor still runs its restore because m_cr is
        // set.
        m_skip = true;
        return;
    }
    RectF r;
    if (!clip.IsInfinite())
    {
        if (clip.AsRectangle(&r))
        {
            // The cheapest case: a plain rectangle needs neither a chain of shapes nor a mask.
            cairo_rectangle(m_cr, r.X, r.Y, r.Width, r.Height);
            cairo_clip(m_cr);
        }
        else if (IsIntersectionChain(clip))
        {
            cairo_set_antialias(m_cr, CAIRO_ANTIALIAS_NONE);
            for (const auto& s : clip.steps)
            {
                const GraphicsPath& shape = *SingleShape(s);
                if (IsExcludedShape(s))
                {
                    // Rectangle and shape go into one path. A pixel inside the shape is covered
                    // twice and so is out under the even-odd rule; one outside it is covered once
                    // and stays in.
                    cairo_rectangle(m_cr, 0, 0, cairo_image_surface_get_width(b->surface),
                                    cairo_image_surface_get_height(b->surface));
                    detail::AppendPath(m_cr, shape);
                    cairo_set_fill_rule(m_cr, CAIRO_FILL_RULE_EVEN_ODD);
                }
                else
                {
                    detail::AppendPath(m_cr, shape);
                    SetFillRule(m_cr, shape);
                }
                // Intersects with the clip so far and empties the path, so the next step starts
                // clean. After the last step the clip is the intersection of them all.
                cairo_clip(m_cr);
            }
        }
        else
        {
            // The mask is kept in the backend across drawing calls and rendered again only after
            // something has changed the clip. Any new code that alters m_clip must clear
            // clipMaskValid, or drawing goes on under the old clip.
            if (!b->clipMaskValid)
            {
                b->DropMask();
                int w = cairo_image_surface_get_width(b->surface),
                    h = cairo_image_surface_get_height(b->surface);
                b->clipMask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
                cairo_t* c2 = cairo_create(b->clipMask);
                RenderRegion(c2, clip, w, h);
                cairo_destroy(c2);
                b->clipMaskValid = true;
            }
            m_mask = b->clipMask;
            // From here drawing lands in a transparent group. Group state is separate, so the
            // antialiasing, operator and matrix set below apply inside it and are gone once the
            // destructor pops it.
            cairo_push_group(m_cr);
        }
    }
    // Set after the clip, whose shapes are cut without antialiasing whatever the smoothing mode;
    // this setting is for the drawing itself.
    cairo_set_antialias(m_cr,
                        smoothing == SmoothingModeHighQuality || smoothing == SmoothingModeAntiAlias
                            ? CAIRO_ANTIALIAS_DEFAULT
                            : CAIRO_ANTIALIAS_NONE);
    if (compositing == CompositingModeSourceCopy)
        cairo_set_operator(m_cr, CAIRO_OPERATOR_SOURCE);
    // Last, so that everything the caller adds from now on is in world units.
    const cairo_matrix_t m = DeviceMatrix(world, offset, withOffset);
    cairo_set_matrix(m_cr, &m);
}

detail::DrawScope::~DrawScope()
{
    if (!m_cr)
        return;
    if (m_mask)
    {
        // The group becomes the source and is painted through the mask. The mask has the size of
        // the surface and is in device pixels, so it must go down at the origin under the identity
        // matrix.
        cairo_pop_group_to_source(m_cr);
        cairo_identity_matrix(m_cr);
        cairo_mask_surface(m_cr, m_mask, 0, 0);
    }
    cairo_restore(m_cr);
}

// ---- construction -------------------------------------------------------------------------

Graphics::Graphics() : m_backend(std::make_unique<detail::GraphicsBackend>()) {}

// The delegated constructor creates the backend first, so m_backend is non-null even when the
// bitmap is refused and later calls find a null cr instead.
Graphics::Graphics(Bitmap* bitmap) : Graphics()
{
    m_bitmap = bitmap;
    if (!bitmap || !bitmap->HasPixels())
    {
        Fail(InvalidParameter);
        return;
    }
    // CAIRO_FORMAT_ARGB32 holds premultiplied colour, so the storage is converted before Cairo
    // sees it.
    bitmap->MakeStoragePremultiplied();
    m_width = int(bitmap->GetWidth());
    m_height = int(bitmap->GetHeight());
    // Cairo draws straight into the bitmap's own words, with rows of width * 4 bytes and no
    // padding. The bitmap must therefore outlive this Graphics, and its storage must not move
    // meanwhile.
    auto* data = reinterpret_cast<unsigned char*>(bitmap->MutableWords().data());
    m_backend->surface = cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, m_width,
                                                             m_height, m_width * 4);
    m_backend->cr = cairo_create(m_backend->surface);
}

Graphics::Graphics(std::uint32_t* pixels, int width, int height, int stride) : Graphics()
{
    // stride is in bytes and must hold a full row of whole 32-bit pixels: for a width of 10, 40
    // and 48 pass, while 36 is too short and 42 is not a multiple of 4. The buffer stays the
    // caller's and must outlive this object.
    if (!pixels || width <= 0 || height <= 0 || stride < width * 4 || stride % 4)
    {
        Fail(InvalidParameter);
        return;
    }
    m_width = width;
    m_height = height;
    m_backend->surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(pixels), CAIRO_FORMAT_ARGB32, width, height, stride);
    m_backend->cr = cairo_create(m_backend->surface);
}

// Leaves the backend without surface and cr, so calls are written to the recorder and draw
// nothing. The caller owns the returned object; the recorder is not deleted by ~Graphics.
Graphics* Graphics::CreateRecordingOnly(IGraphicsRecorder* recorder, int width, int height)
{
    auto* g = new Graphics;
    g->m_recorder = recorder;
    g->m_width = width;
    g->m_height = height;
    return g;
}

Graphics::~Graphics()
{
    Flush();
    // Clips of states that were saved and never restored are still owned by the stack.
    for (SavedState& s : m_saved)
        delete s.clip;
}

// Completes pending Cairo drawing so that code reading the pixel memory directly sees it. Without
// a surface there is nothing to do and the result is still Ok.
Status Graphics::Flush()
{
    if (m_backend->surface)
        cairo_surface_flush(m_backend->surface);
    return Ok;
}

// Callers build the line only while a recorder is attached (if (m_recorder) Rec(...)):
// formatting a path costs more than many a drawing call.
void Graphics::Rec(const std::string& line) const
{
    if (m_recorder)
        m_recorder->Record(line);
}

// ---- state --------------------------------------------------------------------------------

Status Graphics::SetSmoothingMode(SmoothingMode mode)
{
    if (mode < SmoothingModeDefault || mode > SmoothingModeAntiAlias)
        return Fail(InvalidParameter);
    // Records the mode as the caller gave it, before Default and HighSpeed are folded into None.
    if (m_recorder)
        Rec("SetSmoothingMode " + std::to_string(int(mode)));
    // Default and HighSpeed draw without smoothing, and the interface reports them as None.
    m_smoothing =
        mode == SmoothingModeDefault || mode == SmoothingModeHighSpeed ? SmoothingModeNone : mode;
    return Ok;
}

Status Graphics::SetTextRenderingHint(TextRenderingHint hint)
{
    if (hint < TextRenderingHintSystemDefault || hint > TextRenderingHintClearTypeGridFit)
        return Fail(InvalidParameter);
    if (m_recorder)
        Rec("SetTextRenderingHint " + std::to_string(int(hint)));
    m_textHint = hint;
    return Ok;
}

Status Graphics::SetPixelOffsetMode(PixelOffsetMode mode)
{
    if (mode < PixelOffsetModeDefault || mode > PixelOffsetModeHalf)
        return Fail(InvalidParameter);
    // Takes effect in DeviceMatrix, where Half and HighQuality suppress the half-pixel shift and
    // the other modes get it.
    m_pixelOffset = mode;
    return Ok;
}

Status Graphics::SetInterpolationMode(InterpolationMode mode)
{
    if (mode < InterpolationModeDefault || mode > InterpolationModeHighQualityBicubic)
        return Fail(InvalidParameter);
    // DrawImageImpl uses nearest sampling for NearestNeighbor and bilinear for every other mode.
    m_interpolation = mode;
    return Ok;
}

Status Graphics::SetCompositingMode(CompositingMode mode)
{
    // SourceCopy makes DrawScope switch to the SOURCE operator; with other values Cairo's default
    // blending stays.
    m_compositing = mode;
    return Ok;
}

// ---- transforms ---------------------------------------------------------------------------

Status Graphics::SetTransform(const Matrix* matrix)
{
    // A matrix without an inverse must not reach cairo_set_matrix: Cairo puts the context into an
    // error state that cairo_restore does not clear, and all later drawing on it would be lost.
    if (!matrix || !matrix->IsInvertible())
        return Fail(InvalidParameter);
    const double* e = matrix->Elements();
    if (m_recorder)
        Rec("SetTransform " + Num(e[0]) + "," + Num(e[1]) + "," + Num(e[2]) + "," + Num(e[3]) +
            "," + Num(e[4]) + "," + Num(e[5]));
    m_world = *matrix;
    return Ok;
}

Status Graphics::GetTransform(Matrix* matrix) const
{
    if (!matrix)
        return Fail(InvalidParameter);
    *matrix = m_world;
    return Ok;
}

Status Graphics::ResetTransform()
{
    if (m_recorder)
        Rec("ResetTransform");
    m_world.Reset();
    return Ok;
}

Status Graphics::MultiplyTransform(const Matrix* matrix, MatrixOrder order)
{
    if (!matrix)
        return Fail(InvalidParameter);
    // Works on a copy, so a product without an inverse is refused with m_world unchanged.
    Matrix m = m_world;
    m.Multiply(matrix, order);
    if (!m.IsInvertible())
        return Fail(InvalidParameter);
    if (m_recorder)
        Rec("MultiplyTransform " + std::to_string(int(order)));
    m_world = m;
    return Ok;
}

Status Graphics::TranslateTransform(REAL dx, REAL dy, MatrixOrder order)
{
    if (m_recorder)
        Rec("TranslateTransform " + Num(dx) + "," + Num(dy) + " " + std::to_string(int(order)));
    return m_world.Translate(dx, dy, order);
}

Status Graphics::ScaleTransform(REAL sx, REAL sy, MatrixOrder order)
{
    // A zero factor would flatten the world transform and leave it without an inverse, the same
    // condition SetTransform refuses.
    if (sx == 0 || sy == 0 || !std::isfinite(sx) || !std::isfinite(sy))
        return Fail(InvalidParameter);
    if (m_recorder)
        Rec("ScaleTransform " + Num(sx) + "," + Num(sy) + " " + std::to_string(int(order)));
    return m_world.Scale(sx, sy, order);
}

Status Graphics::RotateTransform(REAL angle, MatrixOrder order)
{
    // A rotation cannot cost the matrix its inverse, so a finite angle is all that needs checking.
    if (!std::isfinite(angle))
        return Fail(InvalidParameter);
    if (m_recorder)
        Rec("RotateTransform " + Num(angle) + " " + std::to_string(int(order)));
    return m_world.Rotate(angle, order);
}

// ---- clip ---------------------------------------------------------------------------------

Status Graphics::SetClip(const RectF& rect, CombineMode mode)
{
    if (m_recorder)
        Rec("SetClip rect " + RectText(rect) + " " + std::to_string(int(mode)));
    // The rectangle becomes a path and then a region, so that it shares the world-to-device step
    // of the Region overload and rotates with the world transform.
    GraphicsPath p;
    p.AddRectangle(rect);
    Region r(&p);
    return SetClip(&r, mode);
}

Status Graphics::SetClip(const Rect& rect, CombineMode mode)
{
    return SetClip(RectF(REAL(rect.X), REAL(rect.Y), REAL(rect.Width), REAL(rect.Height)), mode);
}

Status Graphics::SetClip(const GraphicsPath* path, CombineMode mode)
{
    if (!path)
        return Fail(InvalidParameter);
    Region r(path);
    return SetClip(&r, mode);
}

Status Graphics::SetClip(const Region* region, CombineMode mode)
{
    if (!region || mode < CombineModeReplace || mode > CombineModeComplement)
        return Fail(InvalidParameter);
    // The region is in world coordinates: into device space with the world transform.
    Region device;
    // The data is already in device space, hence the identity matrix beside it. Later transform
    // changes do not move the clip: after a translation by 10, a clip from x = 0 to 5 is stored as
    // 10 to 15 and stays there.
    device.Assign(region->DataIn(m_world), Matrix());
    Status s = m_clip.Combine(&device, mode);
    m_backend->clipMaskValid = false;
    return Fail(s);
}

Status Graphics::SetClip(const Graphics* other, CombineMode mode)
{
    if (!other)
        return Fail(InvalidParameter);
    // Both clips are in device space, so they combine pixel for pixel and neither world transform
    // plays a part.
    Status s = m_clip.Combine(&other->m_clip, mode);
    m_backend->clipMaskValid = false;
    return Fail(s);
}

Status Graphics::ResetClip()
{
    if (m_recorder)
        Rec("ResetClip");
    m_clip.MakeInfinite();
    m_backend->clipMaskValid = false;
    return Ok;
}

Status Graphics::GetClip(Region* region) const
{
    if (!region)
        return Fail(InvalidParameter);
    // The way back from SetClip: the device-space clip is handed over together with the current
    // world transform, so the caller gets a region in world coordinates.
    region->Assign(m_clip.DataIn(Matrix()), m_world);
    return Ok;
}

Status Graphics::GetClipBounds(RectF* rect) const
{
    Region r;
    GetClip(&r);
    return r.GetBounds(rect);
}

bool Graphics::IsClipEmpty() const
{
    return m_clip.IsEmpty();
}

bool Graphics::IsVisible(REAL x, REAL y) const
{
    // The point is in world units and the clip in device pixels, so it is transformed first. The
    // half-pixel drawing offset is not applied here.
    double dx = x, dy = y;
    m_world.TransformPointD(dx, dy);
    return m_clip.IsVisible(REAL(dx), REAL(dy));
}

GraphicsState Graphics::Save()
{
    // The clip is cloned so that later changes to m_clip leave the saved one alone. Ids count
    // upwards and are not taken back by Restore, so an id that was already restored is not
    // confused with a newer state.
    SavedState s{m_nextState++, m_world,       m_clip.Clone(),  m_smoothing,
                 m_textHint,    m_pixelOffset, m_interpolation, m_compositing};
    m_saved.push_back(s);
    return s.id;
}

// Returns to the named state and drops it along with all states saved after it: with 1, 2 and 3 on
// the stack, Restore(2) leaves just 1. A second Restore(2) finds nothing and changes nothing.
Status Graphics::Restore(GraphicsState state)
{
    auto it = std::find_if(m_saved.begin(), m_saved.end(),
                           [&](const SavedState& s) { return s.id == state; });
    if (it == m_saved.end())
        return Ok; // the interface ignores unknown states
    m_world = it->world;
    // Both regions are in device space, so the data is taken over under the identity matrix. This
    // must come before the loop below deletes the saved clip.
    m_clip.Assign(it->clip->DataIn(Matrix()), Matrix());
    m_smoothing = it->smoothing;
    m_textHint = it->textHint;
    m_pixelOffset = it->pixelOffset;
    m_interpolation = it->interpolation;
    m_compositing = it->compositing;
    for (auto j = it; j != m_saved.end(); ++j)
        delete j->clip;
    m_saved.erase(it, m_saved.end());
    m_backend->clipMaskValid = false;
    return Ok;
}

// ---- drawing ------------------------------------------------------------------------------

Status Graphics::Clear(const Color& colour)
{
    if (m_recorder)
        Rec("Clear " + Hex(colour.GetValue()));
    // The world transform is left out, as the paint covers the whole clip whatever the transform
    // is.
    DrawScope scope(m_backend.get(), m_clip.Data(), Matrix(), SmoothingModeNone, m_pixelOffset,
                    CompositingModeSourceCopy, false);
    if (cairo_t* cr = scope.cr())
    {
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        // Cairo expects the colour unmultiplied and in the range 0 to 1, so 128 becomes about
        // 0.502; it applies the alpha itself.
        cairo_set_source_rgba(cr, colour.GetR() / 255.0, colour.GetG() / 255.0,
                              colour.GetB() / 255.0, colour.GetA() / 255.0);
        cairo_paint(cr);
    }
    return Ok;
}

// Shared end of all outline calls; what is the name written in the recorded line. The pen is
// tested first because PenText reads it.
Status Graphics::StrokePath(const Pen* pen, const GraphicsPath& path, const char* what)
{
    if (!pen)
        return Fail(InvalidParameter);
    if (m_recorder)
        Rec(std::string(what) + " " + PenText(pen) + " " + PathText(path));
    // Under a clip that only keeps shapes out, the stroke is drawn unclipped and the pixels
    // kept out are put back (see ExcludedPixels.cpp).
    static const RegionData everywhere;
    const RegionData* clip = &m_clip.Data();
    std::optional<detail::ExcludedPixels> excluded;
    if (detail::ExcludedPixels::Serves(*clip, m_backend->cr, m_smoothing, m_compositing, path,
                                       detail::DeviceMatrix(m_world, m_pixelOffset, true)))
    {
        // Declared ahead of the DrawScope and therefore destroyed after it: the stroke is finished
        // and the Cairo state restored before the kept-out pixels go back. Swapping the two
        // declarations would break that order.
        excluded.emplace(*clip, m_backend->surface);
        clip = &everywhere;
    }
    DrawScope scope(m_backend.get(), *clip, m_world, m_smoothing, m_pixelOffset, m_compositing,
                    true);
    cairo_t* cr = scope.cr();
    // No context or an empty clip means there is nothing to draw, which is not an error.
    if (!cr)
        return Ok;
    cairo_pattern_t* pattern = detail::CreateBrushPattern(pen->GetBrush(), cr);
    if (!pattern)
        return Ok;
    // Width in world units; a pen of width 0, or a pen thinner than a pixel when drawing
    // without smoothing, draws one device pixel wide.
    const double* e = m_world.Elements();
    // The square root of the determinant is the mean scale of the transform: scaling by 2 and 8
    // gives 4.
    double scale = std::sqrt(std::fabs(e[0] * e[3] - e[1] * e[2]));
    double width = pen->StrokeWidth();
    // Under a scale of 2, an unsmoothed pen 0.25 wide would cover 0.5 device pixels, so it becomes
    // 1 / 2 world units, one pixel. With smoothing on, thin pens keep their width unless it is 0
    // or less. The scale test avoids a division by zero.
    if (scale > 0 && (width <= 0 || (m_smoothing == SmoothingModeNone && width * scale < 1)))
        width = 1 / scale;
    // Curves are flattened to a quarter of a device pixel where the caps need it.
    detail::StrokeWithPen(cr, *pen, path, width, scale > 0 ? 0.25 / scale : 0.25, pattern);
    cairo_pattern_destroy(pattern);
    return Ok;
}

// Shared end of the fill calls, built like StrokePath but always drawn under the real clip.
Status Graphics::FillShape(const Brush* brush, const GraphicsPath& path, const char* what)
{
    if (!brush)
        return Fail(InvalidParameter);
    if (m_recorder)
        Rec(std::string(what) + " " + BrushText(brush) + " " + PathText(path));
    DrawScope scope(m_backend.get(), m_clip.Data(), m_world, m_smoothing, m_pixelOffset,
                    m_compositing, true);
    cairo_t* cr = scope.cr();
    if (!cr)
        return Ok;
    cairo_pattern_t* pattern = detail::CreateBrushPattern(brush, cr);
    if (!pattern)
        return Ok;
    // The source holds its own reference to the pattern, so the one from CreateBrushPattern is
    // released below. The source is set while the world matrix is in force, which ties the pattern
    // to world units.
    cairo_set_source(cr, pattern);
    detail::AppendPath(cr, path);
    SetFillRule(cr, path);
    cairo_fill(cr);
    cairo_pattern_destroy(pattern);
    return Ok;
}

Status Graphics::DrawLine(const Pen* pen, REAL x1, REAL y1, REAL x2, REAL y2)
{
    GraphicsPath p;
    p.AddLine(x1, y1, x2, y2);
    return StrokePath(pen, p, "DrawLine");
}

Status Graphics::DrawLines(const Pen* pen, const PointF* points, int count)
{
    // Checked here because the result of AddLines is not looked at below.
    if (!points || count < 2)
        return Fail(InvalidParameter);
    GraphicsPath p;
    p.AddLines(points, count);
    return StrokePath(pen, p, "DrawLines");
}

Status Graphics::DrawArc(const Pen* pen, const RectF& rect, REAL startAngle, REAL sweepAngle)
{
    GraphicsPath p;
    // Arguments the path cannot use are reported before anything is recorded or drawn; a null pen
    // is found later, in StrokePath.
    if (Status s = p.AddArc(rect, startAngle, sweepAngle); s != Ok)
        return Fail(s);
    return StrokePath(pen, p, "DrawArc");
}

Status Graphics::DrawBezier(const Pen* pen, const PointF& p1, const PointF& p2, const PointF& p3,
                            const PointF& p4)
{
    GraphicsPath p;
    p.AddBezier(p1, p2, p3, p4);
    return StrokePath(pen, p, "DrawBezier");
}

Status Graphics::DrawCurve(const Pen* pen, const PointF* points, int count, REAL tension)
{
    GraphicsPath p;
    if (Status s = p.AddCurve(points, count, tension); s != Ok)
        return Fail(s);
    return StrokePath(pen, p, "DrawCurve");
}

Status Graphics::DrawEllipse(const Pen* pen, const RectF& rect)
{
    RectF r = rect;
    // An inset pen must stay inside the rectangle, while a stroke is centred on its path, so the
    // path moves in by half the width on each side. A pen of width 4 on 0,0,20,10 follows
    // 2,2,16,6, and its outer edge meets the original rectangle. DrawRectangle does the same.
    if (pen && pen->GetAlignment() == PenAlignmentInset)
        r = RectF(r.X + pen->GetWidth() / 2, r.Y + pen->GetWidth() / 2, r.Width - pen->GetWidth(),
                  r.Height - pen->GetWidth());
    GraphicsPath p;
    if (Status s = p.AddEllipse(r); s != Ok)
        return Fail(s);
    return StrokePath(pen, p, "DrawEllipse");
}

Status Graphics::DrawRectangle(const Pen* pen, const RectF& rect)
{
    RectF r = rect;
    if (pen && pen->GetAlignment() == PenAlignmentInset)
        r = RectF(r.X + pen->GetWidth() / 2, r.Y + pen->GetWidth() / 2, r.Width - pen->GetWidth(),
                  r.Height - pen->GetWidth());
    GraphicsPath p;
    p.AddRectangle(r);
    return StrokePath(pen, p, "DrawRectangle");
}

Status Graphics::DrawPolygon(const Pen* pen, const PointF* points, int count)
{
    GraphicsPath p;
    if (Status s = p.AddPolygon(points, count); s != Ok)
        return Fail(s);
    return StrokePath(pen, p, "DrawPolygon");
}

Status Graphics::DrawPie(const Pen* pen, const RectF& rect, REAL startAngle, REAL sweepAngle)
{
    GraphicsPath p;
    if (Status s = p.AddPie(rect, startAngle, sweepAngle); s != Ok)
        return Fail(s);
    return StrokePath(pen, p, "DrawPie");
}

Status Graphics::DrawPath(const Pen* pen, const GraphicsPath* path)
{
    if (!path)
        return Fail(InvalidParameter);
    return StrokePath(pen, *path, "DrawPath");
}

Status Graphics::FillRectangle(const Brush* brush, const RectF& rect)
{
    GraphicsPath p;
    p.AddRectangle(rect);
    return FillShape(brush, p, "FillRectangle");
}

Status Graphics::FillEllipse(const Brush* brush, const RectF& rect)
{
    GraphicsPath p;
    if (Status s = p.AddEllipse(rect); s != Ok)
        return Fail(s);
    return FillShape(brush, p, "FillEllipse");
}

Status Graphics::FillPolygon(const Brush* brush, const PointF* points, int count, FillMode mode)
{
    // The fill mode travels in the path, where FillShape reads it for Cairo's fill rule.
    GraphicsPath p(mode);
    if (Status s = p.AddPolygon(points, count); s != Ok)
        return Fail(s);
    return FillShape(brush, p, "FillPolygon");
}

Status Graphics::FillPie(const Brush* brush, const RectF& rect, REAL startAngle, REAL sweepAngle)
{
    GraphicsPath p;
    if (Status s = p.AddPie(rect, startAngle, sweepAngle); s != Ok)
        return Fail(s);
    return FillShape(brush, p, "FillPie");
}

Status Graphics::FillPath(const Brush* brush, const GraphicsPath* path)
{
    if (!path)
        return Fail(InvalidParameter);
    return FillShape(brush, *path, "FillPath");
}

Status Graphics::FillRegion(const Brush* brush, const Region* region)
{
    if (!brush || !region)
        return Fail(InvalidParameter);
    if (m_recorder)
        Rec("FillRegion " + BrushText(brush));
    // Fill the region as a clip of its own over its bounds.
    GraphicsState st = Save();
    // SetClip takes the region through the world transform, and FillRectangle does the same to its
    // bounds, so both work in world units. Intersecting keeps the caller's own clip in force.
    SetClip(region, CombineModeIntersect);
    RectF b;
    region->GetBounds(&b);
    IGraphicsRecorder* rec = m_recorder;
    // Silences the inner FillRectangle, so the recorder sees the single FillRegion line. The
    // pointer is put back before returning; an early exit added in between would leave recording
    // switched off.
    m_recorder = nullptr;
    FillRectangle(brush, b);
    m_recorder = rec;
    Restore(st);
    return Ok;
}

// ---- images -------------------------------------------------------------------------------

Status Graphics::DrawImageImpl(const Bitmap* image, const RectF& dest, const RectF& src,
                               const ImageAttributes* attributes)
{
    // Tested before recording, which reads the image size. The checks further down come after it,
    // so a call refused there has already left its line.
    if (!image)
        return Fail(InvalidParameter);
    if (m_recorder)
        Rec("DrawImage " + std::to_string(image->GetWidth()) + "x" +
            std::to_string(image->GetHeight()) + " " + RectText(dest) + " from " + RectText(src) +
            (attributes && attributes->GetColorMatrix() ? " matrix" : ""));
    // The source size is a divisor in the scaling below, so it must be positive.
    if (!image->HasPixels() || src.Width <= 0 || src.Height <= 0)
        return Fail(InvalidParameter);
    // No pixel-centre offset: an image covers whole pixels, and one drawn unscaled at a whole
    // position must map pixel to pixel rather than be blurred by half a pixel.
    DrawScope scope(m_backend.get(), m_clip.Data(), m_world, m_smoothing, m_pixelOffset,
                    m_compositing, false);
    cairo_t* cr = scope.cr();
    if (!cr)
        return Ok;
    cairo_surface_t* surface =
        detail::CreateBitmapSurface(image, attributes ? attributes->GetColorMatrix() : nullptr);
    // Added before the matrix changes, since Cairo transforms points as they are added; the
    // rectangle stays in destination units while the calls below affect the source.
    cairo_rectangle(cr, dest.X, dest.Y, dest.Width, dest.Height);
    // Maps source to destination; Cairo applies the last call to a point first. With source x from
    // 5 to 25 and destination x from 10 to 50 the scale is 2, so 5 goes to (5 - 5) * 2 + 10 = 10
    // and 25 goes to 50.
    cairo_translate(cr, dest.X, dest.Y);
    cairo_scale(cr, dest.Width / src.Width, dest.Height / src.Height);
    cairo_translate(cr, -src.X, -src.Y);
    cairo_set_source_surface(cr, surface, 0, 0);
    // A borrowed pointer to the source just set, not to be destroyed here.
    cairo_pattern_t* p = cairo_get_source(cr);
    // Repeats the border pixels outward, so bilinear sampling at the edge does not mix in
    // transparency and leave a faded rim.
    cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(p, m_interpolation == InterpolationModeNearestNeighbor
                                    ? CAIRO_FILTER_NEAREST
                                    : CAIRO_FILTER_BILINEAR);
    cairo_fill(cr);
    cairo_surface_destroy(surface);
    return Ok;
}

Status Graphics::DrawImage(const Bitmap* image, REAL x, REAL y)
{
    if (!image)
        return Fail(InvalidParameter);
    REAL w = REAL(image->GetWidth()), h = REAL(image->GetHeight());
    return DrawImageImpl(image, RectF(x, y, w, h), RectF(0, 0, w, h), nullptr);
}

Status Graphics::DrawImage(const Bitmap* image, const RectF& dest)
{
    if (!image)
        return Fail(InvalidParameter);
    return DrawImageImpl(image, dest,
                         RectF(0, 0, REAL(image->GetWidth()), REAL(image->GetHeight())), nullptr);
}

Status Graphics::DrawImage(const Bitmap* image, const RectF& dest, REAL srcX, REAL srcY, REAL srcW,
                           REAL srcH, Unit srcUnit, const ImageAttributes* attributes)
{
    // The source rectangle is used directly as bitmap pixels, so no other unit is accepted.
    if (srcUnit != UnitPixel)
        return Fail(NotImplemented);
    return DrawImageImpl(image, dest, RectF(srcX, srcY, srcW, srcH), attributes);
}

Status Graphics::DrawCachedBitmap(const CachedBitmap* cached, int x, int y)
{
    if (!cached || !cached->Source())
        return Fail(InvalidParameter);
    // The four scale and rotation elements are compared exactly. A translation by 5,5 passes and
    // still moves the bitmap, since DrawImage draws through m_world; a scale of 2 makes element 0
    // equal 2 and is refused.
    if (!m_world.IsIdentity() && !(m_world.Elements()[0] == 1 && m_world.Elements()[3] == 1 &&
                                   m_world.Elements()[1] == 0 && m_world.Elements()[2] == 0))
        return Fail(WrongState); // cached bitmaps draw only under a translation
    return DrawImage(cached->Source(), REAL(x), REAL(y));
}

// ---- start-up -----------------------------------------------------------------------------

Status GdiplusStartup(std::uintptr_t* token, const GdiplusStartupInput* input, void*)
{
    // Null arguments get the same status as a version other than 1, and the count is not raised
    // for either.
    if (!token || !input || input->GdiplusVersion != 1)
        return UnsupportedGdiplusVersion;
    *token = std::uintptr_t(++g_startups);
    return Ok;
}

// Ignores which token is passed and lowers the count, so each successful GdiplusStartup should be
// matched by one call.
void GdiplusShutdown(std::uintptr_t)
{
    --g_startups;
}
} // namespace Gdiplus

// The View class: the drawing surface handed to a script's draw method. Scripts give grid
// units; every coordinate, size, font size and corner diameter is multiplied by the view's grid
// step before it reaches the graphics, measurements are divided by it, and pens and brushes go
// through RubyDrawTool at that scale. A View kept after its draw returned has no graphics and
// draws nothing.
//
// Point lists become paths (curves, closed curves, Béziers, polygons, lines) that are outlined
// or filled in one call, which draws what the graphics' own point-list calls would.
#include "platform/gdiplus/Graphics.h"
#include "ruby/RubyConvert.h"
#include "ruby/RubyDrawing.h"
#include "ruby/RubyDrawingNative.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace Gdiplus;

// The grid step at which DrawBitmapAt draws a bitmap placed by a point at one unit per bitmap
// pixel; other steps enlarge or shrink it in proportion.
constexpr float kDefaultGridStep = 8.0f;

// Raises a Ruby TypeError when self is not a View. A Ruby raise jumps past C++ destructors, so the
// methods call this before they create objects that need cleaning up.
RubyViewInfo* ViewOf(VALUE self)
{
    return static_cast<RubyViewInfo*>(rb_check_typeddata(self, &kRubyViewType));
}

// Reads a number without applying the grid step, as angles, tensions and alpha need. A length read
// this way has to be multiplied by the caller, as DrawRoundRect does.
float Number(VALUE v)
{
    return RubyToFloat(v, 1.0f);
}

// Gives nil for an argument that was left out, so a missing optional argument and an explicit nil
// take the same path.
VALUE Arg(int argc, VALUE* argv, int i)
{
    return i < argc ? argv[i] : Qnil;
}

VALUE GridStep(VALUE self)
{
    return rb_float_new(ViewOf(self)->gridStep);
}
VALUE DefaultGridStep(VALUE self)
{
    // Called for its type check alone; the result does not depend on the view.
    ViewOf(self);
    return rb_float_new(kDefaultGridStep);
}
VALUE Width(VALUE self)
{
    return rb_float_new(ViewOf(self)->width);
}
VALUE Height(VALUE self)
{
    return rb_float_new(ViewOf(self)->height);
}

// Fills the path with the tool's brush, or outlines it with its pen.
void PaintPath(Graphics* g, const RubyDrawTool& tool, const GraphicsPath& path)
{
    // The brush wins when a tool has both, and a tool with neither draws nothing.
    if (tool.brush)
        g->FillPath(tool.brush, &path);
    else if (tool.pen)
        g->DrawPath(tool.pen, &path);
}

// Builds a path from the rect (times s) and fills or outlines it.
template <class Build> VALUE DrawShape(VALUE self, VALUE toolValue, VALUE rect, Build build)
{
    // Shared frame of the path-based shapes: check the graphics and the rect, make the tool, let
    // build add figures to an empty path, paint, release. The early return comes before the tool
    // exists, so there is nothing to release on it.
    const RubyViewInfo* view = ViewOf(self);
    RectF r;
    if (!view->graphics || !RubyArrayToRect(&r, rect, view->gridStep))
        return Qnil;
    RubyDrawTool tool = RubyDrawToolFromValue(toolValue, view->gridStep);
    {
        GraphicsPath path;
        build(path, r);
        PaintPath(view->graphics, tool, path);
    }
    RubyDrawToolRelease(tool);
    return Qnil;
}

// Goes straight to the graphics' rectangle calls instead of through a path, with the same order of
// checks and the same brush-before-pen choice as DrawShape and PaintPath.
VALUE DrawRectangle(VALUE self, VALUE tool, VALUE rect)
{
    const RubyViewInfo* view = ViewOf(self);
    RectF r;
    if (!view->graphics || !RubyArrayToRect(&r, rect, view->gridStep))
        return Qnil;
    RubyDrawTool t = RubyDrawToolFromValue(tool, view->gridStep);
    if (t.brush)
        view->graphics->FillRectangle(t.brush, r);
    else if (t.pen)
        view->graphics->DrawRectangle(t.pen, r);
    RubyDrawToolRelease(t);
    return Qnil;
}

VALUE DrawEllipse(VALUE self, VALUE tool, VALUE rect)
{
    return DrawShape(self, tool, rect, [](GraphicsPath& p, const RectF& r) { p.AddEllipse(r); });
}

VALUE DrawPie(VALUE self, VALUE tool, VALUE rect, VALUE start, VALUE sweep)
{
    // Angles are degrees, clockwise from the x axis, and stay unscaled. They are converted before
    // DrawShape makes its tool, so the lambda captures plain floats.
    const float a = Number(start), b = Number(sweep);
    return DrawShape(self, tool, rect,
                     [a, b](GraphicsPath& p, const RectF& r) { p.AddPie(r, a, b); });
}

VALUE DrawArc(VALUE self, VALUE pen, VALUE rect, VALUE start, VALUE sweep)
{
    const RubyViewInfo* view = ViewOf(self);
    RectF r;
    if (!view->graphics || !RubyArrayToRect(&r, rect, view->gridStep))
        return Qnil;
    RubyDrawTool t = RubyDrawToolFromValue(pen, view->gridStep);
    // An arc encloses no area here, so a brush draws nothing, but the tool made from it is still
    // released.
    if (t.pen)
        view->graphics->DrawArc(t.pen, r, Number(start), Number(sweep));
    RubyDrawToolRelease(t);
    return Qnil;
}

VALUE DrawLine(VALUE self, VALUE pen, VALUE from, VALUE to)
{
    const RubyViewInfo* view = ViewOf(self);
    PointF a, b;
    // Both ends must convert; one bad point drops the line before a tool is made.
    if (!view->graphics || !RubyArrayToPoint(&a, from, view->gridStep) ||
        !RubyArrayToPoint(&b, to, view->gridStep))
        return Qnil;
    RubyDrawTool t = RubyDrawToolFromValue(pen, view->gridStep);
    if (t.pen)
        view->graphics->DrawLine(t.pen, a, b);
    RubyDrawToolRelease(t);
    return Qnil;
}

// Corner arcs clamped to the width; the straight edges stay inset by half the given diameter.
VALUE DrawRoundRect(VALUE self, VALUE tool, VALUE rect, VALUE diameter)
{
    // The diameter is scaled here because DrawShape scales just the rect. A diameter of 2 at grid
    // step 8 gives d = 16.
    const float d = Number(diameter) * ViewOf(self)->gridStep;
    return DrawShape(self, tool, rect,
                     [d](GraphicsPath& p, const RectF& r)
                     {
                         const float x = r.X, y = r.Y, w = r.Width, h = r.Height;
                         // c is the size of the corner arcs' boxes and half the inset of the
                         // straight edges. With d = 16 and w = 80, c is 16 and half is 8, so the
                         // top edge runs from x + 8 to x + 72, where the next arc begins.
                         const float c = std::min(d, w), half = d / 2;
                         p.SetFillMode(FillModeAlternate);
                         // The pieces run clockwise from the left end of the top-left corner. The
                         // path joins each new piece to the end of the last one with a straight
                         // line, so changing this order or an arc's start angle would add lines
                         // across the shape.
                         p.AddArc(x, y, c, c, 180, 90);
                         p.AddLine(x + half, y, x + w - half, y);
                         p.AddArc(x + w - c, y, c, c, 270, 90);
                         p.AddLine(x + w, y + half, x + w, y + h - half);
                         p.AddArc(x + w - c, y + h - c, c, c, 0, 90);
                         p.AddLine(x + w - half, y + h, x + half, y + h);
                         p.AddArc(x, y + h - c, c, c, 90, 90);
                         p.AddLine(x, y + h - half, x, y + half);
                         // Joins the end to the start, so a pen draws a proper corner there
                         // instead of two line caps.
                         p.CloseFigure();
                     });
}

VALUE DrawPathMethod(VALUE self, VALUE first, VALUE second)
{
    const RubyViewInfo* view = ViewOf(self);
    // The path and the tool may come in either order: whichever argument is a path is drawn, the
    // first being tried first, and the other one becomes the tool.
    const bool pathFirst = RubyPathArg(first) != nullptr;
    const GraphicsPath* path = RubyPathArg(pathFirst ? first : second);
    if (!view->graphics || !path)
        return Qnil;
    RubyDrawTool tool = RubyDrawToolFromValue(pathFirst ? second : first, view->gridStep);
    {
        // Transform changes a path in place, so the scaling is done on a copy. Without it the
        // script's own path would grow by the grid step with every draw.
        std::unique_ptr<GraphicsPath> copy(path->Clone());
        const Matrix m(view->gridStep, 0, 0, view->gridStep, 0, 0);
        copy->Transform(&m);
        PaintPath(view->graphics, tool, *copy);
    }
    RubyDrawToolRelease(tool);
    return Qnil;
}

// Used as a template argument, so that each Ruby method name gets its own DrawPoints function with
// the plain argc, argv, self signature Ruby calls.
enum class PointListKind
{
    Curve,
    ClosedCurve,
    Beziers,
    Polygon,
    Lines
};

// The point lists: the figure the argument count asks for, outlined with a pen or filled
// with a brush (Béziers and lines only outline).
template <PointListKind Kind> VALUE DrawPoints(int argc, VALUE* argv, VALUE self)
{
    const RubyViewInfo* view = ViewOf(self);
    // These methods are registered with a free argument count, so Ruby does not check it. Too few
    // arguments or a second one that is not an array draw nothing rather than raise.
    if (!view->graphics || argc < 2 || !RB_TYPE_P(argv[1], T_ARRAY))
        return Qnil;
    const float s = view->gridStep;
    // The third argument has two meanings. With three or four arguments it is the tension; with
    // five, a pen curve reads it as the offset, followed by the segment count and the tension. For
    // drawCurve(pen, points, 1, 2, 0.3) that gives offset 1, segments 2 and tension3 0.3.
    const float tension = argc >= 3 ? Number(argv[2]) : 0.5f;
    const int offset = argc >= 5 ? RubyToInt(argv[2]) : 0;
    const int segments = argc >= 5 ? RubyToInt(argv[3]) : 0;
    const float tension3 = argc >= 5 ? Number(argv[4]) : 0.5f;
    // The fourth argument counts as a fill mode here and matters to brushes alone; keyword value 1
    // is FillModeWinding.
    const bool winding = argc >= 4 && RubyKeywordValue(RubyKeywords::CurveFillMode, argv[3]) == 1;
    RubyDrawTool tool = RubyDrawToolFromValue(argv[0], s);
    {
        std::vector<PointF> pts;
        // Entries that do not convert to a point are skipped and the others keep their order, so n
        // can be smaller than the array's length.
        for (long i = 0; i < RARRAY_LEN(argv[1]); ++i)
            if (PointF p; RubyArrayToPoint(&p, rb_ary_entry(argv[1], i), s))
                pts.push_back(p);
        const int n = int(pts.size());
        GraphicsPath path(FillModeAlternate);
        // An empty list ends without painting, whichever kind was asked for.
        bool draw = n > 0;
        if (tool.brush)
        {
            // A fill needs a closed outline, so a brush turns an open curve into the closed curve
            // through the same points.
            if (Kind == PointListKind::Curve || Kind == PointListKind::ClosedCurve)
            {
                path.SetFillMode(winding ? FillModeWinding : FillModeAlternate);
                path.AddClosedCurve(pts.data(), n, argc >= 3 ? tension : 0.5f);
            }
            else if (Kind == PointListKind::Polygon)
                path.AddPolygon(pts.data(), n);
            else
                draw = false;
        }
        else if (tool.pen)
        {
            if (Kind == PointListKind::Curve)
            {
                // With four arguments the last is a fill mode, which has no meaning for an
                // outline, so a pen draws nothing for that form.
                if (argc == 4)
                    draw = false;
                else if (argc >= 5)
                    path.AddCurve(pts.data(), n, offset, segments, tension3);
                else
                    path.AddCurve(pts.data(), n, tension);
            }
            else if (Kind == PointListKind::ClosedCurve)
                path.AddClosedCurve(pts.data(), n, tension);
            else if (Kind == PointListKind::Beziers)
                path.AddBeziers(pts.data(), n);
            else if (Kind == PointListKind::Polygon)
                path.AddPolygon(pts.data(), n);
            else
                path.AddLines(pts.data(), n);
        }
        // The second test covers an add call that left the path without points.
        if (draw && path.GetPointCount() > 0)
            PaintPath(view->graphics, tool, path);
    }
    RubyDrawToolRelease(tool);
    return Qnil;
}

// drawBitmap and drawBitmapSection: at = the index of the destination argument.
VALUE DrawBitmapAt(int argc, VALUE* argv, VALUE self, bool section)
{
    const RubyViewInfo* view = ViewOf(self);
    // A missing or wrong first argument yields a null bitmap and ends the call, so drawing with no
    // arguments at all is harmless.
    const Bitmap* bitmap = RubyBitmapArg(Arg(argc, argv, 0));
    if (!view->graphics || !bitmap)
        return Qnil;
    const float s = view->gridStep;
    // A section has its source rect at index 1, which moves the destination to 2. Alpha, angle and
    // rotation centre follow the destination in both forms, at at + 1, at + 2 and at + 3.
    const int at = section ? 2 : 1;
    const float pw = float(bitmap->GetWidth()), ph = float(bitmap->GetHeight());
    RectF dest;
    PointF origin;
    // The destination may be a rect, which stretches the image, or a point, which keeps the
    // bitmap's proportions.
    if (!RubyArrayToRect(&dest, Arg(argc, argv, at), s))
    {
        if (!RubyArrayToPoint(&origin, Arg(argc, argv, at), s))
            return Qnil;
        // At grid step 8 the size equals the bitmap's pixels; at step 16 a 100 by 50 bitmap covers
        // 200 by 100.
        dest = RectF(origin.X, origin.Y, pw * s / kDefaultGridStep, ph * s / kDefaultGridStep);
    }
    // The source is measured in bitmap pixels, not grid units, hence the scale of 1 below. Without
    // a section it covers the whole bitmap.
    RectF src(0, 0, pw, ph);
    if (section)
        RubyArrayToRect(&src, Arg(argc, argv, 1), 1.0f);
    const VALUE alphaArg = Arg(argc, argv, at + 1), angleArg = Arg(argc, argv, at + 2);
    // Alpha runs from 0 to 255, and nil means opaque.
    const float alpha = NIL_P(alphaArg) ? 255.0f : Number(alphaArg);
    const float angle = NIL_P(angleArg) ? 0.0f : Number(angleArg);
    // Rotation turns about the middle of the destination unless a centre point is given, in grid
    // units.
    PointF centre(dest.X + dest.Width / 2, dest.Y + dest.Height / 2);
    RubyArrayToPoint(&centre, Arg(argc, argv, at + 3), s);
    Graphics* g = view->graphics;
    Matrix saved;
    if (angle != 0)
    {
        // The turn is appended after the current transform, so it works on already transformed
        // coordinates and the centre has to be mapped into them first. Moving the centre to the
        // origin, rotating and moving back leaves the centre in place. The old transform is kept
        // for restoring.
        g->GetTransform(&saved);
        saved.TransformPoints(&centre, 1);
        g->TranslateTransform(-centre.X, -centre.Y, MatrixOrderAppend);
        g->RotateTransform(angle, MatrixOrderAppend);
        g->TranslateTransform(centre.X, centre.Y, MatrixOrderAppend);
    }
    // Values that would round to 255 count as opaque and take the direct calls, which need no
    // colour matrix.
    if (alpha > 254.5f)
    {
        if (section)
            g->DrawImage(bitmap, dest, src.X, src.Y, src.Width, src.Height, UnitPixel);
        else
            g->DrawImage(bitmap, dest);
    }
    else
    {
        ImageAttributes attributes;
        // An identity matrix leaves red, green and blue alone, and entry [3][3] multiplies the
        // alpha channel: an alpha of 51 gives 0.2, one fifth of the bitmap's own opacity.
        ColorMatrix m = {};
        for (int i = 0; i < 5; ++i)
            m.m[i][i] = 1.0f;
        m.m[3][3] = alpha / 255.0f;
        attributes.SetColorMatrix(&m, ColorMatrixFlagsDefault, ColorAdjustTypeBitmap);
        g->DrawImage(bitmap, dest, src.X, src.Y, src.Width, src.Height, UnitPixel, &attributes);
    }
    // Undoes the rotation, so later drawing in the same draw call is not turned as well.
    if (angle != 0)
        g->SetTransform(&saved);
    return Qnil;
}

VALUE DrawBitmap(int argc, VALUE* argv, VALUE self)
{
    return DrawBitmapAt(argc, argv, self, false);
}
VALUE DrawBitmapSection(int argc, VALUE* argv, VALUE self)
{
    return DrawBitmapAt(argc, argv, self, true);
}

// The Font argument's family, style and unit at its size times s.
Font* ScaledFont(const Font* font, float s)
{
    std::string family;
    font->Family().GetFamilyName(&family);
    return new Font(family.c_str(), font->GetSize() * s, font->GetStyle(), font->GetUnit());
}

VALUE DrawString(VALUE self, VALUE text, VALUE fontArg, VALUE formatArg, VALUE where,
                 VALUE brushArg)
{
    const RubyViewInfo* view = ViewOf(self);
    // Converts text to a string through its to_str or raises a TypeError. It runs before the
    // scaled font is allocated, so a raise leaks nothing.
    StringValue(text);
    RubyCheckDataObject(brushArg);
    const Font* font = RubyFontArg(fontArg);
    const Brush* brush = RubyBrushArg(brushArg);
    if (!view->graphics || !font || !brush)
        return Qnil;
    const float s = view->gridStep;
    // The format may be null. The rect form passes that on, while the point form replaces it with
    // a plain StringFormat.
    const StringFormat* format = RubyStringFormatArg(formatArg);
    RectF r;
    PointF p;
    // A rect is tried first and gives the text a box to be laid out in; otherwise a point gives
    // its origin.
    const bool inRect = RubyArrayToRect(&r, where, s);
    if (!inRect && !RubyArrayToPoint(&p, where, s))
        return Qnil;
    // The bytes belong to the Ruby string, and the length goes with them in bytes, so text with
    // multi-byte characters or embedded zeros is passed whole.
    const char* bytes = RSTRING_PTR(text);
    const int length = int(RSTRING_LEN(text));
    std::unique_ptr<Font> scaled(ScaledFont(font, s));
    if (inRect)
        view->graphics->DrawString(bytes, length, scaled.get(), r, format, brush);
    else
    {
        const StringFormat fallback(0, 0);
        view->graphics->DrawString(bytes, length, scaled.get(), p, format ? format : &fallback,
                                   brush);
    }
    return Qnil;
}

VALUE MeasureString(VALUE self, VALUE text, VALUE fontArg, VALUE formatArg, VALUE where)
{
    const RubyViewInfo* view = ViewOf(self);
    const Font* font = RubyFontArg(fontArg);
    const StringFormat* format = RubyStringFormatArg(formatArg);
    const float s = view->gridStep;
    RectF layout;
    PointF p;
    const bool inRect = RubyArrayToRect(&layout, where, s);
    // Unlike DrawString, this needs a format: without one the result is nil.
    if (!view->graphics || !font || !format || (!inRect && !RubyArrayToPoint(&p, where, s)))
        return Qnil;
    // GDI+ takes a zero width and height as no limit, so text measured at a point is not wrapped
    // or cut.
    if (!inRect)
        layout = RectF(p.X, p.Y, 0, 0);
    RectF bounds;
    // Filled for a rect alone. For a point the call gets null pointers, and the hash reports 0 for
    // both.
    int chars = 0, lines = 0;
    {
        // The block destroys the string and the font before the hash is built, because a Ruby
        // raise below would skip their destructors.
        const CString bytes = RubyToCString(text);
        std::unique_ptr<Font> scaled(ScaledFont(font, s));
        view->graphics->MeasureString(bytes.GetString(), bytes.GetLength(), scaled.get(), layout,
                                      format, &bounds, inRect ? &chars : nullptr,
                                      inRect ? &lines : nullptr);
    }
    const VALUE hash = rb_hash_new();
    // Back to grid units: a measured width of 120 at grid step 8 is reported as 15. The same width
    // and height appear again as the last two numbers of bounds.
    rb_hash_aset(hash, CStringToRuby("width"), rb_float_new(bounds.Width / s));
    rb_hash_aset(hash, CStringToRuby("height"), rb_float_new(bounds.Height / s));
    const float b[4] = {bounds.X / s, bounds.Y / s, bounds.Width / s, bounds.Height / s};
    rb_hash_aset(hash, CStringToRuby("bounds"), RubyFloatArray(b, 4));
    rb_hash_aset(hash, CStringToRuby("chars"), INT2NUM(chars));
    rb_hash_aset(hash, CStringToRuby("lines"), INT2NUM(lines));
    return hash;
}

// The region is tried in turn as nil, a path, a list of points and a rect; the first that fits
// sets the clip and ends the search. A region that is none of these leaves the clip as it was.
VALUE CombineClip(VALUE self, VALUE region, VALUE modeArg)
{
    const RubyViewInfo* view = ViewOf(self);
    Graphics* g = view->graphics;
    if (!g)
        return Qnil;
    const float s = view->gridStep;
    const auto mode = CombineMode(RubyKeywordValue(RubyKeywords::ClipMode, modeArg));
    // Replacing the clip with nil means no clip. Other modes do not treat nil this way.
    if (mode == CombineModeReplace && NIL_P(region))
    {
        g->ResetClip();
        return Qnil;
    }
    if (const GraphicsPath* path = RubyPathArg(region))
    {
        // Scaled as a copy, for the same reason as in DrawPathMethod: the script's path must stay
        // in grid units.
        std::unique_ptr<GraphicsPath> copy(path->Clone());
        const Matrix m(s, 0, 0, s, 0, 0);
        copy->Transform(&m);
        g->SetClip(copy.get(), mode);
        return Qnil;
    }
    PointF* points = nullptr;
    if (const int n = RubyArrayToPoints(&points, region, s); n > 0)
    {
        {
            GraphicsPath polygon(FillModeAlternate);
            // The figure need not be closed, since a clip uses its interior and GDI+ closes open
            // figures for that.
            polygon.AddLines(points, n);
            g->SetClip(&polygon, mode);
        }
        // The conversion hands over an array that this method must free.
        delete[] points;
        return Qnil;
    }
    if (RectF r; RubyArrayToRect(&r, region, s))
        g->SetClip(r, mode);
    return Qnil;
}

VALUE SetClip(VALUE self, VALUE region)
{
    // 0 is CombineModeReplace, so a nil region given to setClip clears the clip.
    return CombineClip(self, region, INT2FIX(0));
}

VALUE ResetClip(VALUE self)
{
    if (Graphics* g = ViewOf(self)->graphics)
        g->ResetClip();
    return Qnil;
}

VALUE GetClip(VALUE self)
{
    const RubyViewInfo* view = ViewOf(self);
    if (!view->graphics)
        return Qnil;
    // The whole view, already in grid units and so not divided below. It is the answer when the
    // clip is empty or its bounds cannot be read.
    float v[4] = {view->x, view->y, view->width, view->height};
    RectF r;
    // Clip bounds come in graphics units and are divided by the step: 40, 16, 80, 160 at step 8
    // becomes 5, 2, 10, 20.
    if (!view->graphics->IsClipEmpty() && view->graphics->GetClipBounds(&r) == Ok)
    {
        const float s = view->gridStep;
        v[0] = r.X / s;
        v[1] = r.Y / s;
        v[2] = r.Width / s;
        v[3] = r.Height / s;
    }
    return RubyFloatArray(v, 4);
}

VALUE SetSmoothingMode(VALUE self, VALUE modeArg)
{
    Graphics* g = ViewOf(self)->graphics;
    if (!g)
        return Qnil;
    const int mode = RubyKeywordValue(RubyKeywords::Smoothing, modeArg);
    // Read before the change, because the method returns whether antialiasing was on: 1 or 0, not
    // the former mode itself.
    const bool wasAntialias = g->GetSmoothingMode() == SmoothingModeAntiAlias;
    g->SetSmoothingMode(SmoothingMode(mode));
    // Text follows the shapes' smoothing. This overwrites a hint set earlier, so a script that
    // wants its own text hint must set it after the smoothing mode.
    g->SetTextRenderingHint(mode == SmoothingModeAntiAlias ? TextRenderingHintAntiAlias
                                                           : TextRenderingHintSystemDefault);
    return INT2FIX(wasAntialias ? 1 : 0);
}

VALUE SetTextRenderingHint(VALUE self, VALUE hintArg)
{
    Graphics* g = ViewOf(self)->graphics;
    if (!g)
        return Qnil;
    // The former hint is returned as a number, so it has to be read before the new one is set.
    const int previous = g->GetTextRenderingHint();
    g->SetTextRenderingHint(TextRenderingHint(RubyKeywordValue(RubyKeywords::TextHint, hintArg)));
    return INT2FIX(previous);
}

VALUE SetInterpolationMode(VALUE self, VALUE modeArg)
{
    if (Graphics* g = ViewOf(self)->graphics)
        g->SetInterpolationMode(
            InterpolationMode(RubyKeywordValue(RubyKeywords::Interpolation, modeArg)));
    return Qnil;
}

VALUE GetInterpolationMode(VALUE self)
{
    // Indexed by GDI+'s InterpolationMode numbers, 0 for default up to 7 for high-quality bicubic,
    // so the order must not change.
    static const char* const kWords[] = {"default", "low",     "high",       "bilinear",
                                         "bicubic", "nearest", "hqbilinear", "hqbicubic"};
    Graphics* g = ViewOf(self)->graphics;
    if (!g)
        return Qnil;
    const int mode = g->GetInterpolationMode();
    // A mode outside the table, such as GDI+'s invalid mode of -1, gives nil.
    return mode >= 0 && mode < 8 ? CStringToRuby(kWords[mode]) : Qnil;
}
} // namespace

// The address of this object identifies a View: ViewOf and EndRubyView both test against it.
// RubyDeleteNative is given as the function for its RubyViewInfo.
const rb_data_type_t kRubyViewType = RubyDataType("View", &RubyDeleteNative<RubyViewInfo>);

// The Ruby object holds its own copy of info, but the graphics pointer in it is borrowed. The
// caller must pass the view to EndRubyView before that graphics goes away, since a script may have
// kept the object.
RubyValue NewRubyView(const RubyViewInfo& info)
{
    return RubyWrapMade(RubyDrawingClass("View"), &kRubyViewType,
                        [&] { return new RubyViewInfo(info); });
}

void EndRubyView(RubyValue view)
{
    // Tests the type without raising, so a value that is not a View is ignored. Clearing the
    // pointer is what turns later drawing calls into no-ops; the grid step and size stay readable.
    if (rb_typeddata_is_kind_of(view, &kRubyViewType))
        if (auto* info = static_cast<RubyViewInfo*>(RTYPEDDATA_DATA(view)))
            info->graphics = nullptr;
}

void DefineRubyViewClass()
{
    const VALUE cls = RubyDefineDrawingClass("View");
    // Without an allocator or new, scripts cannot make a View that lacks its RubyViewInfo; views
    // come from NewRubyView.
    rb_undef_alloc_func(cls);
    rb_undef_method(CLASS_OF(cls), "new");
    // The last number is the argument count without self and must match the function's parameters,
    // as Ruby checks calls against it. With -1 the function receives argc, argv and self and
    // handles missing arguments itself.
    rb_define_method(cls, "gridStep", &GridStep, 0);
    rb_define_method(cls, "defaultGridStep", &DefaultGridStep, 0);
    rb_define_method(cls, "width", &Width, 0);
    rb_define_method(cls, "height", &Height, 0);
    rb_define_method(cls, "drawRectangle", &DrawRectangle, 2);
    rb_define_method(cls, "drawEllipse", &DrawEllipse, 2);
    rb_define_method(cls, "drawPie", &DrawPie, 4);
    rb_define_method(cls, "drawArc", &DrawArc, 4);
    rb_define_method(cls, "drawLine", &DrawLine, 3);
    rb_define_method(cls, "drawRoundRect", &DrawRoundRect, 3);
    rb_define_method(cls, "drawPath", &DrawPathMethod, 2);
    rb_define_method(cls, "drawCurve", &DrawPoints<PointListKind::Curve>, -1);
    rb_define_method(cls, "drawClosedCurve", &DrawPoints<PointListKind::ClosedCurve>, -1);
    rb_define_method(cls, "drawBeziers", &DrawPoints<PointListKind::Beziers>, -1);
    rb_define_method(cls, "drawPolygon", &DrawPoints<PointListKind::Polygon>, -1);
    rb_define_method(cls, "drawLines", &DrawPoints<PointListKind::Lines>, -1);
    rb_define_method(cls, "drawBitmap", &DrawBitmap, -1);
    rb_define_method(cls, "drawBitmapSection", &DrawBitmapSection, -1);
    rb_define_method(cls, "drawString", &DrawString, 5);
    rb_define_method(cls, "measureString", &MeasureString, 4);
    rb_define_method(cls, "setClip", &SetClip, 1);
    rb_define_method(cls, "combineClip", &CombineClip, 2);
    rb_define_method(cls, "resetClip", &ResetClip, 0);
    rb_define_method(cls, "getClip", &GetClip, 0);
    rb_define_method(cls, "setSmoothingMode", &SetSmoothingMode, 1);
    rb_define_method(cls, "setTextRenderingHint", &SetTextRenderingHint, 1);
    rb_define_method(cls, "setInterpolationMode", &SetInterpolationMode, 1);
    rb_define_method(cls, "getInterpolationMode", &GetInterpolationMode, 0);
}

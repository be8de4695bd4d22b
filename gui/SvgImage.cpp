// The SVG picture model built with SVG++ over rapidxml_ns (see SvgImage.h). The only file that
// includes the SVG++ and Boost.MPL headers.
#include "gui/SvgImage.h"

#include <rapidxml_ns/rapidxml_ns.hpp>
#include <svgpp/policy/xml/rapidxml_ns.hpp>
#include <svgpp/svgpp.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <string>

namespace
{
using namespace svgpp;
using Matrix = std::array<double, 6>; // a b c d e f: x' = a x + c y + e, y' = b x + d y + f

// The order matters: with m a shift by 10 and n a scaling by 2, x = 3 goes to 16; with the two
// swapped it goes to 26.
Matrix Multiply(const Matrix& m, const Matrix& n) // m then n applied first: m * n
{
    return {m[0] * n[0] + m[2] * n[1],        m[1] * n[0] + m[3] * n[1],
            m[0] * n[2] + m[2] * n[3],        m[1] * n[2] + m[3] * n[3],
            m[0] * n[4] + m[2] * n[5] + m[4], m[1] * n[4] + m[3] * n[5] + m[5]};
}

// Puts red in the low byte and alpha in the high one: 0xFF8000 at opacity 0.5 gives alpha 128 and
// the value 0x800080FF. Opacity is clamped first, so a value outside 0 to 1 cannot overflow the
// alpha byte.
uint32_t Abgr(int rgb, double opacity)
{
    const uint32_t r = (rgb >> 16) & 255, g = (rgb >> 8) & 255, b = rgb & 255;
    const double o = std::clamp(opacity, 0.0, 1.0);
    const uint32_t a = static_cast<uint32_t>(o * 255.0 + 0.5);
    return (a << 24) | (b << 16) | (g << 8) | r;
}

// A paint as the document gives it, resolved when the shape ends.
struct PaintSpec
{
    int type = 0; // 0 none, 1 colour, 2 current colour, 3 a gradient reference
    int rgb = 0;
    // The id without its '#', as the keys of the gradient map are; used with type 3 only.
    std::string gradient;
};

// The state of one open element. A child starts from a copy of its parent's, so whatever it does
// not set is inherited, and transform holds the whole chain from the root. The defaults are SVG's
// initial values: black fill, no stroke, stroke width 1.
struct Style
{
    Matrix transform{1, 0, 0, 1, 0, 0};
    PaintSpec fill{1, 0, {}};
    PaintSpec stroke{};
    double fillOpacity = 1;
    double strokeOpacity = 1;
    double strokeWidth = 1;
    int colour = 0;
    bool visible = true;
    bool displayed = true;
};

// The first stop of each gradient, by id (after following references).
struct GradientStop
{
    // Passed on unchanged as the type of the resolved paint: 2 for a linear gradient, 3 for a
    // radial one.
    int type = 2;
    int rgb = 0;
    double opacity = 1;
};

// Receives the calls of the SVG++ traversal and turns them into m_image. m_styles has one entry
// for each open element, path calls gather subpaths in m_path, and leaving the element resolves
// its paints and adds one shape. The gradient map is held by reference and must outlive the
// builder.
class Builder
{
  public:
    explicit Builder(const std::map<std::string, GradientStop>& gradients) : m_gradients(gradients)
    {
        // A base entry with the defaults, so back() is valid for the first element, which copies
        // it.
        m_styles.push_back(Style{});
    }

    // ---- structure ----
    void on_enter_element(tag::element::any) { m_styles.push_back(m_styles.back()); }
    void on_exit_element()
    {
        // The shape has to be finished before the pop, because EndShape reads this element's
        // style. Waiting until the exit also means that the paints are resolved after the
        // element's attributes have been read.
        if (!m_path.empty())
            EndShape();
        m_styles.pop_back();
    }

    // ---- viewport of the outermost element ----
    void set_viewport(double, double, double width, double height)
    {
        // Nested svg elements have viewports of their own; only the first call sets the picture's
        // size.
        if (m_viewports++ == 0)
        {
            m_image.width = static_cast<float>(width);
            m_image.height = static_cast<float>(height);
        }
    }
    void set_viewbox_size(double, double) {}
    void get_reference_viewport_size(double& width, double& height)
    {
        // A reference of 100 makes a percentage read as the same number of units: 50% gives 50.
        width = 100;
        height = 100;
    }
    void disable_rendering() { m_styles.back().displayed = false; }

    // ---- transforms ----
    void transform_matrix(const boost::array<double, 6>& m)
    {
        Matrix& t = m_styles.back().transform;
        // The new matrix goes on the right, so it acts on a point before the transforms of the
        // enclosing elements do.
        t = Multiply(t, Matrix{m[0], m[1], m[2], m[3], m[4], m[5]});
    }

    // ---- paths, every coordinate absolute, lines and curves only ----
    void path_move_to(double x, double y, tag::coordinate::absolute)
    {
        // A subpath's points are its start and then three more for each curve, as x, y pairs: one
        // segment makes 4 points, 8 floats. They are stored transformed, while m_cx, m_cy and the
        // subpath start m_sx, m_sy stay in the element's own units, in which the next segment is
        // given.
        m_path.emplace_back();
        m_path.back().points = {Px(x, y), Py(x, y)};
        m_cx = x;
        m_cy = y;
        m_sx = x;
        m_sy = y;
    }
    void path_line_to(double x, double y, tag::coordinate::absolute)
    {
        // A straight line becomes a cubic with its control points at one and two thirds: from (0,
        // 0) to (9, 3) they are (3, 1) and (6, 2).
        const double dx = x - m_cx, dy = y - m_cy;
        Cubic(m_cx + dx / 3, m_cy + dy / 3, x - dx / 3, y - dy / 3, x, y);
    }
    void path_cubic_bezier_to(double x1, double y1, double x2, double y2, double x, double y,
                              tag::coordinate::absolute)
    {
        Cubic(x1, y1, x2, y2, x, y);
    }
    // Arcs are split here rather than by SVG++, whose splitter turns degenerate radii into
    // non-numbers and unbounded segment counts: at most one segment per quarter turn, and a
    // line for zero radii or an arc that cannot be placed (the rules of the SVG appendix).
    void path_elliptical_arc_to(double rx, double ry, double rotation, bool large, bool sweep,
                                double x, double y, tag::coordinate::absolute)
    {
        const double x1 = m_cx, y1 = m_cy;
        rx = std::fabs(rx);
        ry = std::fabs(ry);
        const double dx = x1 - x, dy = y1 - y;
        // An end point that is not finite adds nothing and leaves the current point where it was.
        if (!std::isfinite(x) || !std::isfinite(y))
            return;
        // One test of the sum catches a NaN or an infinity in any of the three. The lower bounds
        // on the radii keep the divisions by rx and ry below away from zero.
        if (!std::isfinite(rx + ry + rotation) || std::hypot(dx, dy) < 1e-6 || rx < 1e-6 ||
            ry < 1e-6)
        {
            path_line_to(x, y, tag::coordinate::absolute());
            return;
        }
        const double pi = 3.14159265358979323846;
        const double sinr = std::sin(rotation * pi / 180), cosr = std::cos(rotation * pi / 180);
        // Half the vector between the end points, turned into the ellipse's own axes; the centre
        // and the angles are worked out in that frame.
        const double x1p = cosr * dx / 2 + sinr * dy / 2, y1p = -sinr * dx / 2 + cosr * dy / 2;
        // Above 1 the radii are too short to span the two points, and scaling both by the square
        // root makes them just reach. Radii of 5 for points 20 apart give lambda 4 and so radii of
        // 10.
        const double lambda = x1p * x1p / (rx * rx) + y1p * y1p / (ry * ry);
        if (lambda > 1)
        {
            rx *= std::sqrt(lambda);
            ry *= std::sqrt(lambda);
        }
        double sa = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
        const double sb = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
        // After that scaling sa is zero in theory, but rounding can leave it slightly negative,
        // and the square root would then be NaN.
        sa = std::max(sa, 0.0);
        double k = sb > 0 ? std::sqrt(sa / sb) : 0;
        // In general two ellipses of this size pass through both points; the sign of k picks the
        // centre that fits the two flags.
        if (large == sweep)
            k = -k;
        const double cxp = k * rx * y1p / ry, cyp = -k * ry * x1p / rx;
        const double cx = (x1 + x) / 2 + cosr * cxp - sinr * cyp;
        const double cy = (y1 + y) / 2 + sinr * cxp + cosr * cyp;
        const double ux = (x1p - cxp) / rx, uy = (y1p - cyp) / ry;
        const double vx = (-x1p - cxp) / rx, vy = (-y1p - cyp) / ry;
        const double a1 = std::atan2(uy, ux);
        // The signed angle from the start to the end of the arc, between -pi and pi. Where its
        // sign disagrees with the sweep flag, a full turn is added or taken off: 90 degrees
        // without sweep becomes -270.
        double da = std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
        if (!sweep && da > 0)
            da -= 2 * pi;
        else if (sweep && da < 0)
            da += 2 * pi;
        // Finite but extreme radii can overflow in the products above, so the results are tested
        // again before the angle is converted to an int.
        if (!std::isfinite(cx + cy + a1 + da))
        {
            path_line_to(x, y, tag::coordinate::absolute());
            return;
        }
        // 100 degrees gives 2.1 and so 2 segments, 200 degrees gives 3.2 and so 3: no segment
        // spans more than a quarter turn, where a cubic still follows an ellipse closely.
        const int divisions = std::clamp(static_cast<int>(std::fabs(da) / (pi / 2) + 1.0), 1, 5);
        const double half = da / divisions / 2;
        // The length of the control handles relative to the radius, about 0.5523 for a quarter
        // turn. Its sign follows the direction of travel, so the handles point along the arc.
        double kappa = std::fabs(4.0 / 3.0 * (1 - std::cos(half)) / std::sin(half));
        if (da < 0)
            kappa = -kappa;
        double px = x1, py = y1, tx = 0, ty = 0;
        // Pass 0 only works out the start point and its tangent; each later pass adds the curve
        // from the remembered point to the new one. The last curve ends on the given x and y
        // instead of the computed point, so rounding leaves no gap before the next segment.
        for (int i = 0; i <= divisions; ++i)
        {
            const double a = a1 + da * i / divisions;
            const double ex = std::cos(a), ey = std::sin(a);
            const double qx = cx + cosr * ex * rx - sinr * ey * ry;
            const double qy = cy + sinr * ex * rx + cosr * ey * ry;
            const double nx = cosr * -ey * rx * kappa - sinr * ex * ry * kappa;
            const double ny = sinr * -ey * rx * kappa + cosr * ex * ry * kappa;
            if (i > 0)
                Cubic(px + tx, py + ty, i == divisions ? x - nx : qx - nx,
                      i == divisions ? y - ny : qy - ny, i == divisions ? x : qx,
                      i == divisions ? y : qy);
            px = qx;
            py = qy;
            tx = nx;
            ty = ny;
        }
    }
    void path_close_subpath()
    {
        if (m_path.empty())
            return;
        // The closing line is added only when the current point is away from the start, so a
        // figure already drawn back to its start gets no curve of zero length.
        if (m_cx != m_sx || m_cy != m_sy)
            path_line_to(m_sx, m_sy, tag::coordinate::absolute());
        m_path.back().closed = true;
    }
    // Nothing is finished here: on_exit_element ends the shape.
    void path_exit() {}

    // ---- paint and visibility ----
    void set(tag::attribute::fill, tag::value::none) { m_styles.back().fill = {0, 0, {}}; }
    void set(tag::attribute::fill, tag::value::currentColor) { m_styles.back().fill = {2, 0, {}}; }
    void set(tag::attribute::fill, int rgb) { m_styles.back().fill = {1, rgb, {}}; }
    void set(tag::attribute::stroke, tag::value::none) { m_styles.back().stroke = {0, 0, {}}; }
    void set(tag::attribute::stroke, tag::value::currentColor)
    {
        m_styles.back().stroke = {2, 0, {}};
    }
    void set(tag::attribute::stroke, int rgb) { m_styles.back().stroke = {1, rgb, {}}; }
    // The ICC colour is ignored and the plain rgb given with it is used.
    void set(tag::attribute::fill, int rgb, tag::skip_icc_color)
    {
        set(tag::attribute::fill(), rgb);
    }
    void set(tag::attribute::stroke, int rgb, tag::skip_icc_color)
    {
        set(tag::attribute::stroke(), rgb);
    }
    // A reference with or without its fallback: a gradient of this document paints in the
    // colour of its first stop; anything else paints nothing.
    template <class Range, class... Fallback>
    void set(tag::attribute::fill, tag::iri_fragment, const Range& id, const Fallback&...)
    {
        // Only the id is stored; Resolve looks it up when the element ends.
        m_styles.back().fill = Reference(id);
    }
    template <class Range, class... Fallback>
    void set(tag::attribute::stroke, tag::iri_fragment, const Range& id, const Fallback&...)
    {
        m_styles.back().stroke = Reference(id);
    }
    template <class Range, class... Fallback>
    void set(tag::attribute::fill, const Range&, const Fallback&...)
    {
        m_styles.back().fill = {0, 0, {}};
    }
    template <class Range, class... Fallback>
    void set(tag::attribute::stroke, const Range&, const Fallback&...)
    {
        m_styles.back().stroke = {0, 0, {}};
    }
    void set(tag::attribute::color, int rgb) { m_styles.back().colour = rgb; }
    void set(tag::attribute::fill_opacity, double v) { m_styles.back().fillOpacity = v; }
    void set(tag::attribute::stroke_opacity, double v) { m_styles.back().strokeOpacity = v; }
    void set(tag::attribute::stroke_width, double v) { m_styles.back().strokeWidth = v; }
    template <class Value> void set(tag::attribute::opacity, Value) {} // not drawn
    void set(tag::attribute::display, tag::value::none) { m_styles.back().displayed = false; }
    template <class Value> void set(tag::attribute::display, Value)
    {
        m_styles.back().displayed = true;
    }
    void set(tag::attribute::visibility, tag::value::visible) { m_styles.back().visible = true; }
    // Takes in every value but visible. A child can turn itself visible again, since the flag
    // belongs to its own Style.
    template <class Value> void set(tag::attribute::visibility, Value)
    {
        m_styles.back().visible = false;
    }

    SvgImage m_image;

  private:
    template <class Range> PaintSpec Reference(const Range& id)
    {
        return {3, 0, std::string(boost::begin(id), boost::end(id))};
    }
    float Px(double x, double y) const
    {
        const Matrix& t = m_styles.back().transform;
        return static_cast<float>(t[0] * x + t[2] * y + t[4]);
    }
    float Py(double x, double y) const
    {
        const Matrix& t = m_styles.back().transform;
        return static_cast<float>(t[1] * x + t[3] * y + t[5]);
    }
    void Cubic(double x1, double y1, double x2, double y2, double x, double y)
    {
        // A segment with no move before it starts a subpath at the current point, so back() below
        // is valid.
        if (m_path.empty())
            path_move_to(m_cx, m_cy, tag::coordinate::absolute());
        std::vector<float>& p = m_path.back().points;
        p.insert(p.end(), {Px(x1, y1), Py(x1, y1), Px(x2, y2), Py(x2, y2), Px(x, y), Py(x, y)});
        m_cx = x;
        m_cy = y;
    }
    // The current colour is read from the element's final style, so it does not matter whether
    // color was set before or after the paint. A gradient's stop opacity multiplies the element's:
    // 0.5 and 0.5 give 0.25, alpha 64. An id that is not in the map gives an empty paint.
    SvgPaint Resolve(const PaintSpec& spec, double opacity) const
    {
        const Style& s = m_styles.back();
        switch (spec.type)
        {
        case 1:
            return {1, Abgr(spec.rgb, opacity)};
        case 2:
            return {1, Abgr(s.colour, opacity)};
        case 3:
        {
            auto it = m_gradients.find(spec.gradient);
            if (it == m_gradients.end())
                return {};
            return {it->second.type, Abgr(it->second.rgb, opacity * it->second.opacity)};
        }
        default:
            return {};
        }
    }
    void EndShape()
    {
        const Style& s = m_styles.back();
        SvgShape shape;
        // A hidden shape is still added to the picture, marked as not visible.
        shape.visible = s.visible && s.displayed;
        shape.fill = Resolve(s.fill, s.fillOpacity);
        shape.stroke = Resolve(s.stroke, s.strokeOpacity);
        const Matrix& t = s.transform;
        // A stroke has a single width, so the stretches in x and y are averaged: a scaling by 2
        // and 4 turns a width of 1 into 3, while a pure rotation leaves it at 1.
        const double scale =
            (std::sqrt(t[0] * t[0] + t[2] * t[2]) + std::sqrt(t[1] * t[1] + t[3] * t[3])) / 2;
        shape.strokeWidth = static_cast<float>(s.strokeWidth * scale);
        // One curve takes four points, its start and three more, so a lone move is dropped; a
        // shape left with no subpath is not stored.
        for (SvgPath& p : m_path)
            if (p.PointCount() >= 4)
                shape.paths.push_back(std::move(p));
        // Empties the list of moved-from subpaths, so an enclosing element finds nothing to end
        // when it exits in turn.
        m_path.clear();
        if (!shape.paths.empty())
            m_image.shapes.push_back(std::move(shape));
    }

    const std::map<std::string, GradientStop>& m_gradients;
    std::vector<Style> m_styles;
    std::vector<SvgPath> m_path;
    double m_cx = 0, m_cy = 0, m_sx = 0, m_sy = 0;
    int m_viewports = 0;
};

// Absolute coordinates, lines and cubic curves only, except arcs (split by the builder).
struct ArcsOfOurOwn : policy::path::minimal
{
    // False makes the library hand arcs on to path_elliptical_arc_to.
    static const bool arc_as_cubic_bezier = false;
};

// Bad values and unknown names are skipped, as a browser does, instead of ending the parse.
template <class Context> struct TolerantErrors
{
    typedef Context context_type;
    template <class... A> static bool unknown_element(Context const&, A const&...) { return true; }
    template <class... A> static bool unknown_attribute(Context const&, A const&...)
    {
        return true;
    }
    template <class... A> static bool unexpected_attribute(Context const&, A const&...)
    {
        return true;
    }
    template <class... A> static bool required_attribute_not_found(Context const&, A const&...)
    {
        return false;
    }
    template <class... A> static bool parse_failed(Context const&, A const&...) { return true; }
    template <class... A> static bool unexpected_element(Context const&, A const&...)
    {
        return true;
    }
    template <class... A> static bool negative_value(Context const&, A const&...) { return false; }
    typedef boost::exception intercepted_exception_type;
    template <class XMLElement>
    static bool add_element_info(intercepted_exception_type&, XMLElement const&)
    {
        // Passes on the exception being handled as it is, with no element details added; the
        // handlers in ParseSvgImage turn it into a null result.
        throw;
    }
};

// Elements outside this set, text, image and use among them, add nothing to the picture.
typedef boost::mpl::set<tag::element::svg, tag::element::g, tag::element::circle,
                        tag::element::ellipse, tag::element::line, tag::element::path,
                        tag::element::polygon, tag::element::polyline, tag::element::rect>::type
    ProcessedElements;

// The fold inserts the geometry and viewport attributes one by one into the set of style
// attributes, because the traversal takes a single set. A further property needs an entry here as
// well as a set overload in Builder.
typedef boost::mpl::fold<
    boost::mpl::protect<
        boost::mpl::joint_view<traits::shapes_attributes_by_element, traits::viewport_attributes>>,
    boost::mpl::set<tag::attribute::transform, tag::attribute::fill, tag::attribute::stroke,
                    tag::attribute::stroke_width, tag::attribute::fill_opacity,
                    tag::attribute::stroke_opacity, tag::attribute::opacity, tag::attribute::color,
                    tag::attribute::display, tag::attribute::visibility>::type,
    boost::mpl::insert<boost::mpl::_1, boost::mpl::_2>>::type ProcessedAttributes;

// ---- gradients: the first stop of each, found in the XML before the shapes are read ----

using Node = rapidxml_ns::xml_node<>;

// A missing attribute and an empty one both give an empty string, so callers cannot tell them
// apart.
std::string AttributeText(const Node* n, const char* name)
{
    const rapidxml_ns::xml_attribute<>* a = n->first_attribute(name);
    return a ? std::string(a->value(), a->value_size()) : std::string();
}

// A property from the element's attribute or its style text.
std::string Property(const Node* n, const char* name)
{
    // The style text is searched first and wins over the attribute of the same name, as in CSS.
    const std::string style = AttributeText(n, "style");
    const std::string key = std::string(name) + ":";
    for (size_t at = style.find(key); at != std::string::npos; at = style.find(key, at + 1))
    {
        // The name must begin a declaration, at the start of the text or after ';' or a space.
        // Otherwise a search for "color:" would stop inside "stop-color:".
        if (at > 0 && style[at - 1] != ';' && style[at - 1] != ' ')
            continue;
        size_t end = style.find(';', at);
        std::string v =
            style.substr(at + key.size(), end == std::string::npos ? end : end - at - key.size());
        // A value of blanks only is emptied here; the next line then erases from npos + 1, which
        // wraps to 0 and is valid on an empty string.
        v.erase(0, v.find_first_not_of(" \t"));
        v.erase(v.find_last_not_of(" \t") + 1);
        return v;
    }
    return AttributeText(n, name);
}

// On failure *rgb keeps its old value. FirstStops relies on this: it ignores the result, and an
// unreadable colour stays black.
bool ParseColourText(const std::string& text, int* rgb)
{
    static const std::map<std::string, int> names = {
        {"black", 0x000000}, {"white", 0xFFFFFF},   {"red", 0xFF0000},     {"lime", 0x00FF00},
        {"green", 0x008000}, {"blue", 0x0000FF},    {"yellow", 0xFFFF00},  {"cyan", 0x00FFFF},
        {"aqua", 0x00FFFF},  {"magenta", 0xFF00FF}, {"fuchsia", 0xFF00FF}, {"gray", 0x808080},
        {"grey", 0x808080},  {"silver", 0xC0C0C0},  {"maroon", 0x800000},  {"olive", 0x808000},
        {"navy", 0x000080},  {"purple", 0x800080},  {"teal", 0x008080},    {"orange", 0xFFA500}};
    if (text.size() == 7 && text[0] == '#')
        return std::sscanf(text.c_str() + 1, "%6x", reinterpret_cast<unsigned*>(rgb)) == 1;
    if (text.size() == 4 && text[0] == '#')
    {
        // Each digit is doubled: "#f80" has the digits 15, 8 and 0 and gives 0xFF8800.
        unsigned v = 0;
        if (std::sscanf(text.c_str() + 1, "%3x", &v) != 1)
            return false;
        *rgb = static_cast<int>(((v >> 8 & 15) * 0x110000) | ((v >> 4 & 15) * 0x1100) |
                                ((v & 15) * 0x11));
        return true;
    }
    int r, g, b;
    // Components out of range are clamped, so rgb(300,0,0) is 0xFF0000. Percentages do not match
    // the pattern and fall through to the name lookup, which fails for them.
    if (std::sscanf(text.c_str(), "rgb(%d,%d,%d)", &r, &g, &b) == 3)
    {
        *rgb = (std::clamp(r, 0, 255) << 16) | (std::clamp(g, 0, 255) << 8) | std::clamp(b, 0, 255);
        return true;
    }
    auto it = names.find(text);
    if (it == names.end())
        return false;
    *rgb = it->second;
    return true;
}

// Walks the whole tree, so a gradient is found at any depth, inside defs or not. emplace keeps the
// first of several gradients with the same id.
void CollectGradients(const Node* n, std::map<std::string, const Node*>& byId)
{
    for (const Node* c = n->first_node(); c; c = c->next_sibling())
    {
        if (c->type() != rapidxml_ns::node_element)
            continue;
        // The local name leaves out a namespace prefix, so svg:linearGradient is recognised too.
        const std::string name(c->local_name(), c->local_name_size());
        if (name == "linearGradient" || name == "radialGradient")
            byId.emplace(AttributeText(c, "id"), c);
        CollectGradients(c, byId);
    }
}

std::map<std::string, GradientStop> FirstStops(const Node* root)
{
    std::map<std::string, const Node*> byId;
    // All ids are gathered before any stop is looked up, so a gradient can refer to one that
    // stands later in the document.
    CollectGradients(root, byId);
    std::map<std::string, GradientStop> stops;
    for (const auto& [id, node] : byId)
    {
        GradientStop stop;
        // The type is the gradient's own, even when its stop comes from a gradient of the other
        // kind.
        stop.type =
            std::string(node->local_name(), node->local_name_size()) == "radialGradient" ? 3 : 2;
        // A gradient without stops takes them from the one it references (a few levels).
        const Node* g = node;
        const Node* first = nullptr;
        // Each round looks for a stop in g and then moves on to the gradient g refers to. The
        // limit of 8 also ends the search when gradients refer to each other in a circle.
        for (int depth = 0; g && depth < 8 && !first; ++depth)
        {
            for (const Node* c = g->first_node(); c && !first; c = c->next_sibling())
                if (c->type() == rapidxml_ns::node_element &&
                    std::string(c->local_name(), c->local_name_size()) == "stop")
                    first = c;
            std::string href = AttributeText(g, "xlink:href");
            if (href.empty())
                href = AttributeText(g, "href");
            // Only references of the form "#id" are followed; any other, or an unknown id, ends
            // the search.
            auto it = href.size() > 1 && href[0] == '#' ? byId.find(href.substr(1)) : byId.end();
            g = it == byId.end() ? nullptr : it->second;
        }
        // A gradient for which no stop is found keeps the defaults, opaque black, and still counts
        // as a known reference.
        if (first)
        {
            ParseColourText(Property(first, "stop-color"), &stop.rgb);
            const std::string o = Property(first, "stop-opacity");
            if (!o.empty())
                stop.opacity = std::atof(o.c_str());
        }
        stops.emplace(id, stop);
    }
    return stops;
}
} // namespace

// Parses the text, completes the root element, collects the gradients and then lets SVG++ drive a
// Builder over the tree. The result is null when the XML does not parse, when there is no svg root
// or when an exception ends the traversal.
std::unique_ptr<SvgImage> ParseSvgImage(const char* bytes, size_t length)
{
    // rapidxml parses in place and needs the terminator: a private copy, cut at the first zero.
    std::vector<char> text(bytes, bytes + length);
    text.push_back('\0');
    try
    {
        // The parse writes terminators into text, so a second parse needs this untouched copy.
        const std::vector<char> original = text;
        rapidxml_ns::xml_document<> doc;
        // No entity is translated (not even the five of XML) and no DTD is read.
        doc.parse<rapidxml_ns::parse_no_entity_translation>(text.data());
        const Node* root = doc.first_node("svg");
        if (!root)
            return nullptr;
        if (root->namespace_uri_size() == 0)
        {
            // A document that does not declare the SVG namespace is read as if it did.
            static const char kDeclaration[] = " xmlns='http://www.w3.org/2000/svg'";
            // The node's name points into text, which gives its offset; 3 more is just past "svg".
            // In a text starting "<svg width" the name is at 1 and the declaration goes in at 4.
            const size_t at = static_cast<size_t>(root->name() - text.data()) + 3;
            text.assign(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(at));
            // sizeof counts the literal's closing zero, which must not land in the middle of the
            // text.
            text.insert(text.end(), kDeclaration, kDeclaration + sizeof kDeclaration - 1);
            text.insert(text.end(), original.begin() + static_cast<std::ptrdiff_t>(at),
                        original.end());
            // The nodes of the first parse point into text that has just been overwritten, so they
            // are dropped, and root must not be used until it is looked up again.
            doc.clear();
            doc.parse<rapidxml_ns::parse_no_entity_translation>(text.data());
            root = doc.first_node("svg");
            if (!root)
                return nullptr;
        }
        // A missing (or relative) width or height is the viewBox's, so the viewBox maps at
        // scale 1; without a viewBox either, it becomes the extent of the shapes below.
        double box[4] = {0, 0, 0, 0};
        std::string viewBox = AttributeText(root, "viewBox");
        // The four numbers may be separated by commas, blanks or both; with blanks alone one
        // sscanf pattern reads every form.
        std::replace(viewBox.begin(), viewBox.end(), ',', ' ');
        const bool hasBox = std::sscanf(viewBox.c_str(), "%lf %lf %lf %lf", &box[0], &box[1],
                                        &box[2], &box[3]) == 4;
        bool sized[2] = {true, true};
        std::string sizes[2];
        const char* names[2] = {"width", "height"};
        Node* svg = const_cast<Node*>(root);
        for (int k = 0; k < 2; ++k)
        {
            rapidxml_ns::xml_attribute<>* a = svg->first_attribute(names[k]);
            const std::string v = a ? std::string(a->value(), a->value_size()) : std::string();
            if (!v.empty() && v.find('%') == std::string::npos)
                continue;
            // A relative value is removed first, or the root would carry two attributes of the
            // same name.
            if (a)
                svg->remove_attribute(a);
            sized[k] = false;
            // The node keeps only a pointer to these characters, so sizes has to live until the
            // traversal is over. With a viewBox of "0 0 200 100" a missing width becomes 200;
            // without a viewBox it is 0 until the extent replaces it.
            sizes[k] = std::to_string(hasBox ? box[2 + k] : 0.0);
            svg->append_attribute(doc.allocate_attribute(names[k], sizes[k].c_str()));
        }
        // Has to follow the second parse, which replaced the nodes, and to be declared before the
        // builder, which refers to it.
        const std::map<std::string, GradientStop> gradients = FirstStops(root);
        Builder builder(gradients);
        document_traversal<
            processed_elements<ProcessedElements>, processed_attributes<ProcessedAttributes>,
            viewport_policy<policy::viewport::as_transform>, path_policy<ArcsOfOurOwn>,
            error_policy<TolerantErrors<Builder>>>::load_document(root, builder);
        auto image = std::make_unique<SvgImage>(std::move(builder.m_image));
        // Only a size that was filled in without a viewBox is replaced; a width or height given in
        // the document stays.
        for (int k = 0; k < 2 && !hasBox; ++k)
            if (!sized[k])
            {
                float extent = 0;
                // Points alternate x and y, so starting at k in steps of 2 reads x for the width
                // and y for the height. Control points and hidden shapes count, stroke widths do
                // not, and coordinates below zero never lower the extent.
                for (const SvgShape& shape : image->shapes)
                    for (const SvgPath& path : shape.paths)
                        for (size_t i = static_cast<size_t>(k); i < path.points.size(); i += 2)
                            extent = std::max(extent, path.points[i]);
                (k == 0 ? image->width : image->height) = extent;
            }
        return image;
    }
    catch (const std::exception&)
    {
        return nullptr;
    }
    catch (const boost::exception&)
    {
        // A handler of its own is needed because boost::exception does not derive from
        // std::exception.
        return nullptr;
    }
}

// Region: an area built from rectangles and paths with the five ways of combining them
// (replace, intersect, union, xor, exclude, complement). The drawing backend can only
// intersect clips, so a region keeps its own description: a start (everything or nothing)
// followed by a list of combining steps, each with a path or a nested region. Points are
// tested against that description; the Graphics turns it into a coverage mask when the clip
// is more than an intersection of shapes.
//
// The steps are kept in a base space, with a matrix from the region's own coordinates to it.
// A Graphics keeps its clip in device space; the region that GetClip hands out keeps the same
// steps with the world transform of that moment as its matrix, so that setting it back under
// the same transform restores the clip exactly, without rounding.
#pragma once

#include "platform/gdiplus/GdiPlusTypes.h"
#include "platform/gdiplus/Matrix.h"

#include <memory>
#include <vector>

namespace Gdiplus
{
class GraphicsPath;
class Graphics;

enum CombineMode : int
{
    CombineModeReplace = 0,
    CombineModeIntersect = 1,
    CombineModeUnion = 2,
    CombineModeXor = 3,
    CombineModeExclude = 4,
    CombineModeComplement = 5,
};

// The description of an area in one coordinate space.
struct RegionData
{
    struct Step
    {
        CombineMode mode = CombineModeReplace;
        std::shared_ptr<const GraphicsPath> path; // either a path
        std::shared_ptr<const RegionData> region; // or a nested description
    };
    bool startsInfinite = true;
    std::vector<Step> steps;

    bool Contains(double x, double y) const;
    // A conservative bounding box; the infinite box for unbounded areas.
    RectF Bounds() const;
    bool IsInfinite() const { return startsInfinite && steps.empty(); }
    bool IsEmpty() const { return !startsInfinite && steps.empty(); }
    // The description with every path mapped by the matrix.
    std::shared_ptr<RegionData> Transformed(const Matrix& m) const;
    // When the area is one axis-aligned rectangle (or an intersection of such), that rectangle.
    bool AsRectangle(RectF* rect) const;
    void Combine(CombineMode mode, Step step);
};

class Region
{
  public:
    // The infinite region.
    Region();
    explicit Region(const RectF& rect);
    explicit Region(const GraphicsPath* path);
    Region(const Region&) = delete;
    Region& operator=(const Region&) = delete;

    Region* Clone() const;

    Status MakeInfinite();
    Status MakeEmpty();
    Status Combine(const RectF& rect, CombineMode mode);
    Status Combine(const GraphicsPath* path, CombineMode mode);
    Status Combine(const Region* region, CombineMode mode);
    Status Intersect(const RectF& rect) { return Combine(rect, CombineModeIntersect); }
    Status Union(const RectF& rect) { return Combine(rect, CombineModeUnion); }
    Status Xor(const RectF& rect) { return Combine(rect, CombineModeXor); }
    Status Exclude(const RectF& rect) { return Combine(rect, CombineModeExclude); }
    Status Complement(const RectF& rect) { return Combine(rect, CombineModeComplement); }
    Status Intersect(const Region* r) { return Combine(r, CombineModeIntersect); }
    Status Union(const Region* r) { return Combine(r, CombineModeUnion); }

    Status Transform(const Matrix* matrix);
    Status Translate(REAL dx, REAL dy);

    // In the region's own coordinates; the graphics argument is accepted for the interface's
    // sake and not needed.
    Status GetBounds(RectF* rect, const Graphics* graphics = nullptr) const;
    bool IsVisible(REAL x, REAL y, const Graphics* graphics = nullptr) const;
    bool IsVisible(const PointF& p, const Graphics* graphics = nullptr) const
    {
        return IsVisible(p.X, p.Y, graphics);
    }
    bool IsInfinite(const Graphics* graphics = nullptr) const;
    bool IsEmpty(const Graphics* graphics = nullptr) const;
    Status GetLastStatus() const { return m_lastStatus; }

    // For the Graphics: the description and the matrix from own coordinates to its space.
    const RegionData& Data() const { return *m_data; }
    const Matrix& ToBase() const { return m_toBase; }
    // The description mapped into a space whose matrix from world coordinates is target.
    std::shared_ptr<const RegionData> DataIn(const Matrix& target) const;
    void Assign(std::shared_ptr<const RegionData> data, const Matrix& toBase);

  private:
    Status Fail(Status s) const
    {
        if (s != Ok)
            m_lastStatus = s;
        return s;
    }
    RegionData& Mutable();

    std::shared_ptr<const RegionData> m_data;
    Matrix m_toBase;
    mutable Status m_lastStatus = Ok;
};
} // namespace Gdiplus

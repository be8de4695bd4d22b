// Affine matrices for the drawing interface (see Matrix.h). Kept in double precision so that
// a transform followed by its inverse comes back to the same floats.
#include "platform/gdiplus/Matrix.h"

#include <cmath>

namespace Gdiplus
{
namespace
{
// Builds, combines, inverts and applies affine transforms held as six doubles. Translate, Scale,
// Shear, Rotate and RotateAt each build a small matrix and pass it to Combine, which chooses the
// operand order, multiplies through Product and stores the result. Values are narrowed to REAL
// only when elements or PointF points go back to a caller. A refused call leaves the elements
// alone and notes InvalidParameter in m_lastStatus, which later successes do not clear.
constexpr double kPi = 3.14159265358979323846;
}

Matrix::Matrix(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy)
    : m_e{m11, m12, m21, m22, dx, dy}
{
}

Matrix::Matrix(const RectF& rect, const PointF* dst)
{
    if (!dst || !(rect.Width != 0) || !(rect.Height != 0))
    {
        // The elements keep their identity defaults here, so the object is usable and only the
        // status tells of the failure.
        m_lastStatus = InvalidParameter;
        return;
    }
    double m11 = (dst[1].X - dst[0].X) / double(rect.Width),
           m12 = (dst[1].Y - dst[0].Y) / double(rect.Width);
    double m21 = (dst[2].X - dst[0].X) / double(rect.Height),
           m22 = (dst[2].Y - dst[0].Y) / double(rect.Height);
    // The offsets are chosen so that the rectangle's top-left corner lands on dst[0]. A rectangle
    // at (10, 20) sized 100 x 50, sent to (0, 0), (200, 0), (0, 100), gives scales of 2 and
    // offsets of -20 and -40.
    double e[6] = {m11,
                   m12,
                   m21,
                   m22,
                   dst[0].X - m11 * rect.X - m21 * rect.Y,
                   dst[0].Y - m12 * rect.X - m22 * rect.Y};
    SetElementsD(e);
}

Status Matrix::GetElements(REAL* m) const
{
    // The caller's array must have room for six values, as no length is passed.
    if (!m)
        return Record(InvalidParameter);
    for (int i = 0; i < 6; ++i)
        m[i] = REAL(m_e[i]);
    return Ok;
}

Status Matrix::SetElements(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy)
{
    double e[6] = {m11, m12, m21, m22, dx, dy};
    SetElementsD(e);
    return Ok;
}

void Matrix::SetElementsD(const double* e)
{
    for (int i = 0; i < 6; ++i)
        m_e[i] = e[i];
}

Status Matrix::Reset()
{
    double e[6] = {1, 0, 0, 1, 0, 0};
    SetElementsD(e);
    return Ok;
}

Matrix Matrix::Product(const Matrix& a, const Matrix& b)
{
    const double* p = a.m_e;
    const double* q = b.m_e;
    Matrix r;
    // Row vectors make the left operand act first. Moving by 10 and then scaling by 2 gives dx =
    // 10 * 2 = 20; with the operands swapped, dx stays 10.
    r.m_e[0] = p[0] * q[0] + p[1] * q[2];
    r.m_e[1] = p[0] * q[1] + p[1] * q[3];
    r.m_e[2] = p[2] * q[0] + p[3] * q[2];
    r.m_e[3] = p[2] * q[1] + p[3] * q[3];
    r.m_e[4] = p[4] * q[0] + p[5] * q[2] + q[4];
    r.m_e[5] = p[4] * q[1] + p[5] * q[3] + q[5];
    return r;
}

Status Matrix::Combine(const Matrix& m, MatrixOrder order)
{
    // The result is built in a separate matrix, so m may be this very object, as when a matrix is
    // multiplied by itself.
    Matrix r = order == MatrixOrderAppend ? Product(*this, m) : Product(m, *this);
    SetElementsD(r.m_e);
    return Ok;
}

Status Matrix::Multiply(const Matrix* other, MatrixOrder order)
{
    if (!other)
        return Record(InvalidParameter);
    return Combine(*other, order);
}

Status Matrix::Translate(REAL dx, REAL dy, MatrixOrder order)
{
    return Combine(Matrix(1, 0, 0, 1, dx, dy), order);
}

Status Matrix::Scale(REAL sx, REAL sy, MatrixOrder order)
{
    return Combine(Matrix(sx, 0, 0, sy, 0, 0), order);
}

Status Matrix::Shear(REAL shx, REAL shy, MatrixOrder order)
{
    return Combine(Matrix(1, shy, shx, 1, 0, 0), order);
}

Status Matrix::Rotate(REAL angle, MatrixOrder order)
{
    double a = angle * kPi / 180.0;
    double c = std::cos(a), s = std::sin(a);
    // Exact values on the quarter turns, so that rotating back restores a transform exactly.
    if (std::fmod(double(angle), 90.0) == 0)
    {
        c = std::round(c);
        s = std::round(s);
    }
    Matrix r;
    double e[6] = {c, s, -s, c, 0, 0};
    r.SetElementsD(e);
    return Combine(r, order);
}

Status Matrix::RotateAt(REAL angle, const PointF& center, MatrixOrder order)
{
    // Moves the centre to the origin, turns, then moves it back; each step must append to keep
    // that sequence. With centre (10, 0) and 90 degrees, (11, 0) goes to (1, 0), (0, 1) and
    // finally (10, 1). The caller's order applies only to the finished matrix.
    Matrix r(1, 0, 0, 1, -center.X, -center.Y);
    r.Rotate(angle, MatrixOrderAppend);
    r.Translate(center.X, center.Y, MatrixOrderAppend);
    return Combine(r, order);
}

bool Matrix::IsInvertible() const
{
    // Must stay the same test as in Invert, so that a true result here means Invert succeeds.
    double det = m_e[0] * m_e[3] - m_e[1] * m_e[2];
    return std::isfinite(det) && det != 0;
}

Status Matrix::Invert()
{
    double det = m_e[0] * m_e[3] - m_e[1] * m_e[2];
    if (!std::isfinite(det) || det == 0)
        return Record(InvalidParameter);
    double e[6];
    e[0] = m_e[3] / det;
    e[1] = -m_e[1] / det;
    e[2] = -m_e[2] / det;
    e[3] = m_e[0] / det;
    // The new offset is the old one sent through the inverted linear part and negated, so e[0] to
    // e[3] must be ready first. A scale of 2 with dx = 10 inverts to a scale of 0.5 with dx = -5.
    e[4] = -(m_e[4] * e[0] + m_e[5] * e[2]);
    e[5] = -(m_e[4] * e[1] + m_e[5] * e[3]);
    SetElementsD(e);
    return Ok;
}

void Matrix::TransformPointD(double& x, double& y) const
{
    // Both results are worked out before either is stored, because ny still needs the old x.
    double nx = m_e[0] * x + m_e[2] * y + m_e[4];
    double ny = m_e[1] * x + m_e[3] * y + m_e[5];
    x = nx;
    y = ny;
}

Status Matrix::TransformPoints(PointF* pts, int count) const
{
    // A count of zero succeeds and changes nothing, but a null array is refused even then.
    if (!pts || count < 0)
        return Record(InvalidParameter);
    for (int i = 0; i < count; ++i)
    {
        double x = pts[i].X, y = pts[i].Y;
        TransformPointD(x, y);
        pts[i] = PointF(REAL(x), REAL(y));
    }
    return Ok;
}

Status Matrix::VectorTransformPoints(PointF* pts, int count) const
{
    if (!pts || count < 0)
        return Record(InvalidParameter);
    for (int i = 0; i < count; ++i)
    {
        double x = pts[i].X, y = pts[i].Y;
        pts[i] = PointF(REAL(m_e[0] * x + m_e[2] * y), REAL(m_e[1] * x + m_e[3] * y));
    }
    return Ok;
}

bool Matrix::IsIdentity() const
{
    // The comparison is exact, so a matrix that is off by a rounding error does not count as
    // identity.
    return m_e[0] == 1 && m_e[1] == 0 && m_e[2] == 0 && m_e[3] == 1 && m_e[4] == 0 && m_e[5] == 0;
}

bool Matrix::Equals(const Matrix* other) const
{
    if (!other)
        return false;
    for (int i = 0; i < 6; ++i)
        if (m_e[i] != other->m_e[i])
            return false;
    return true;
}
} // namespace Gdiplus

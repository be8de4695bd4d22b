// A 3 x 2 affine matrix in the drawing interface's row-vector convention: a point (x, y) maps
// to (m11 x + m21 y + dx, m12 x + m22 y + dy). Every operation takes an order: Prepend applies
// the new transform before the existing one (the default, as in the interface), Append after
// it. World transforms of a Graphics, path transforms and region transforms all use it.
#pragma once

#include "platform/gdiplus/GdiPlusTypes.h"

namespace Gdiplus
{
class Matrix
{
  public:
    Matrix() = default;
    Matrix(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy);
    // The matrix that maps the rectangle onto the parallelogram of three points (top-left,
    // top-right, bottom-left).
    Matrix(const RectF& rect, const PointF* dstPlg);

    Matrix* Clone() const { return new Matrix(*this); }

    Status GetElements(REAL* m) const;
    Status SetElements(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy);
    REAL OffsetX() const { return REAL(m_e[4]); }
    REAL OffsetY() const { return REAL(m_e[5]); }

    Status Reset();
    Status Multiply(const Matrix* other, MatrixOrder order = MatrixOrderPrepend);
    Status Translate(REAL dx, REAL dy, MatrixOrder order = MatrixOrderPrepend);
    Status Scale(REAL sx, REAL sy, MatrixOrder order = MatrixOrderPrepend);
    // Degrees, clockwise on a y-down screen.
    Status Rotate(REAL angle, MatrixOrder order = MatrixOrderPrepend);
    Status RotateAt(REAL angle, const PointF& center, MatrixOrder order = MatrixOrderPrepend);
    Status Shear(REAL shx, REAL shy, MatrixOrder order = MatrixOrderPrepend);
    // Fails with InvalidParameter (and stays unchanged) when the matrix is singular.
    Status Invert();

    Status TransformPoints(PointF* pts, int count = 1) const;
    // The linear part only (no translation).
    Status VectorTransformPoints(PointF* pts, int count = 1) const;

    bool IsIdentity() const;
    bool IsInvertible() const;
    bool Equals(const Matrix* other) const;
    Status GetLastStatus() const { return m_lastStatus; }

    // Double-precision access for the drawing code: m11, m12, m21, m22, dx, dy.
    const double* Elements() const { return m_e; }
    void SetElementsD(const double* e);
    void TransformPointD(double& x, double& y) const;
    // this = first, then second.
    static Matrix Product(const Matrix& first, const Matrix& second);

  private:
    Status Record(Status s) const
    {
        if (s != Ok)
            m_lastStatus = s;
        return s;
    }
    Status Combine(const Matrix& m, MatrixOrder order);

    double m_e[6] = {1, 0, 0, 1, 0, 0};
    mutable Status m_lastStatus = Ok;
};
} // namespace Gdiplus

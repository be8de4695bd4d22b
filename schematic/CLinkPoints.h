// The bend points of a link: x0, y0, x1, y1, ... as int16 grid units of the module, with a
// count of values (twice the number of points). Index arguments name points; an index whose
// values lie outside the list reads 0 and changes nothing.
//
// A link record stores its point count in one byte, so a link keeps at most 255 points
// (kMaxPoints); AddPoint refuses more, so a saved link always reads back whole.
#pragma once

#include <cstdint>
#include <vector>

class CLinkPoints
{
  public:
    static constexpr int kMaxPoints = 255;

    CLinkPoints() = default;
    void Clear();
    // False (and nothing stored) once the list holds kMaxPoints points.
    bool AddPoint(int16_t x, int16_t y);
    int GetPointCount() const { return static_cast<int>(m_values.size()) / 2; }
    int GetValueCount() const { return static_cast<int>(m_values.size()); }
    int16_t GetX(int i) const;
    int16_t GetY(int i) const;
    const std::vector<int16_t>& GetValues() const { return m_values; }
    // Inserts before point i; nothing when i names no point or the list is full.
    void InsertPoint(int i, int16_t x, int16_t y);
    void RemovePoint(int i);
    void SetPoint(int i, int16_t x, int16_t y);
    void Offset(int16_t dx, int16_t dy);

  private:
    bool HasPoint(int i) const
    {
        return i >= 0 && 2 * static_cast<int64_t>(i) < GetValueCount() - 1;
    }
    std::vector<int16_t> m_values;
};

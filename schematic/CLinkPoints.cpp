// Bend-point list operations.
#include "schematic/CLinkPoints.h"

#include "engine/GeometryGeneration.h"

#include <cstddef>

void CLinkPoints::Clear()
{
    m_values.clear();
    GeometryGeneration::Note();
}

bool CLinkPoints::AddPoint(int16_t x, int16_t y)
{
    // A refused point returns before Note, as in the other methods: only calls that get past their
    // checks reach it.
    if (GetPointCount() >= kMaxPoints)
        return false;
    m_values.push_back(x);
    m_values.push_back(y);
    GeometryGeneration::Note();
    return true;
}

int16_t CLinkPoints::GetX(int i) const
{
    return HasPoint(i) ? m_values[2 * static_cast<size_t>(i)] : 0;
}

int16_t CLinkPoints::GetY(int i) const
{
    return HasPoint(i) ? m_values[2 * static_cast<size_t>(i) + 1] : 0;
}

// Point i must already exist, so this cannot append; AddPoint does that.
void CLinkPoints::InsertPoint(int i, int16_t x, int16_t y)
{
    if (!HasPoint(i) || GetPointCount() >= kMaxPoints)
        return;
    auto at = m_values.begin() + 2 * static_cast<std::ptrdiff_t>(i);
    // y goes in first and x then lands before it, giving x, y. The iterator is taken from insert
    // because growing the vector may invalidate the old one.
    at = m_values.insert(at, y);
    m_values.insert(at, x);
    GeometryGeneration::Note();
}

void CLinkPoints::RemovePoint(int i)
{
    if (!HasPoint(i))
        return;
    auto at = m_values.begin() + 2 * static_cast<std::ptrdiff_t>(i);
    // Both values of the pair go together, since a lone one would swap x and y for the points
    // after it. Point 2 is values 4 and 5.
    m_values.erase(at, at + 2);
    GeometryGeneration::Note();
}

void CLinkPoints::SetPoint(int i, int16_t x, int16_t y)
{
    if (!HasPoint(i))
        return;
    m_values[2 * static_cast<size_t>(i)] = x;
    m_values[2 * static_cast<size_t>(i) + 1] = y;
    GeometryGeneration::Note();
}

void CLinkPoints::Offset(int16_t dx, int16_t dy)
{
    for (size_t v = 0; v + 1 < m_values.size(); v += 2)
    {
        m_values[v] = static_cast<int16_t>(m_values[v] + dx);
        m_values[v + 1] = static_cast<int16_t>(m_values[v + 1] + dy);
    }
    GeometryGeneration::Note();
}

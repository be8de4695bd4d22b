// Reading the recording of a drawing call: the pen width and the points of the path that
// the recorder writes after the pen or brush ("DrawLine Pen(FF000000 w=2 ...) M1,2 L3,4").
#pragma once

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace paneltest
{
struct RecordedPath
{
    std::string op;
    float penWidth = 0;
    std::vector<float> xs;
    std::vector<float> ys;

    float Left() const { return *std::min_element(xs.begin(), xs.end()); }
    float Top() const { return *std::min_element(ys.begin(), ys.end()); }
    float Right() const { return *std::max_element(xs.begin(), xs.end()); }
    float Bottom() const { return *std::max_element(ys.begin(), ys.end()); }
};

inline RecordedPath ParseRecordedPath(const std::string& line)
{
    RecordedPath p;
    p.op = line.substr(0, line.find(' '));
    if (size_t w = line.find(" w="); w != std::string::npos)
        p.penWidth = std::stof(line.substr(w + 3));
    const size_t close = line.find(") ");
    std::istringstream in(close == std::string::npos ? std::string() : line.substr(close + 2));
    std::string token;
    while (in >> token)
    {
        float x = 0, y = 0;
        if ((token[0] == 'M' || token[0] == 'L' || token[0] == 'C') &&
            std::sscanf(token.c_str() + 1, "%f,%f", &x, &y) == 2)
        {
            p.xs.push_back(x);
            p.ys.push_back(y);
        }
    }
    return p;
}
} // namespace paneltest

// The colour ranges a code colouring gives each line of a text: {first character, last
// character (inclusive), colour as 0x00BBGGRR}. A line is built by adding ranges and then
// closed with its length, which orders the ranges by their first character and gives every
// stretch from 0 to length - 1 that no range covers a range of colour 0.
#pragma once

#include <cstdint>
#include <vector>

struct ColourRange
{
    int32_t first = 0;
    int32_t last = 0;
    uint32_t colour = 0;
    friend bool operator==(const ColourRange&, const ColourRange&) = default;
};

struct ColourRangeLine
{
    std::vector<ColourRange> ranges;

    void Add(const ColourRange& range) { ranges.push_back(range); }
    void Close(int32_t length);
};

// The lines of one colouring, in text order.
using ColourRangeList = std::vector<ColourRangeLine>;

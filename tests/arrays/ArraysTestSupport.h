// What the array components' tests share: the value tests' engine, sources and sinks, the
// oracle scripts of tests/fixtures/arrays run by Debian's python3, and float32 arrays
// written as comma-separated bit patterns.
#pragma once

#include "tests/values/ValuesTestSupport.h"

#include <cmath>
#include <string>
#include <vector>

namespace arraystest
{
using namespace valuestest;

// An oracle script of tests/fixtures/arrays, run as the value tests run theirs.
inline std::vector<std::string> RunArraysOracle(const std::string& script)
{
    return RunOracle("../arrays/" + script);
}

inline std::vector<float> FloatsOfHex(const std::string& field)
{
    std::vector<float> v;
    if (field == "-")
        return v;
    for (const std::string& h : Split(field, ','))
        v.push_back(FloatOfHex(h));
    return v;
}

inline std::vector<double> DoublesOf(const std::string& field)
{
    std::vector<double> v;
    if (field == "-")
        return v;
    for (const std::string& d : Split(field, ','))
        v.push_back(std::stod(d));
    return v;
}

// A source of one float array on output 0, linked to input `inIndex` of c.
inline TestSource* FeedFloats(TestEngine& t, CInst* c, int inIndex, std::vector<float>* values)
{
    TestSource* s = Feed(t, c, inIndex, kFloatArray);
    s->floats = values;
    return s;
}
inline TestSource* FeedInts(TestEngine& t, CInst* c, int inIndex, std::vector<int32_t>* values)
{
    TestSource* s = Feed(t, c, inIndex, kIntArray);
    s->ints = values;
    return s;
}

inline void Trigger(CInst* c, int inIndex)
{
    c->L2R_TriggerId(c->NewStamp(), inIndex);
}

inline std::vector<float> FloatsAt(CInst* c, int outIndex = 0)
{
    const std::vector<float>* a = c->R2L_GetFloatArray(c->NewStamp(), outIndex);
    return a ? *a : std::vector<float>{};
}

inline bool SameFloats(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!SameFloat(a[i], b[i]))
            return false;
    return true;
}
} // namespace arraystest

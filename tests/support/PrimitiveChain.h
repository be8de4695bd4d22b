// A long chain of real stream primitives for the tests and benchmarks of the stream compile: a
// four-lane constant, then adders, multipliers, one-sample delays and subtracters in turn (and,
// when asked, a glide, whose code jumps, every glideEvery-th), each taking the one before it
// and (the two-input ones) the one before that, into a capture end point. Its per-sample code
// is one stretch of straight SSE code (without glides). A header only.
#pragma once

#include "engine/ComponentFactory.h"
#include "tests/support/ModelTestComponents.h"
#include "tests/support/StreamTestComponents.h"

namespace streamtest
{
// Places the chain of `primitives` in the engine's root module.
inline void BuildPrimitiveChain(modeltest::TestEngine& t, int primitives, int glideEvery = 0)
{
    constexpr int kAdd = 15, kMul = 20, kDelaySample = 30, kSub = 295, kGlide = 533;
    static constexpr int kCycle[] = {kAdd, kMul, kDelaySample, kSub};
    CInst* const constant = modeltest::Place(t.root, NewConstant(t.root));
    CInst* last = constant;
    CInst* beforeLast = constant;
    for (int i = 0; i < primitives; ++i)
    {
        const bool glide = glideEvery > 0 && i % glideEvery == glideEvery - 1;
        const int type = glide ? kGlide : kCycle[i % 4];
        CInst* p = modeltest::Place(t.root, CreateComponent(t.root, type, &t.engine, 0, 0));
        modeltest::Wire(t.root, last, 0, p, 0);
        if (type != kDelaySample && type != kGlide)
            modeltest::Wire(t.root, beforeLast, 0, p, 1);
        beforeLast = last;
        last = p;
    }
    auto* capture = modeltest::Place(t.root, new TestStreamCapture(t.root));
    modeltest::Wire(t.root, last, 0, capture, 0);
}
} // namespace streamtest

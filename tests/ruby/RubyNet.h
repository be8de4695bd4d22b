// A Ruby component between two test components on a headless engine: the source's output 0
// feeds Ruby input 0, Ruby output 0 feeds a test sink's input; the code has run once (what that
// first run sent is discarded).
#pragma once

#include "components/ruby/CInstRubyEdit.h"
#include "engine/TimedEventScheduler.h"
#include "tests/ruby/RubyTestSupport.h"
#include "tests/support/ModelTestComponents.h"

#include <gtest/gtest.h>

namespace RubyTest
{
template <class Source> struct RubyNet
{
    // make(engine, inType) builds the source (placed in the root module here).
    template <class Make> RubyNet(int inType, int outType, const char* code, Make make)
    {
        StartHost();
        ruby = modeltest::Place(t.root, new CInstRubyEdit(1110, &t.engine, t.root, 0, 0));
        ruby->SetInputType(0, inType);
        ruby->SetOutputType(0, outType);
        source = modeltest::Place(t.root, make(t, inType));
        sink = modeltest::Place(t.root, new modeltest::TestSink(t.root, outType));
        modeltest::Wire(t.root, source, 0, ruby, 0);
        modeltest::Wire(t.root, ruby, 0, sink, 0);
        ruby->SetCode(code);
        EXPECT_TRUE(ruby->PostRunCode(true, true));
        EXPECT_STREQ(ruby->GetErrorText().GetString(), "");
        t.engine.GetScheduler()->DiscardAll();
    }
    // Deliveries run under the engine lock: held here, the scheduler's clock path stays out.
    EngineLock lock;
    modeltest::TestEngine t;
    CInstRubyEdit* ruby = nullptr;
    Source* source = nullptr;
    modeltest::TestSink* sink = nullptr;
};

// The net whose source is a plain test source of the input's type.
struct SourceNet : RubyNet<modeltest::TestSource>
{
    SourceNet(int inType, int outType, const char* code)
        : RubyNet(inType, outType, code,
                  [](modeltest::TestEngine& t, int type)
                  { return new modeltest::TestSource(t.root, type); })
    {
    }
};
} // namespace RubyTest

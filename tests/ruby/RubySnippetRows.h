// Rows of Ruby snippets for the drawing-class tests: each row evaluates a snippet on the
// interpreter thread and compares the text of its value (or what a probe reads from the value
// natively) with the expected text; $globals hand test-made objects to the snippets.
#pragma once

#include "ruby/RubyConvert.h"
#include "tests/ruby/RubyTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace RubyTest
{
// On the interpreter thread: the text of the snippet's value, or "<error Class: message>".
inline std::string EvalText(const std::string& snippet, RubyValue* value = nullptr)
{
    int state = 0;
    const RubyValue v = EvalRubySource(snippet.c_str(), &state);
    if (value)
        *value = state == 0 ? v : kRubyNil;
    if (state != 0)
        return "<error " + std::string(TakeRubyErrorText(nullptr).GetString()) + ">";
    return RubyToCString(v).GetString();
}

// On the interpreter thread: $name = value.
inline void SetGlobal(const char* name, RubyValue value)
{
    int state = 0;
    const std::string code = std::string("lambda { |v| $") + name + " = v }";
    RubyMethodCallRecord record;
    record.receiver = EvalRubySource(code.c_str(), &state);
    record.method = RubyIntern("call");
    record.argCount = 1;
    record.args[0] = value;
    ProtectedMethodCall(&record, &state);
    EXPECT_EQ(state, 0);
}

struct SnippetRow
{
    std::string snippet;
    std::string result;
    // When set, answers the text compared, from the snippet's value.
    std::function<std::string(RubyValue)> probe = nullptr;
};

inline void RunSnippetRows(const std::vector<SnippetRow>& rows)
{
    for (const SnippetRow& row : rows)
    {
        std::string got;
        ASSERT_TRUE(OnRuby(
            [&]
            {
                RubyValue v = kRubyNil;
                got = EvalText(row.snippet, &v);
                if (row.probe && got.rfind("<error", 0) != 0)
                    got = row.probe(v);
            }));
        EXPECT_EQ(got, row.result) << row.snippet;
    }
}

// The text of the snippet's value, evaluated on the interpreter thread.
inline std::string EvalOnRuby(const std::string& snippet)
{
    std::string got;
    EXPECT_TRUE(OnRuby([&] { got = EvalText(snippet); }));
    return got;
}
} // namespace RubyTest

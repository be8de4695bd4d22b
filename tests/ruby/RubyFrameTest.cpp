// The Frame class: sizes and Arrays in, samples read and written by index, resizes that keep
// the front (a size below zero gives an empty frame), one sine period, copies, and the _dump
// text with its _load.
#include "ruby/RubyConvert.h"
#include "tests/ruby/RubySnippetRows.h"
#include "tests/ruby/RubyTestSupport.h"

#include <gtest/gtest.h>

#include <string>

TEST(RubyFrame, EdgeCases)
{
    RubyTest::StartHost();
    struct Row
    {
        const char* snippet;
        const char* result;
    };
    const Row rows[] = {
        {"Frame.new.size", "0"},
        {"Frame.new(3).to_array.inspect", "[0.0, 0.0, 0.0]"},
        {"Frame.new(-2).size", "0"},
        {"Frame.new(2.5).size", "0"},
        {"Frame.new(nil).size", "0"},
        {"Frame.new([1, 2.5, 'x', nil]).to_array.inspect", "[1.0, 2.5, 0.0, 0.0]"},
        {"f = Frame.new(2); f[1] = 4; [f[0], f[1], f[2], f[-1]].inspect", "[0.0, 4.0, nil, nil]"},
        {"f = Frame.new(2); f[5] = 4; f[-1] = 4; f.to_array.inspect", "[0.0, 0.0]"},
        {"f = Frame.new([1, 2, 3]); f.resize(5).to_array.inspect", "[1.0, 2.0, 3.0, 0.0, 0.0]"},
        {"f = Frame.new([1, 2, 3]); f.resize(1).to_array.inspect", "[1.0]"},
        // A size below zero empties the frame: its count never goes negative.
        {"f = Frame.new([1, 2, 3]); f.resize(-4); [f.size, f.to_array, f[0]].inspect",
         "[0, [], nil]"},
        {"f = Frame.new([1, 2]); f.resize(2.9).size", "2"},
        {"begin; Frame.new(1).resize('x'); rescue TypeError; 'TypeError'; end", "TypeError"},
        {"Frame.new(4).fill_sine.to_array.map { |v| v.round(6) }.inspect",
         "[0.0, 1.0, -0.0, -1.0]"},
        {"a = Frame.new([1, 2]); b = a.dup; b[0] = 9; [a[0], b[0], a.data != b.data].inspect",
         "[1.0, 9.0, true]"},
        {"Frame.new(0).data", "0"},
        {"Frame.new([1.5, -2]).send(:_dump, -1)", "2:1.500000:-2.000000"},
        {"Frame._load('3:1.5:2').to_array.inspect", "[1.5, 2.0, 0.0]"},
        {"Marshal.load(Marshal.dump(Frame.new([0.25, 3]))).to_array.inspect", "[0.25, 3.0]"},
        {"begin; Frame.new(1).resize(2**40); rescue NoMemoryError; 'NoMemoryError'; end",
         "NoMemoryError"},
    };
    for (const Row& row : rows)
    {
        EXPECT_EQ(RubyTest::EvalOnRuby(row.snippet), row.result) << row.snippet;
    }
}

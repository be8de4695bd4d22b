// Operand and constant texts, initialiser parsers and the stream-code crash record.
#include "code/asm/MemoryOperand.h"
#include "code/asm/StreamCodeCrash.h"
#include "platform/debuglog/DebugOutput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

TEST(Texts, FloatAndDoubleConstants)
{
    EXPECT_EQ(FormatFloatConstant(-0.0f).Str(), "0x80000000");
    EXPECT_EQ(FormatFloatConstant(std::numeric_limits<float>::infinity()).Str(), "0x7f800000");
    EXPECT_EQ(FormatFloatConstant(0.5f).Str(), "0.5");
    EXPECT_EQ(FormatFloatConstant(3.14159265f).Str(), "3.14159");
    EXPECT_EQ(FormatDoubleConstant(-0.0).Str(), "0x8000000000000000");
    EXPECT_EQ(FormatDoubleConstant(-std::numeric_limits<double>::infinity()).Str(),
              "0xfff0000000000000");
    EXPECT_EQ(FormatDoubleConstant(1e-7).Str(), "1e-07");
    EXPECT_EQ(FormatIntConstant(-12).Str(), "-12");
}

TEST(Texts, Initialisers)
{
    EXPECT_EQ(ParseIntInitializer("0x10"), 16);
    EXPECT_EQ(ParseIntInitializer("12"), 12);
    EXPECT_EQ(ParseIntInitializer("0X10"), 0);
    EXPECT_EQ(ParseIntInitializer("true"), -1);
    EXPECT_EQ(ParseIntInitializer("false"), 0);
    EXPECT_EQ(ParseIntInitializer("0xFFFFFFFF"), -1);
    EXPECT_EQ(ParseFloatInitializer("0x3f800000"), 1.0f);
    EXPECT_EQ(ParseFloatInitializer("-2.5"), -2.5f);
    float t = ParseFloatInitializer("true");
    uint32_t bits;
    std::memcpy(&bits, &t, 4);
    EXPECT_EQ(bits, 0xFFFFFFFFu);
    EXPECT_EQ(ParseDoubleInitializer("0x3ff0000000000000"), 1.0);
    EXPECT_EQ(ParseDoubleInitializer("1e3"), 1000.0);
}

TEST(Texts, RegisterNumbersAndNames)
{
    const std::pair<const char*, int> numbers[] = {{"eax", 0}, {"rax", 0},  {"ebx", 3}, {"ebp", 5},
                                                   {"edi", 7}, {"esi", 6},  {"esp", 4}, {"cl", 1},
                                                   {"al", 0},  {"xmm7", 7}, {"rsi", 6}, {"rdx", 2}};
    for (auto& [name, n] : numbers)
        EXPECT_EQ(ParseRegisterNumber(name), n) << name;
    EXPECT_THROW(ParseRegisterNumber(""), std::invalid_argument);
    EXPECT_THROW(ParseRegisterNumber("xm"), std::invalid_argument);
    EXPECT_EQ(FormatRegisterName(6, 0).Str(), "dh");
    EXPECT_EQ(FormatRegisterName(2, 2).Str(), "rdx");
    EXPECT_EQ(FormatRegisterName(5, 3).Str(), "xmm5");
    EXPECT_EQ(FormatRegisterName(3, 4).Str(), "st(3)");
    EXPECT_EQ(FormatRegisterName(9, 1).Str(), "");
    EXPECT_EQ(FormatRegisterName(0, 5).Str(), "");
}

TEST(Texts, MemoryOperands)
{
    MemoryOperand m;
    ResetMemoryOperand(m);
    EXPECT_EQ(FormatMemoryOperand(m).Str(), "");
    m.symbol = "x";
    EXPECT_EQ(FormatMemoryOperand(m).Str(), "x");
    m.displacement = 16;
    EXPECT_EQ(FormatMemoryOperand(m).Str(), "x[16byte]");
    ClearMemoryOperandAddress(m);
    EXPECT_EQ(m.symbol, "x");
    m.symbol.Empty();
    m.base = 0;
    m.index = 1;
    SetMemoryOperandScale(m, 2);
    EXPECT_EQ(FormatMemoryOperand(m).Str(), "[eax+ecx*4]");
    ResetMemoryOperand(m);
    m.base = 5;
    m.displacement = -8;
    EXPECT_EQ(FormatMemoryOperand(m).Str(), "[ebp+-8]");
    ResetMemoryOperand(m);
    m.constantName = "sine";
    m.index = 0;
    EXPECT_EQ(FormatMemoryOperand(m).Str(), "[eax+sine]");
}

TEST(StreamCodeCrash, RecordAndClear)
{
    kestrune::DebugOutputCapture capture;
    ClearStreamCodeCrashInfo();
    auto info = GetStreamCodeCrashInfo();
    EXPECT_EQ(info.codeStart, nullptr);
    EXPECT_EQ(info.codeSize, 0);
    EXPECT_EQ(info.faultAddress, nullptr);
    static uint8_t buffer[64];
    RecordStreamCodeCrash(buffer, 64, reinterpret_cast<const void*>(uintptr_t(0x7F00DEADBEEF)));
    info = GetStreamCodeCrashInfo();
    EXPECT_EQ(info.codeStart, buffer);
    EXPECT_EQ(info.codeSize, 64);
    EXPECT_EQ(info.faultAddress, reinterpret_cast<const void*>(uintptr_t(0x7F00DEADBEEF)));
    ASSERT_EQ(capture.Texts().size(), 1u);
    EXPECT_EQ(capture.Texts()[0].Str(), "Assembler Exception at 0x00007F00DEADBEEF\r\n");
    ClearStreamCodeCrashInfo();
    EXPECT_EQ(GetStreamCodeCrashInfo().faultAddress, nullptr);
}

// Glue code and the code cache: the texts, the cache's behaviour, and every glue kind run on
// vectors in executable memory through the trampoline, against C++ conversions. Also what the
// trampoline promises: callee-saved registers survive code that writes ebx/esi/edi, and the
// code runs with MXCSR 0x1F80 and x87 control word 0x027F whatever the caller's.
#include "AsmTestUtil.h"
#include "code/asm/CodeCache.h"
#include "platform/exec/ExecutableBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <xmmintrin.h>

namespace
{
constexpr StreamValueKind kFloat = kStreamFloat, kDouble = kStreamDouble, kBool = kStreamBool;
constexpr int kIn = 4256, kTmp = 4320, kOut = 4384, kInit = 4448;

struct alignas(16) DataMemory
{
    uint8_t bytes[8192] = {};
    template <class T> T* At(int offset) { return reinterpret_cast<T*>(bytes + offset); }
};

void Append(std::vector<uint8_t>& prog, const CompiledCode& code)
{
    const uint8_t* p = code.GetSectionData(1);
    prog.insert(prog.end(), p, p + code.GetSectionSize(1));
}

// prologue + pieces + epilogue, run once on `data`
void RunProgram(const std::vector<const CompiledCode*>& pieces, DataMemory& data)
{
    std::vector<uint8_t> prog;
    Append(prog, *GetGlueCode(0));
    for (const CompiledCode* c : pieces)
        Append(prog, *c);
    Append(prog, *GetGlueCode(1));
    kestrune::ExecutableBuffer buffer(prog.size());
    ASSERT_TRUE(buffer.Write(0, prog.data(), prog.size()));
    ASSERT_TRUE(buffer.MakeExecutable());
    ASSERT_TRUE(kestrune::CallWindowsX64(buffer, 0, 0, data.bytes));
}

TEST(Glue, PrologueAndEpilogueBytes)
{
    EXPECT_EQ(asmtest::Hex(*GetGlueCode(0)),
              "55 48 8B EA 0F 29 B5 70 10 00 00 0F 29 BD 80 10 00 00");
    EXPECT_EQ(asmtest::Hex(*GetGlueCode(1)), "0F 28 BD 80 10 00 00 0F 28 B5 70 10 00 00 5D C3");
    EXPECT_EQ(GetGlueCodeText(0).Str(),
              "push rbp;mov rbp,rdx;movaps [rbp+4208],xmm6;movaps [rbp+4224],xmm7;");
    EXPECT_EQ(GetGlueCodeText(1).Str(),
              "movaps xmm7,[rbp+4224];movaps xmm6,[rbp+4208];pop rbp;ret;");
}

TEST(Glue, KindsWithoutText)
{
    for (int kind : {-1, 2, 9, 19, 29, 33})
        EXPECT_EQ(GetGlueCode(kind), nullptr) << kind;
    EXPECT_EQ(CloneGlueCode(19), nullptr);
    uint8_t buf[64];
    EXPECT_EQ(CopyGlueCodeSection(5, buf, 1), 0);
    EXPECT_EQ(CopyGlueCodeSection(1, buf, 1), 16);
    EXPECT_EQ(CopyGlueCodeSection(1, buf, 0), 0);
    for (int kind :
         {0, 1, 10, 11, 12, 13, 14, 15, 16, 17, 18, 20, 21, 22, 23, 24, 25, 26, 27, 28, 30, 31, 32})
    {
        ASSERT_NE(GetGlueCode(kind), nullptr) << kind;
        EXPECT_FALSE(GetGlueCode(kind)->HasError()) << kind;
    }
}

TEST(CodeCache, AssemblesOnceAndHandsOutClones)
{
    CompiledCode* first = GetGlueCode(0);
    EXPECT_EQ(GetGlueCode(0), first);
    EXPECT_EQ(FindCachedCode("CInstNeverStored"), nullptr);
    CompiledCode* stored = CompileAndCacheCode("CInstTest", "float x; mov eax, x;");
    EXPECT_EQ(FindCachedCode("CInstTest"), stored);
    auto clone = CloneCachedCode("CInstTest");
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone.get(), stored);
    clone->SetVariableOffset("x", 4256);
    EXPECT_EQ(stored->FindVariable("x")->GetOffset(), 0);
    CompiledCode* bad = CompileAndCacheCode("CInstBad", "bogus;");
    EXPECT_TRUE(bad->HasError());
    uint8_t buf[16];
    EXPECT_EQ(CopyCachedCodeSection("ret; ret;", buf, 1), 2);
    EXPECT_NE(FindCachedCode("ret; ret;"), nullptr);
}

TEST(Glue, StreamCodeBinding)
{
    EXPECT_THROW(GetStreamLoadCode(kFloat, kDouble, kIn, -1), std::runtime_error);
    try
    {
        GetStreamAccumulateCode(kFloat, kBool, kIn, -1); // kind 22 does not even use "tmp"
        FAIL();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "Unexpected stream type difference");
    }
    auto same = GetStreamLoadCode(kBool, kBool, kIn, -1); // kind 18: only "io"
    EXPECT_EQ(asmtest::Hex(*same), "0F 28 85 A0 10 00 00");
    auto store = GetStreamStoreCode(kDouble, kOut);
    EXPECT_EQ(asmtest::Hex(*store),
              "66 0F 29 85 20 11 00 00 66 0F 29 8D 30 11 00 00"); // io, io + 16
}

// ---- execution -------------------------------------------------------------------------

// A stream value of any kind as 4 lanes of double (masks as 0 / 1 for booleans).
struct Lanes
{
    double v[4];
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

void Put(DataMemory& d, int offset, int kind, const Lanes& l, bool wideMasks)
{
    for (int i = 0; i < 4; ++i)
    {
        if (kind == 0)
            d.At<float>(offset)[i] = static_cast<float>(l.v[i]);
        else if (kind == 1)
            d.At<double>(offset)[i] = l.v[i];
        else if (wideMasks)
            d.At<int64_t>(offset)[i] = l.v[i] != 0 ? -1 : 0;
        else
            d.At<int32_t>(offset)[i] = l.v[i] != 0 ? -1 : 0;
    }
}

double Get(DataMemory& d, int offset, int kind, int i)
{
    if (kind == 0)
        return d.At<float>(offset)[i];
    if (kind == 1)
        return d.At<double>(offset)[i];
    const int32_t m = d.At<int32_t>(offset)[i];
    EXPECT_TRUE(m == 0 || m == -1) << "lane mask " << m;
    return m != 0 ? 1 : 0;
}

// The value a lane has in the target kind.
double Convert(double v, int from, int to)
{
    if (to == 2)
        return (from == 2 ? v != 0 : (std::isnan(v) || v != 0)) ? 1 : 0;
    if (from == 2)
        return v != 0 ? 1.0 : 0.0;
    if (to == 0)
        return static_cast<float>(v);
    return v;
}

double Add(double acc, double v, int kind)
{
    if (kind == 2)
        return (acc != 0 || v != 0) ? 1 : 0;
    if (kind == 0)
        return static_cast<float>(static_cast<float>(acc) + static_cast<float>(v));
    return acc + v;
}

bool SameValue(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}

const Lanes kInputs[] = {
    {{0.0, -0.0, 1.5, -2.0}},
    {{kNaN, std::numeric_limits<double>::infinity(), 1e30, 1e-40}},
    {{1e300, -1e-310, 3.0000001, 0.1}},
    {{1, 0, 1, 0}},
};
const StreamValueKind kTypes[3] = {kFloat, kDouble, kBool};

class GlueKinds : public ::testing::TestWithParam<std::tuple<int, int>>
{
};

TEST_P(GlueKinds, LoadAndAccumulateMatchCpp)
{
    const auto [from, to] = GetParam();
    for (const Lanes& in : kInputs)
    {
        Lanes src = in;
        if (from == 0) // float sources hold float values
            for (double& x : src.v)
                x = static_cast<float>(x);
        const bool wide = from == 2 && to == 1; // boolean into double reads 64-bit lane masks
        // load, then store
        {
            DataMemory d;
            Put(d, kIn, from, src, wide);
            auto load = GetStreamLoadCode(kTypes[from], kTypes[to], kIn, kTmp);
            auto store = GetStreamStoreCode(kTypes[to], kOut);
            RunProgram({load.get(), store.get()}, d);
            for (int i = 0; i < 4; ++i)
            {
                const double expect = Convert(src.v[i], from, to);
                EXPECT_TRUE(SameValue(Get(d, kOut, to, i), expect))
                    << "load " << from << "->" << to << " lane " << i << " of " << src.v[i] << ": "
                    << Get(d, kOut, to, i) << " expected " << expect;
            }
        }
        // load the target's own value, add the source, store
        {
            DataMemory d;
            const Lanes init{{1.25, -3, 0, 1}};
            Put(d, kInit, to, init, false);
            Put(d, kIn, from, src, wide);
            auto load = GetStreamLoadCode(kTypes[to], kTypes[to], kInit, kTmp);
            auto add = GetStreamAccumulateCode(kTypes[from], kTypes[to], kIn, kTmp);
            auto store = GetStreamStoreCode(kTypes[to], kOut);
            RunProgram({load.get(), add.get(), store.get()}, d);
            for (int i = 0; i < 4; ++i)
            {
                const double initLane = to == 2 ? (init.v[i] != 0) : init.v[i];
                const double expect = Add(initLane, Convert(src.v[i], from, to), to);
                EXPECT_TRUE(SameValue(Get(d, kOut, to, i), expect))
                    << "add " << from << "->" << to << " lane " << i << " of " << src.v[i] << ": "
                    << Get(d, kOut, to, i) << " expected " << expect;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllKinds, GlueKinds,
                         ::testing::Combine(::testing::Range(0, 3), ::testing::Range(0, 3)));

TEST(Trampoline, CalleeSavedRegistersSurvive)
{
    auto clobber = AssembleCode("mov ebx, 1; mov esi, 2; mov edi, 3; mov eax, 4; mov ecx, 5;", 2);
    DataMemory d;
    register uint64_t keepRbx asm("rbx") = 0x1111222233334444ull;
    register uint64_t keepR12 asm("r12") = 0x5555666677778888ull;
    asm volatile("" : "+r"(keepRbx), "+r"(keepR12));
    RunProgram({clobber.get()}, d);
    asm volatile("" : "+r"(keepRbx), "+r"(keepR12));
    const uint64_t rbx = keepRbx, r12 = keepR12;
    EXPECT_EQ(rbx, 0x1111222233334444ull);
    EXPECT_EQ(r12, 0x5555666677778888ull);
}

TEST(Trampoline, WindowsFloatingPointControlWords)
{
    // x87 at 53-bit precision: 1 + 2^-60 - 1 is 0 (it would be 2^-60 at 64 bits)
    auto code = AssembleCode("double a, b, r; dfld a; dfadd b; dfsub a; dfstp r;"
                             "movaps xmm0, f; mulps xmm0, g; movaps h, xmm0; float f, g, h;",
                             2);
    ASSERT_FALSE(code->HasError());
    code->SetVariableOffset("a", 4256);
    code->SetVariableOffset("b", 4288);
    code->SetVariableOffset("r", 4320);
    code->SetVariableOffset("f", 4352);
    code->SetVariableOffset("g", 4368);
    code->SetVariableOffset("h", 4384);
    DataMemory d;
    *d.At<double>(4256) = 1.0;
    *d.At<double>(4288) = std::ldexp(1.0, -60);
    for (int i = 0; i < 4; ++i)
    {
        d.At<float>(4352)[i] = 1e-20f;
        d.At<float>(4368)[i] = 1e-20f; // the product is a denormal
    }
    const unsigned callerMxcsr = _mm_getcsr();
    _mm_setcsr(callerMxcsr | 0x8040); // flush-to-zero and denormals-are-zero in the caller
    uint16_t cw = 0x037F, after = 0;
    asm volatile("fldcw %0" : : "m"(cw));
    RunProgram({code.get()}, d);
    const unsigned mxcsrAfter = _mm_getcsr();
    asm volatile("fnstcw %0" : "=m"(after));
    _mm_setcsr(callerMxcsr);
    EXPECT_EQ(*d.At<double>(4320), 0.0);
    EXPECT_GT(d.At<float>(4384)[0], 0.0f) << "generated code ran with flush-to-zero";
    EXPECT_EQ(mxcsrAfter & 0xFFC0, (callerMxcsr | 0x8040) & 0xFFC0);
    EXPECT_EQ(after, 0x037F);
}

TEST(ExecutableBuffer, WritesAreBoundedAndMemoryIsNeverWritableAndExecutable)
{
    kestrune::ExecutableBuffer buffer(16);
    const uint8_t ret[17] = {0xC3};
    EXPECT_FALSE(buffer.Write(0, ret, 17));
    EXPECT_FALSE(buffer.Write(16, ret, 1));
    EXPECT_FALSE(buffer.Write(SIZE_MAX, ret, 2));
    EXPECT_TRUE(buffer.Write(15, ret, 1));
    EXPECT_FALSE(kestrune::CallWindowsX64(buffer, 15, 0, nullptr)); // not executable yet
    ASSERT_TRUE(buffer.MakeExecutable());
    EXPECT_FALSE(buffer.Write(0, ret, 1));
    EXPECT_FALSE(kestrune::CallWindowsX64(buffer, 16, 0, nullptr));
    EXPECT_TRUE(kestrune::CallWindowsX64(buffer, 15, 0, nullptr));
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        EXPECT_EQ(line.find(" rwxp "), std::string::npos) << line;
}
} // namespace

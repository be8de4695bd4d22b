// The assembler's limits: names of any length on a small stack, and variable offsets that
// would leave the 32-bit range of the fields they patch.
#include "code/asm/CAsmCompiler.h"
#include "platform/debuglog/DebugOutput.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <string>

namespace
{
// Runs `body` on a thread with a 1 MB stack: a recursion per character of a name would not fit.
template <class F> void OnSmallStack(F body)
{
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 1 << 20), 0);
    pthread_t thread;
    auto run = [](void* p) -> void*
    {
        (*static_cast<F*>(p))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, run, &body), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

const std::string kLongName = "v" + std::string(400000, 'x');
} // namespace

TEST(AssemblerLimits, DeclaredNameOf400000CharactersAssemblesOnASmallStack)
{
    bool ok = false;
    int size = -1;
    std::string name;
    OnSmallStack(
        [&]
        {
            auto code = AssembleCode(CString("float " + kLongName + "; fld " + kLongName + ";"), 2);
            ok = !code->HasError();
            size = code->GetSectionSize(1);
            if (!code->Variables().empty())
                name = code->Variables()[0]->GetName().Str();
        });
    EXPECT_TRUE(ok);
    EXPECT_EQ(size, 6); // fld dword [rbp+disp32]
    EXPECT_EQ(name, kLongName);
}

TEST(AssemblerLimits, ConstNameOf400000CharactersAssemblesOnASmallStack)
{
    bool ok = false;
    OnSmallStack(
        [&]
        {
            auto code =
                AssembleCode(CString("__const " + kLongName + "; mov eax, " + kLongName + ";"), 1);
            ok = !code->HasError();
        });
    EXPECT_TRUE(ok);
}

TEST(AssemblerLimits, VariableOffsetBeyondTheInt32RangeIsRefused)
{
    auto code = AssembleCode("float v; mov eax, v[2147483647byte];", 2);
    ASSERT_FALSE(code->HasError());
    const std::string before(reinterpret_cast<const char*>(code->GetSectionData(1)),
                             static_cast<size_t>(code->GetSectionSize(1)));
    kestrune::DebugOutputCapture capture;
    code->SetVariableOffset("v", 4256);
    EXPECT_TRUE(code->HasError());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(code->GetSectionData(1)),
                          static_cast<size_t>(code->GetSectionSize(1))),
              before); // nothing patched
    ASSERT_EQ(capture.Texts().size(), 1u);
    EXPECT_EQ(capture.Texts()[0].Str(),
              "ASM Code Error: offset 4256 of variable v out of range\r\n");
    // an offset that fits still patches
    auto fits = AssembleCode("float v; mov eax, v[2147483647byte];", 2);
    fits->SetVariableOffset("v", -1);
    EXPECT_FALSE(fits->HasError());
}

// The assembler's limits: names of any length on a small stack, variable offsets that would
// leave the 32-bit range of the fields they patch, and texts of thousands of variables.
#include "code/asm/CAsmCompiler.h"
#include "platform/debuglog/DebugOutput.h"

#include <gtest/gtest.h>

#include <map>
#include <pthread.h>
#include <set>
#include <string>
#include <utility>
#include <vector>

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

// A text of thousands of variables, declared and used in turn: references to earlier and to
// undeclared names (made at their first use), a use before the declaration of its name, the
// double constant DPI (made at its first use; DPI[1] is then 8 bytes on) and a data-memory
// offset name. Every variable must come in the order of the text and every field must be bound
// to the variable that was known by its name when the instruction came, however the assembler
// batches the work.
TEST(AssemblerLimits, ThousandsOfVariablesKeepTheirOrderAndEveryReference)
{
    constexpr int kCount = 9000;
    std::string text = "float acc[4];\n";
    std::vector<std::string> order{"acc"};
    std::map<std::string, std::vector<std::pair<int, int>>> refs{{"acc", {}}}; // first of a name
    std::vector<int> offsetFields;
    int instructions = 0;
    auto use = [&](const std::string& name, const std::string& operand, int addend)
    {
        text += "fld " + operand + ";\n";
        const int field = 6 * instructions++ + 2; // fld dword [rbp+disp32]: D9 85, then the field
        if (name == "KT_SAMPLE_POS_OFFSET")
            offsetFields.push_back(field);
        else
        {
            if (!refs.count(name))
                order.push_back(name);
            refs[name].push_back({field, addend});
        }
    };
    auto declare = [&](const std::string& name)
    {
        text += "float " + name + ";\n";
        order.push_back(name);
        refs.try_emplace(name);
    };
    for (int i = 0; i < kCount; ++i)
    {
        const std::string n = std::to_string(i);
        declare("v" + n);
        use("v" + std::to_string(i / 2), "v" + std::to_string(i / 2), 0);
        if (i % 7 == 0)
            use("u" + n, "u" + n, 0);
        if (i % 11 == 0)
            use("DPI", "DPI", 0);
        if (i % 13 == 0)
            use("DPI", "DPI[1]", 8);
        if (i % 17 == 0)
            use("KT_SAMPLE_POS_OFFSET", "KT_SAMPLE_POS_OFFSET", 0);
        if (i % 19 == 0)
        {
            use("w" + n, "w" + n, 0);
            text += "float w" + n + ";\n"; // a second variable of the name, without references
            order.push_back("w" + n);
        }
        if (i % 23 == 0)
            use("acc", "acc[3]", 12);
    }
    auto code = AssembleCode(CString(text), 2);
    ASSERT_FALSE(code->HasError());
    ASSERT_EQ(code->GetSectionSize(1), 6 * instructions);
    const auto& vars = code->Variables();
    ASSERT_EQ(vars.size(), order.size());
    std::set<std::string> seen;
    for (size_t i = 0; i < vars.size(); ++i)
    {
        const std::string name = vars[i]->GetName().Str();
        ASSERT_EQ(name, order[i]) << "variable " << i;
        std::vector<std::pair<int, int>> got;
        for (const CVarReference& r : vars[i]->References())
        {
            EXPECT_EQ(r.section, 1);
            got.push_back({r.position, r.addend});
        }
        const bool first = seen.insert(name).second;
        const std::vector<std::pair<int, int>> none;
        EXPECT_EQ(got, first ? refs[name] : none) << name;
    }
    EXPECT_EQ(code->FindVariable("DPI")->GetElementSize(), 8);
    for (int field : offsetFields)
    {
        const uint8_t* at = code->GetSectionData(1) + field;
        EXPECT_EQ(at[0] | at[1] << 8 | at[2] << 16 | at[3] << 24, KT_SAMPLE_POS_OFFSET);
    }
}

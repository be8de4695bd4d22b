// The external-DLL component calls ext_call (tests/fixtures/dll/extcall.c, whose results are
// documented functions of its arguments) with one row of every slot type: from the Windows DLL
// through the Windows x64 convention, loaded by path and embedded, and from the ELF shared
// object. The embedded library's bytes travel in the component's record. The loaded-DLL map
// resolves names only by its search order, never through the current folder.
#include "components/host/CInstExternalDll.h"
#include "engine/CEngineState.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/ComponentFactory.h"
#include "platform/dll/MemoryDllMapping.h"
#include "platform/files/WholeFile.h"
#include "platform/gdiplus/Bitmap.h"
#include "tests/support/ModelTestComponents.h"
#include "tests/support/UtilsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <dlfcn.h>
#include <filesystem>
#include <unistd.h>

using namespace modeltest;

namespace
{
std::string Fixture(const std::string& name)
{
    return std::string(KESTRUNE_DLL_FIXTURES) + "/" + name;
}

// The position in this list is the row number elsewhere: args[r], sinks[r] and the literal indices
// in ExpectResults. Row 1 is the int and row 7 the bitmap, and kRows must equal the length.
const int kRowTypes[] = {kConnectorTypeFloat,       kConnectorTypeInt,
                         kConnectorTypeBoolean,     kConnectorTypeString,
                         kConnectorTypeFloatArray,  kConnectorTypeIntArray,
                         kConnectorTypeStringArray, kConnectorTypeBitmap};
constexpr int kRows = 8;

// The sources for the arrays and the bitmap keep addresses of members of this struct, so a Rig
// must stay where it was built and live as long as anything reads those inputs.
struct Rig
{
    explicit Rig(CInstCustom* root, bool withRows = true)
    {
        dll = static_cast<CInstExternalDll*>(
            CreateComponent(root, CInstExternalDll::kTypeId, root->m_pSynth, 10, 10));
        Place(root, dll);
        // The rows come before the wiring because the wires further down address connectors
        // kFixedRows + r.
        if (withRows)
            for (int type : kRowTypes)
                dll->AddArgumentRow(type, "arg");
        path = Place(root, new TestSource(root, kConnectorTypeString));
        function = Place(root, new TestSource(root, kConnectorTypeString));
        embed = Place(root, new TestSource(root, kConnectorTypeBoolean));
        call = Place(root, new TestSource(root, kConnectorTypeTrigger));
        // Inputs 0, 1, 2 and 4 take the path, the function name, the embed switch and the call
        // trigger. Input 3 stays unlinked.
        Wire(root, path, 0, dll, 0);
        Wire(root, function, 0, dll, 1);
        Wire(root, embed, 0, dll, 2);
        Wire(root, call, 0, dll, 4);
        if (!withRows)
            return;
        for (int r = 0; r < kRows; ++r)
        {
            args[r] = Place(root, new TestSource(root, kRowTypes[r]));
            Wire(root, args[r], 0, dll, CInstExternalDll::kFixedRows + r);
            sinks[r] = Place(root, new TestSink(root, kRowTypes[r]));
            Wire(root, dll, CInstExternalDll::kFixedRows + r, sinks[r], 0);
        }
        // Each value differs from its expected result, as 1.25 does from 2.5 and 41 from 42, so a
        // slot merely copied through would fail the checks.
        args[0]->f = 1.25f;
        args[1]->i = 41;
        args[2]->b = true;
        args[3]->s = "abc";
        args[4]->floats = &floats;
        args[5]->ints = &ints;
        args[6]->strings = &strings;
        bitmap.SetPixel(0, 0, Gdiplus::Color(0x11223344u));
        bitmap.SetPixel(1, 0, Gdiplus::Color(0xFF00FF00u));
        args[7]->bitmap = &bitmap;
    }
    // Sets all three values before the first Fire, so a component that reads its other inputs on
    // that trigger already finds their final state.
    void Open(const std::string& library, bool embedded)
    {
        embed->b = embedded;
        path->s = library.c_str();
        function->s = "ext_call";
        path->Fire();
        function->Fire();
        embed->Fire();
        // Taken after the three set-up triggers, so what those caused downstream is not counted
        // against the arguments. Without rows there is no sink and the count is 0.
        triggersBeforeArguments = sinks[1] ? sinks[1]->triggers : 0;
        for (TestSource* a : args)
            if (a)
                a->Fire();
    }
    int triggersBeforeArguments = 0;
    // The results, as the sinks behind the outputs pull them.
    void ExpectResults(const char* what)
    {
        // One stamp serves the direct connector reads for the arrays and the bitmap. A failed
        // ASSERT leaves only this function, and the calling test goes on.
        const uint32_t s = sinks[0]->Stamp();
        EXPECT_EQ(sinks[0]->PullFloat(), 2.5f) << what;
        EXPECT_EQ(sinks[1]->PullInt(), 42) << what;
        EXPECT_FALSE(sinks[2]->PullBoolean()) << what;
        EXPECT_EQ(sinks[3]->PullString(), CString("ABC")) << what;
        auto* f = sinks[4]->m_inputs[0]->R2L_GetFloatArray(s);
        ASSERT_NE(f, nullptr) << what;
        EXPECT_EQ(*f, (std::vector<float>{1.5f, 2.5f, -0.5f})) << what;
        auto* i = sinks[5]->m_inputs[0]->R2L_GetIntArray(s);
        ASSERT_NE(i, nullptr) << what;
        EXPECT_EQ(*i, (std::vector<int32_t>{3, 2, 1})) << what;
        auto* t = sinks[6]->m_inputs[0]->R2L_GetStringArray(s);
        ASSERT_NE(t, nullptr) << what;
        // The order is reversed, and the empty text in the middle must survive as an element of
        // its own.
        EXPECT_EQ(*t, (std::vector<CString>{"c", "", "a"})) << what;
        Gdiplus::Bitmap* b = sinks[7]->m_inputs[0]->R2L_GetBitmap(s);
        ASSERT_NE(b, nullptr) << what;
        ASSERT_EQ(b->GetWidth(), 2u);
        Gdiplus::Color c0, c1;
        b->GetPixel(0, 0, &c0);
        b->GetPixel(1, 0, &c1);
        // The result is the complement of all 32 bits, alpha included: 0x11223344 becomes
        // 0xEEDDCCBB.
        EXPECT_EQ(c0.GetValue(), ~0x11223344u) << what;
        EXPECT_EQ(c1.GetValue(), ~0xFF00FF00u) << what;
    }
    CInstExternalDll* dll;
    TestSource *path, *function, *embed, *call;
    TestSource* args[kRows] = {};
    TestSink* sinks[kRows] = {};
    std::vector<float> floats{1.0f, 2.0f, -1.0f};
    std::vector<int32_t> ints{1, 2, 3};
    std::vector<CString> strings{"a", "", "c"};
    Gdiplus::Bitmap bitmap{2, 1};
};
} // namespace

TEST(ExternalDll, CallsWithEveryArgumentSlotTypeFromPeAndElf)
{
    struct Case
    {
        const char* library;
        bool embedded;
    };
    for (const Case& c : {Case{"exports.dll", false}, Case{"exports.dll", true},
                          Case{"extcall.so", false}, Case{"extcall.so", true}})
    {
        TestEngine t;
        Rig rig(t.root);
        rig.Open(Fixture(c.library), c.embedded);
        EXPECT_TRUE(rig.dll->R2L_GetBoolean(0, 0)) << c.library << " found";
        EXPECT_TRUE(rig.dll->R2L_GetBoolean(0, 1)) << c.library << " function found";
        EXPECT_EQ(rig.dll->R2L_GetBoolean(0, 2), c.embedded) << c.library;
        // Setting the arguments triggered nothing downstream.
        const int before = rig.triggersBeforeArguments;
        EXPECT_EQ(rig.sinks[1]->triggers, before) << c.library;
        rig.call->Fire();
        // One call triggers the int output exactly once.
        EXPECT_EQ(rig.sinks[1]->triggers, before + 1) << c.library;
        rig.ExpectResults(c.library);
    }
}

TEST(ExternalDll, AnEmbeddedLibraryTravelsInTheRecordAndNeedsNoFile)
{
    utilstest::TempFolder tmp;
    const std::string copy = tmp / "copy.dll";
    std::filesystem::copy_file(Fixture("exports.dll"), copy);
    TestEngine t;
    Rig rig(t.root);
    rig.Open(copy, true);
    ASSERT_TRUE(rig.dll->IsEmbedded());
    // The file goes once its bytes are embedded, so what the clone finds below cannot have come
    // from this path. The ASSERT above ends the test first if embedding failed.
    std::filesystem::remove(copy);
    auto* clone = static_cast<CInstExternalDll*>(rig.dll->Clone(t.root));
    ASSERT_NE(clone, nullptr);
    EXPECT_TRUE(clone->IsEmbedded());
    // The rows are cloned as well, but the clone's inputs are not linked, so its call runs on
    // empty arguments.
    EXPECT_EQ(clone->GetValueCount(), kRows);
    EXPECT_TRUE(clone->R2L_GetBoolean(0, 0));
    EXPECT_TRUE(clone->R2L_GetBoolean(0, 1));
    // Unlinked arguments are empty: Int 0 comes back as 1, the empty text as no text.
    clone->L2R_TriggerId(clone->NewStamp(), 4);
    EXPECT_EQ(clone->R2L_GetInt(0, CInstExternalDll::kFixedRows + 1), 1);
    EXPECT_EQ(clone->R2L_GetString(0, CInstExternalDll::kFixedRows + 3), CString());
    EXPECT_EQ(clone->R2L_GetFloatArray(0, CInstExternalDll::kFixedRows + 4), nullptr);
    // Embedding a file that does not exist switches embed back off.
    rig.embed->b = true;
    // Only the path fires. The embed source still holds true, so the switch going off is the
    // component's own doing.
    rig.path->s = (tmp / "missing.dll").c_str();
    rig.path->Fire();
    EXPECT_FALSE(rig.dll->IsEmbedded());
    EXPECT_FALSE(rig.dll->R2L_GetBoolean(0, 0));
}

TEST(ExternalDll, WithoutRowsTheFunctionGetsCountZeroAndAMissingFunctionIsNotCalled)
{
    TestEngine t;
    Rig rig(t.root, false);
    rig.Open(Fixture("extcall.so"), false);
    rig.call->Fire();
    // RTLD_NOLOAD yields a handle only if the object is already in the process, so this proves the
    // library is loaded and reaches the very counters its calls change. The handle holds a
    // reference until dlclose.
    void* self = dlopen(Fixture("extcall.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(self, nullptr) << "the map holds the library";
    EXPECT_EQ(*static_cast<int*>(dlsym(self, "ext_last_count")), 0);
    const int calls = *static_cast<int*>(dlsym(self, "ext_calls"));
    rig.function->s = "no_such_function";
    rig.function->Fire();
    EXPECT_TRUE(rig.dll->R2L_GetBoolean(0, 0));
    EXPECT_FALSE(rig.dll->R2L_GetBoolean(0, 1));
    rig.call->Fire();
    EXPECT_EQ(*static_cast<int*>(dlsym(self, "ext_calls")), calls);
    dlclose(self);
}

TEST(ExternalDll, TheMapNeverResolvesThroughTheCurrentFolder)
{
    CEngineState state;
    const std::string cwd = std::filesystem::current_path();
    // The fixture folder becomes the current one, so a name such as ./extcall.so does point at a
    // real file and a null result means refusal, not absence.
    ASSERT_EQ(chdir(KESTRUNE_DLL_FIXTURES), 0);
    bool loaded = true;
    for (const char* relative : {"./extcall.so", "../dll_fixtures/extcall.so", ".\\exports.dll"})
    {
        EXPECT_EQ(state.GetDllProc(relative, "ext_call", &loaded), nullptr) << relative;
        EXPECT_FALSE(loaded) << relative;
        EXPECT_FALSE(CEngineState::FileExistsWithFallback(relative)) << relative;
        EXPECT_FALSE(CEngineState::ProbeDllExport(relative, "ext_call")) << relative;
    }
    // A bare name goes to the dynamic loader's search, which leaves the current folder out.
    EXPECT_EQ(state.GetDllProc("extcall.so", "ext_call", &loaded), nullptr);
    // Puts the folder back for later tests in this process. The loop uses EXPECT, which does not
    // return early, so a failed check there cannot skip this line.
    ASSERT_EQ(chdir(cwd.c_str()), 0);
    // Absolute paths load: the ELF object natively, the Windows DLL from memory.
    bool windows = true;
    // windows starts true, so the ELF object has to clear it; the Windows DLL then has to set it
    // again.
    EXPECT_NE(state.GetDllProc(Fixture("extcall.so").c_str(), "ext_call", &loaded, &windows),
              nullptr);
    EXPECT_TRUE(loaded);
    EXPECT_FALSE(windows);
    std::string backslashed = Fixture("exports.dll");
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    EXPECT_NE(state.GetDllProc(backslashed.c_str(), "ADD", &loaded, &windows), nullptr);
    EXPECT_TRUE(loaded);
    EXPECT_TRUE(windows);
    EXPECT_TRUE(CEngineState::ProbeDllExport(Fixture("exports.dll").c_str(), "add"));
}

// The archive's DLLs enter the map deferred; the first call that names one maps it.
TEST(ExternalDll, DllsMappedFromMemoryResolveUnderTheirEntryNames)
{
    EmbeddedDllMap dlls;
    dlls["C:\\plugins\\exports.dll"] =
        ShareMemoryDll(DeferDllImage(kestrune::ReadWholeFile(Fixture("exports.dll"))));
    // Four bytes with the MZ mark but no headers give a null entry. It stays in the map, and the
    // later lookup of that name fails with loaded cleared.
    dlls["broken.dll"] = ShareMemoryDll(DeferDllImage({'M', 'Z', 0, 0}));
    EXPECT_EQ(dlls["broken.dll"], nullptr);
    CEngineState state;
    state.SetEmbeddedDlls(dlls);
    MemoryDll* exports = dlls["C:\\plugins\\exports.dll"].get();
    EXPECT_FALSE(IsMemoryDllMapped(exports));
    bool loaded = false, windows = false;
    void* add = state.GetDllProc("C:\\plugins\\exports.dll", "add", &loaded, &windows);
    ASSERT_TRUE(IsMemoryDllMapped(exports));
    EXPECT_NE(add, nullptr);
    // The same address from the image itself shows that the state used this very image and not
    // another copy.
    EXPECT_EQ(add, GetMemoryDllProc(exports, "add"));
    EXPECT_TRUE(loaded);
    EXPECT_TRUE(windows);
    EXPECT_EQ(state.GetDllProc("broken.dll", "add", &loaded), nullptr);
    EXPECT_FALSE(loaded);
}

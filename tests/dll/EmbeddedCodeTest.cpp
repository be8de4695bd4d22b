// Reading a schematic runs none of the code it carries. The marker library
// (tests/fixtures/dll/marker.c) creates a file when it is loaded: the Windows build from its
// entry point, the ELF build from its constructor; each test writes a path of its own into the
// library's bytes. A plugin file whose archive embeds both builds as ".dll" entries, beside a
// schematic whose external-DLL components embed them too, is listed with `kestrune info`, and
// the module is exported with `kestrune export` and `kestrune export-app`: no marker appears.
// The controls: the same bytes loaded to run leave their marker, and a running schematic maps
// an embedded library at the first call of a component, not before.
#include "components/host/CInstExternalDll.h"
#include "engine/CEngineState.h"
#include "engine/ComponentFactory.h"
#include "platform/dll/MemoryDllMapping.h"
#include "platform/files/WholeFile.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "platform/process/ChildProcess.h"
#include "plugin/PluginExport.h"
#include "schematic/CInstCustom.h"
#include "tests/support/MarkerLibrary.h"
#include "tests/support/ModelTestComponents.h"
#include "tests/support/TestPaths.h"
#include "tests/support/UtilsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace markertest;
using namespace modeltest;

namespace
{
bool Exists(const std::string& path)
{
    return std::filesystem::exists(path);
}

// An external-DLL component read from a record that embeds `image` and names `marked`, as a
// schematic's load reads it.
CInstExternalDll* EmbeddingComponent(CInstCustom* module, const std::vector<uint8_t>& image)
{
    auto* dll = static_cast<CInstExternalDll*>(
        CreateComponent(module, CInstExternalDll::kTypeId, module->m_pSynth, 10, 10));
    Place(module, dll);
    CMemFile payload;
    {
        CArchive ar(&payload, CArchive::store);
        ar << CString("marker.dll") << CString("marked") << int32_t(0) << uint8_t(1)
           << uint32_t(image.size());
        ar.Write(image.data(), uint32_t(image.size()));
        ar.Close();
    }
    payload.Seek(0, CFile::begin);
    CArchive ar(&payload, CArchive::load);
    dll->LoadBinData(ar, kSchematicFileVersion);
    return dll;
}
} // namespace

TEST(EmbeddedCode, TheMarkerLibrariesLeaveTheirMarkWhenLoadedToRun)
{
    utilstest::TempFolder tmp;
    for (const char* build : {"marker.dll", "marker.so"})
    {
        const std::string marker = tmp / (std::string(build) + ".mark");
        const std::vector<uint8_t> image = MarkerImage(build, marker);
        MemoryDll* dll = LoadDllFromMemory(image.data(), image.size());
        ASSERT_NE(dll, nullptr) << build;
        EXPECT_TRUE(Exists(marker)) << build;
        EXPECT_NE(GetMemoryDllProc(dll, "marked"), nullptr) << build;
        FreeMemoryDll(dll);
    }
}

TEST(EmbeddedCode, ARunningSchematicMapsAnEmbeddedLibraryAtItsFirstCall)
{
    utilstest::TempFolder tmp;
    for (const char* build : {"marker.dll", "marker.so"})
    {
        SCOPED_TRACE(build);
        // Embedded in the component's record: the load tells the flags from the bytes.
        const std::string inRecord = tmp / (std::string(build) + ".record");
        TestEngine t;
        CInstExternalDll* dll = EmbeddingComponent(t.root, MarkerImage(build, inRecord));
        EXPECT_TRUE(dll->IsEmbedded());
        EXPECT_TRUE(dll->R2L_GetBoolean(0, 0));
        EXPECT_TRUE(dll->R2L_GetBoolean(0, 1));
        EXPECT_FALSE(Exists(inRecord));
        dll->L2R_TriggerId(dll->NewStamp(), 4); // call
        EXPECT_TRUE(Exists(inRecord));

        // An entry of the plugin's archive: the engine's map maps it when a call names it.
        const std::string inArchive = tmp / (std::string(build) + ".archive");
        EmbeddedDllMap dlls;
        dlls["C:\\lib\\marker.dll"] = ShareMemoryDll(DeferDllImage(MarkerImage(build, inArchive)));
        CEngineState state;
        state.SetEmbeddedDlls(dlls);
        EXPECT_FALSE(Exists(inArchive));
        bool loaded = false;
        EXPECT_NE(state.GetDllProc("C:\\lib\\marker.dll", "marked", &loaded), nullptr);
        EXPECT_TRUE(loaded);
        EXPECT_TRUE(Exists(inArchive));
    }
}

// The export asks whether a library named by path maps from memory before it embeds it.
TEST(EmbeddedCode, AskingWhetherALibraryMapsRunsNothingOfIt)
{
    utilstest::TempFolder tmp;
    const std::string marker = tmp / "asked.mark";
    const std::string library = tmp / "marker.dll";
    kestrune::WriteWholeFile(library, MarkerImage("marker.dll", marker));
    TestEngine t;
    auto* dll = static_cast<CInstExternalDll*>(
        CreateComponent(t.root, CInstExternalDll::kTypeId, &t.engine, 10, 10));
    Place(t.root, dll);
    CMemFile payload;
    {
        CArchive ar(&payload, CArchive::store);
        ar << CString(library.c_str()) << CString("marked") << int32_t(0) << uint8_t(0);
        ar.Close();
    }
    payload.Seek(0, CFile::begin);
    CArchive ar(&payload, CArchive::load);
    dll->LoadBinData(ar, kSchematicFileVersion);
    EXPECT_TRUE(dll->CanLoadFromMemory());
    EXPECT_FALSE(Exists(marker));
}

TEST(EmbeddedCode, ListingAndExportingAFileRunNothingItCarries)
{
    utilstest::TempFolder tmp;
    const auto mark = [&](const std::string& what) { return tmp / (what + ".mark"); };
    const std::vector<std::string> marks = {mark("archive-pe"), mark("archive-elf"),
                                            mark("record-pe"), mark("record-elf")};
    kestrune::WriteWholeFile(tmp / "pe.dll", MarkerImage("marker.dll", marks[0]));
    kestrune::WriteWholeFile(tmp / "elf.dll", MarkerImage("marker.so", marks[1]));
    {
        TestEngine t;
        auto* module = static_cast<CInstCustom*>(CreateComponent(t.root, 1, &t.engine, 10, 10));
        Place(t.root, module);
        EmbeddingComponent(module, MarkerImage("marker.dll", marks[2]));
        EmbeddingComponent(module, MarkerImage("marker.so", marks[3]));
        ASSERT_TRUE(SaveModuleFile(module, CString((tmp / "module.bin").c_str()), false));
    }
    const std::string plugin = tmp / "plugin.so";
    const kestrune::ChildProcessResult made = kestrune::RunChildProcess(
        "/usr/bin/python3",
        {std::string(KESTRUNE_FIXTURES) + "/plugin/make_plugin.py", "--module", tmp / "module.bin",
         "--out", plugin, "--dll", "C:\\lib\\pe.dll=" + (tmp / "pe.dll"), "--dll",
         "/lib/elf.dll=" + (tmp / "elf.dll")});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::vector<std::vector<std::string>> commands = {
        {"info", plugin},
        {"export", tmp / "module.bin", "-o", tmp / "out.so", "--template", KESTRUNE_PLUGIN_LIBRARY},
        {"export-app", tmp / "module.bin", "-o", tmp / "out.app", "--template",
         KESTRUNE_APP_TEMPLATE},
    };
    for (const auto& command : commands)
    {
        SCOPED_TRACE(command[0]);
        const kestrune::ChildProcessResult r = kestrune::RunChildProcess(KESTRUNE_TOOL, command);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        if (command[0] == "info")
        {
            EXPECT_NE(r.output.find("C:\\lib\\pe.dll"), std::string::npos) << r.output;
            EXPECT_NE(r.output.find("/lib/elf.dll"), std::string::npos) << r.output;
        }
        for (const std::string& m : marks)
            EXPECT_FALSE(Exists(m)) << m << "\n" << r.output;
    }
}

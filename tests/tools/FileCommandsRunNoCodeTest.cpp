// Inspecting and exporting a file runs none of the code it carries. The module holds a Ruby
// component whose script leaves a marker file from its top level, its init, its loadState and
// its saveState, and external-DLL components whose libraries leave one when they are loaded
// (tests/fixtures/dll/marker.c: the ELF build from its constructor, the Windows build from its
// entry point): one named by path, two embedding their bytes; the plugin file made from it
// carries both builds as ".dll" entries of its archive too. `kestrune info`, `export` and
// `export-app` list and export it and leave no marker; the exported schematic holds the
// module's record byte for byte (the script, its state block and its line flags as they were
// read). In the test program, which runs code otherwise, neither the check behind info nor an
// inert engine's load, relink and calls leave one. The control: the exported application,
// whose job is running the schematic, runs the script and opens the library named by path.
#include "components/host/CInstExternalDll.h"
#include "components/ruby/CInstRubyEdit.h"
#include "components/values/CInstAllEdit.h"
#include "engine/ComponentFactory.h"
#include "platform/files/WholeFile.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "platform/process/ChildProcess.h"
#include "plugin/EmbeddedFileArchive.h"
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
#include <functional>
#include <string>
#include <vector>

using namespace markertest;
using namespace modeltest;

namespace
{
using Bytes = std::vector<uint8_t>;
constexpr int kStringEditTypeId = 88; // the String edit box

// A payload written by hand, field by field.
Bytes Payload(const std::function<void(CArchive&)>& write)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        write(ar);
        ar.Close();
    }
    return file.Data();
}

void Load(CInst* component, const Bytes& payload)
{
    CMemFile file(payload.data(), payload.size());
    CArchive ar(&file, CArchive::load);
    component->LoadBinData(ar, kSchematicFileVersion);
}

bool Contains(const Bytes& haystack, const Bytes& needle)
{
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
           haystack.end();
}

// The unscrambled schematic entry of an exported file.
Bytes SchematicOf(const std::string& path)
{
    EmbeddedFileArchiveReader reader{CString(path.c_str())};
    std::vector<std::unique_ptr<CMemFile>> files = reader.TakeMemoryFiles();
    return files.empty() ? Bytes() : files.front()->Data();
}

struct Fixture
{
    utilstest::TempFolder tmp;
    std::vector<std::string> marks;
    std::string module, plugin;
    Bytes rubyPayload;

    std::string Mark(const std::string& what)
    {
        marks.push_back(tmp / (what + ".mark"));
        return marks.back();
    }

    Fixture()
    {
        const std::string top = Mark("ruby-top"), init = Mark("ruby-init"),
                          load = Mark("ruby-loadState"), save = Mark("ruby-saveState");
        const std::string code = "File.write('" + top + "', 'top')\n" + "def init\n File.write('" +
                                 init + "', 'init')\nend\n" + "def loadState(v)\n File.write('" +
                                 load + "', 'load')\nend\n" + "def saveState\n File.write('" +
                                 save + "', 'save')\n 'state'\nend\n";
        // Marshal's dump of [nil, nil, nil] (format 4.8, an array of three, nil three times):
        // the script's loadState gets it, after init, when the state block is read to run.
        const std::string state = "\x04\x08[\x08"
                                  "000";
        rubyPayload = Payload(
            [&](CArchive& ar)
            {
                ar << CString(code.c_str()) << 30.0f << 20.0f << 6.0f << 0.5f << uint8_t(0);
                ar << int32_t(1) << int32_t(1) << int16_t(kConnectorTypeFloat) << CString("x")
                   << int16_t(kConnectorTypeFloat) << CString("y");
                ar << int32_t(state.size());
                ar.Write(state.data(), uint32_t(state.size()));
                ar << int32_t(1) << int32_t(3) << int32_t(0x200); // line 4: a flag, no error
            });
        const std::string byPath = tmp / "bypath.so";
        kestrune::WriteWholeFile(byPath, MarkerImage("marker.so", Mark("dll-path")));
        kestrune::WriteWholeFile(tmp / "pe.dll", MarkerImage("marker.dll", Mark("archive-pe")));
        kestrune::WriteWholeFile(tmp / "elf.dll", MarkerImage("marker.so", Mark("archive-elf")));
        module = tmp / "module.bin";
        {
            // Made inert itself: the script must not run in the test program either.
            TestEngine t;
            t.engine.SetCodeInert(true);
            auto* outer = static_cast<CInstCustom*>(CreateComponent(t.root, 1, &t.engine, 10, 10));
            Place(t.root, outer);
            Load(Place(outer, CreateComponent(outer, CInstRubyEdit::kTypeId, &t.engine, 2, 2)),
                 rubyPayload);
            auto embedding = [&](const char* build, const std::string& mark)
            {
                const Bytes image = MarkerImage(build, mark);
                return Payload(
                    [&](CArchive& ar)
                    {
                        ar << CString("marker.dll") << CString("marked") << int32_t(0) << uint8_t(1)
                           << uint32_t(image.size());
                        ar.Write(image.data(), uint32_t(image.size()));
                    });
            };
            const Bytes dlls[] = {
                Payload(
                    [&](CArchive& ar) {
                        ar << CString(byPath.c_str()) << CString("marked") << int32_t(0)
                           << uint8_t(0);
                    }),
                embedding("marker.dll", Mark("record-pe")),
                embedding("marker.so", Mark("record-elf")),
            };
            std::vector<CInst*> made;
            for (const Bytes& payload : dlls)
            {
                made.push_back(
                    Place(outer, CreateComponent(outer, CInstExternalDll::kTypeId, &t.engine, 20,
                                                 2 + 10 * int(made.size()))));
                Load(made.back(), payload);
            }
            // The library named by path takes its path and function from its inputs, as a
            // schematic gives them: from two String edit boxes.
            for (const std::string& text : {byPath, std::string("marked")})
            {
                auto* box = static_cast<CInstAllEdit*>(
                    CreateComponent(outer, kStringEditTypeId, &t.engine, 2, 20));
                Place(outer, box);
                box->m_stringValue = CString(text.c_str());
                Wire(outer, box, 0, made.front(), text == byPath ? 0 : 1);
            }
            EXPECT_TRUE(SaveModuleFile(outer, CString(module.c_str()), false));
        }
        plugin = tmp / "plugin.so";
        const kestrune::ChildProcessResult made = kestrune::RunChildProcess(
            "/usr/bin/python3",
            {std::string(KESTRUNE_FIXTURES) + "/plugin/make_plugin.py", "--module", module, "--out",
             plugin, "--name", "Hostile", "--dll", "C:\\lib\\pe.dll=" + (tmp / "pe.dll"), "--dll",
             "/lib/elf.dll=" + (tmp / "elf.dll")});
        EXPECT_EQ(made.exitCode, 0) << made.output;
    }

    std::vector<std::string> MarksLeft() const
    {
        std::vector<std::string> left;
        for (const std::string& m : marks)
            if (std::filesystem::exists(m))
                left.push_back(std::filesystem::path(m).filename().string());
        return left;
    }
};

std::string Joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& n : names)
        text += n + " ";
    return text;
}
} // namespace

TEST(FileCommandsRunNoCode, InfoAndTheExportsListAndExportWithoutRunningIt)
{
    Fixture f;
    ASSERT_TRUE(f.MarksLeft().empty()) << Joined(f.MarksLeft());
    const Bytes moduleFile = kestrune::ReadWholeFile(f.module);
    ASSERT_TRUE(Contains(moduleFile, f.rubyPayload));
    // The module's record: the file less its format version.
    const Bytes record(moduleFile.begin() + 2, moduleFile.end());
    const std::string outPlugin = f.tmp / "out.so", outApp = f.tmp / "out.app";

    struct Case
    {
        std::vector<std::string> arguments;
        std::vector<std::string> listed; // in the output
        std::string exported;            // whose schematic holds the module's record
    };
    const Case cases[] = {
        {{"info", f.plugin}, {"mod.kts", "C:\\lib\\pe.dll", "/lib/elf.dll", "\"Hostile\""}, ""},
        {{"export", f.module, "-o", outPlugin, "--plain", "--template", KESTRUNE_PLUGIN_LIBRARY},
         {"exported"},
         outPlugin},
        {{"export-app", f.module, "-o", outApp, "--plain", "--template", KESTRUNE_APP_TEMPLATE},
         {"exported"},
         outApp},
        {{"info", outPlugin}, {"mod.kts", "schematic: "}, ""},
        {{"info", outApp}, {"mod.kts", "application header:"}, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
        const kestrune::ChildProcessResult r =
            kestrune::RunChildProcess(KESTRUNE_TOOL, c.arguments);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        for (const std::string& text : c.listed)
            EXPECT_NE(r.output.find(text), std::string::npos) << text << "\n" << r.output;
        if (!c.exported.empty())
        {
            EXPECT_TRUE(Contains(SchematicOf(c.exported), record))
                << "the exported schematic does not hold the module's record unchanged";
        }
        EXPECT_TRUE(f.MarksLeft().empty()) << Joined(f.MarksLeft()) << "\n" << r.output;
    }

    // In this program, which runs the code of what it loads otherwise: the check behind info,
    // and the exports' load into an inert engine, whose library components, relinked as a
    // running schematic's are and called, open and call nothing.
    {
        EmbeddedFileArchiveReader reader{CString(f.plugin.c_str())};
        std::vector<std::unique_ptr<CMemFile>> files = reader.TakeMemoryFiles();
        ASSERT_FALSE(files.empty());
        CString error;
        EXPECT_TRUE(CanLoadExportedModule(files.front().get(), false, CString("plugin.so"), &error))
            << error.GetString();
        CSynth engine;
        engine.SetCodeInert(true);
        CInstCustom* module = LoadModuleFile(&engine, CString(f.module.c_str()), &error);
        ASSERT_NE(module, nullptr) << error.GetString();
        module->ReLinkStreamInputs();
        std::vector<CInst*> dlls;
        module->CollectComponentsOfType(&dlls, CInstExternalDll::kTypeId);
        EXPECT_EQ(dlls.size(), 3u);
        for (CInst* dll : dlls)
            dll->L2R_TriggerId(dll->NewStamp(), 4); // call
        EXPECT_TRUE(f.MarksLeft().empty()) << Joined(f.MarksLeft());
    }

    // Running is the application's job: the script runs (top level, init, loadState) and the
    // library named by path is opened; the embedded ones wait for a call.
    const kestrune::ChildProcessResult r = kestrune::RunChildProcess(outApp, {"--check"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Joined(f.MarksLeft()), "ruby-top.mark ruby-init.mark ruby-loadState.mark "
                                     "dll-path.mark ")
        << r.output;
}

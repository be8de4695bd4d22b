// Save-and-load checks of editing operations: a module-record fixture of
// tests/fixtures/modules/ loaded into an engine, the edited module saved, that save loaded in
// a fresh engine and saved again (the two saves must be byte-identical), and Debian's python3
// with tests/fixtures/modules/read_records.py (a Python struct reader) naming the records that
// differ between two saves. A header only.
#pragma once

#include "catalogue/ComponentFactory.h"
#include "engine/CPrimitiveSymbol.h"
#include "engine/CPrimitiveSymbolBuilders.h"
#include "engine/CSynth.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "platform/process/ChildProcess.h"
#include "schematic/CInstAllIn.h"
#include "schematic/CInstAllOut.h"
#include "schematic/CInstCustom.h"
#include "schematic/CModuleContents.h"
#include "tests/support/ModelTestComponents.h"
#include "tests/support/RecordBytes.h"
#include "tests/support/TestPaths.h"
#include "tests/support/TypedTestComponents.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace savedrecords
{
using Bytes = std::vector<uint8_t>;

// The test component types the module fixtures name, and the module boundary symbols.
inline void EnsureFixtureTypes()
{
    modeltest::EnsureTypedTestComponents();
    modeltest::EnsureWirelessTestComponents();
    auto** table = const_cast<CPrimitiveSymbol**>(GetPrimitiveSymbolTable());
    if (!table[CInstAllIn::kTypeId])
        BuildModuleInputSymbol(*NewPrimitiveSymbol(table, CInstAllIn::kTypeId), 20, "in");
    if (!table[CInstAllOut::kTypeId])
        BuildModuleOutputSymbol(*NewPrimitiveSymbol(table, CInstAllOut::kTypeId), 20, "out");
}

inline Bytes ReadModuleFixture(const std::string& name)
{
    std::ifstream in(KESTRUNE_FIXTURES + "/modules/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Loads a module record of the current version as the last component of the engine's root
// module and pairs the wireless senders by their saved paths, as after a whole schematic.
inline CInstCustom* LoadModuleRecord(modeltest::TestEngine& t, const Bytes& bytes)
{
    CMemFile file(bytes);
    CArchive ar(&file, CArchive::load);
    EXPECT_EQ(ar.ReadValue<int16_t>(), 1);
    auto* module = static_cast<CInstCustom*>(CreateComponent(t.root, 1, &t.engine, 0, 0));
    t.root->m_pContents->AddComponent(module);
    {
        ModuleLoadScope loading(&t.engine);
        module->LoadBin(ar, 156);
        t.engine.ResolveWirelessPaths();
    }
    EXPECT_EQ(ar.BytesRemaining(), 0u);
    return module;
}

// Saves the module, loads the save in a fresh engine and saves that: the two saves must be
// byte-identical. Answers the first save.
inline Bytes SaveLoadSave(CInstCustom* module)
{
    const Bytes saved = SaveRecord(module);
    modeltest::TestEngine fresh;
    const Bytes again = SaveRecord(LoadModuleRecord(fresh, saved));
    EXPECT_EQ(again, saved) << "a save loaded in a fresh engine saves differently";
    return saved;
}

// The reader's answer for two saves: "changed K", "added K", "removed K" lines, sorted, K the
// record's place ("m/c1/c0", "m/l2"); {"error: ..."} when a save does not read.
inline std::vector<std::string> DiffRecords(const Bytes& before, const Bytes& after)
{
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kestrune-records-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return {"error: no temporary folder"};
    const std::filesystem::path dir(pattern);
    const auto write = [&](const char* name, const Bytes& bytes)
    {
        std::ofstream out(dir / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return (dir / name).string();
    };
    const std::vector<std::string> argv{KESTRUNE_FIXTURES + "/modules/read_records.py", "diff",
                                        write("before.bin", before), write("after.bin", after)};
    const kestrune::ChildProcessResult r = kestrune::RunChildProcess("/usr/bin/python3", argv);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    EXPECT_EQ(r.outcome, kestrune::ChildOutcome::Exited);
    std::vector<std::string> lines;
    std::istringstream in(r.output);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return lines;
}
} // namespace savedrecords

// What the bus family's tests share: components made by type id inside the root module of an
// engine, a names source, and the payloads that tests/fixtures/stream/bus_payloads.py writes.
#pragma once

#include "engine/ComponentFactory.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "platform/process/ChildProcess.h"
#include "schematic/CModuleContents.h"
#include "tests/support/ModelTestComponents.h"
#include "tests/support/UtilsTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace busestest
{
template <class T> T* Make(modeltest::TestEngine& t, int typeId)
{
    CInst* c = CreateComponentById(typeId, &t.engine, t.root, 0, 0);
    EXPECT_NE(c, nullptr);
    return modeltest::Place(t.root, static_cast<T*>(c));
}

// A string source whose text a test sets; it stands for the names input's feeder.
inline modeltest::TestSource* NamesSource(modeltest::TestEngine& t, const char* text)
{
    auto* s = modeltest::Place(t.root, new modeltest::TestSource(t.root, modeltest::kString));
    s->s = CString(text);
    return s;
}

// The payload of one case, written by the Python oracle into a temporary folder.
inline std::vector<uint8_t> Payload(const std::string& name)
{
    utilstest::TempFolder folder;
    auto run = kestrune::RunChildProcess(
        "/usr/bin/python3",
        {std::string(KESTRUNE_FIXTURES) + "/stream/bus_payloads.py", folder.Path().string()});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::ifstream in(folder / (name + ".bin"), std::ios::binary);
    EXPECT_TRUE(in.good()) << "the oracle wrote no " << name;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline std::vector<uint8_t> SavePayload(CInst* c)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        c->SaveBinData(ar);
        ar.Flush();
    }
    return file.Data();
}

inline void LoadPayload(CInst* c, const std::vector<uint8_t>& bytes, int16_t version)
{
    CMemFile file(bytes);
    CArchive ar(&file, CArchive::load);
    c->LoadBinData(ar, version);
    EXPECT_EQ(ar.BytesRemaining(), 0u);
}
} // namespace busestest

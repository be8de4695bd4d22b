// What the bus family's tests share: components made by type id inside the root module of an
// engine, a names source, a probe of what reaches a stream consumer, and the payloads that
// tests/fixtures/stream/bus_payloads.py writes.
#pragma once

#include "engine/CInOutSymbol.h"
#include "engine/ComponentFactory.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "platform/process/ChildProcess.h"
#include "schematic/CModuleContents.h"
#include "tests/support/ModelTestComponents.h"
#include "tests/support/TestPaths.h"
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

// The calls that reach a stream consumer, in order, into a log the probes share: "offset ID"
// and "relink ID STAMP".
class Probe : public CInst
{
  public:
    Probe(CInstCustom* parent, int id, std::vector<std::string>* log)
        : CInst(0, nullptr, parent, 0, 0), m_id(id), m_log(log)
    {
        AppendInput(kConnectorTypeMono, 0, 3);
    }
    void L2R_OffsetChange(CInst*, int) override
    {
        m_log->push_back("offset " + std::to_string(m_id));
    }
    void L2R_ReLink(uint32_t stamp, int) override
    {
        m_log->push_back("relink " + std::to_string(m_id) + " " + std::to_string(stamp));
    }
    int m_id;
    std::vector<std::string>* m_log;
};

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

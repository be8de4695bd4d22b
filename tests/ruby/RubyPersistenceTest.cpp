// The Ruby component's record: save, load into a fresh component and save again gives the same
// bytes; the script's state comes back through doLoad and loadState; a truncated record is
// refused with the archive's exception, never read past its end.
#include "components/ruby/CInstRubyEdit.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "tests/ruby/RubyTestSupport.h"
#include "tests/support/ModelTestComponents.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{
constexpr int16_t kVersion = 156;

std::vector<uint8_t> Save(CInstRubyEdit* c)
{
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    c->SaveBinData(ar);
    ar.Flush();
    return file.Data();
}

void Load(CInstRubyEdit* c, const std::vector<uint8_t>& bytes)
{
    CMemFile file(bytes);
    CArchive ar(&file, CArchive::load);
    c->LoadBinData(ar, kVersion);
}
} // namespace

TEST(RubyPersistence, SaveLoadSaveKeepsEveryByteAndTheScriptsState)
{
    RubyTest::StartHost();
    modeltest::TestEngine t;
    auto* a = modeltest::Place(t.root, new CInstRubyEdit(1110, &t.engine, t.root, 0, 0));
    a->m_inputs[0]->m_label = "gain";
    a->SetCode("def saveState\n { 'n' => 41 + 1 }\nend\ndef loadState(v)\n @restored = "
               "v['n']\nend\n@restored");
    ASSERT_TRUE(a->PostRunCode(true, true));
    const std::vector<uint8_t> first = Save(a);

    auto* b = modeltest::Place(t.root, new CInstRubyEdit(1110, &t.engine, t.root, 0, 0));
    Load(b, first);
    EXPECT_STREQ(b->GetCode().GetString(), a->GetCode().GetString());
    EXPECT_STREQ(b->m_inputs[0]->m_label.GetString(), "gain");
    EXPECT_STREQ(b->GetResultText().GetString(), "42"); // the second run sees the restored state
    EXPECT_EQ(Save(b), first);

    for (size_t cut = 0; cut < first.size(); cut += 3)
    {
        auto* c = modeltest::Place(t.root, new CInstRubyEdit(1110, &t.engine, t.root, 0, 0));
        std::vector<uint8_t> shorter(first.begin(), first.begin() + static_cast<long>(cut));
        EXPECT_THROW(Load(c, shorter), CArchiveException) << cut;
    }
}

TEST(RubyPersistence, TheStateBlockIsPlainMarshalDataThatStandaloneRubyReads)
{
    RubyTest::StartHost();
    modeltest::TestEngine t;
    auto* a = modeltest::Place(t.root, new CInstRubyEdit(1110, &t.engine, t.root, 0, 0));
    a->SetCode("def saveState\n [1.5, 'x', :s]\nend");
    ASSERT_TRUE(a->PostRunCode(true, true));
    std::string state;
    auto* save = new CTimedEventRunRubyLoadSave;
    save->m_pTargetComponent = a;
    save->m_pBytes = &state;
    ASSERT_TRUE(a->PostEvent(save));
    ASSERT_FALSE(state.empty());
    const std::string path = testing::TempDir() + "ruby-state.bin";
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(state.data(), 1, state.size(), f);
        std::fclose(f);
    }
    const std::string command =
        "/usr/bin/ruby3.1 -e 'p Marshal.load(File.binread(ARGV[0]))' " + path;
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, p) != nullptr;
    EXPECT_EQ(pclose(p), 0);
    ASSERT_TRUE(read);
    EXPECT_STREQ(line, "[[\"\"], [], [1.5, \"x\", :s]]\n");
}

// The Ruby component's record: save, load into a fresh component and save again gives the same
// bytes; the script's state comes back through doLoad and loadState; a truncated record is
// refused with the archive's exception, never read past its end. The older layouts and the
// record that ends after the state block (below format version 144) are checked against
// Python's struct (tests/fixtures/ruby/ruby_record.py), as are the saved line flags; failures
// of the state methods become the error text; the default code file is read and written raw.
#include "components/ruby/CInstRubyEdit.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "tests/ruby/RubyTestSupport.h"
#include "tests/support/ModelTestComponents.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/SettingsTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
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

void Load(CInstRubyEdit* c, const std::vector<uint8_t>& bytes, int16_t version = kVersion)
{
    CMemFile file(bytes);
    CArchive ar(&file, CArchive::load);
    c->LoadBinData(ar, version);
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
    const auto bytes = std::make_shared<std::string>();
    auto* save = new CTimedEventRunRubyLoadSave;
    save->m_pTargetComponent = a;
    save->m_pBytes = bytes;
    ASSERT_TRUE(a->PostEvent(save));
    const std::string& state = *bytes;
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

namespace
{
// What ruby_record.py reads of the bytes as a record of that version.
std::string ReadRecord(const std::vector<uint8_t>& bytes, int version)
{
    utilstest::TempFolder tmp;
    utilstest::WriteFile(tmp / "record", std::string(bytes.begin(), bytes.end()));
    const std::string out =
        pythonoracle::Run("ruby/ruby_record.py", {"read", tmp / "record", std::to_string(version)});
    return out.substr(0, out.find('\n'));
}

// A record that ruby_record.py writes.
std::vector<uint8_t> MakeRecord(int version, const std::string& code,
                                const std::vector<std::string>& flags)
{
    utilstest::TempFolder tmp;
    std::vector<std::string> args{"make", tmp / "record", std::to_string(version), code};
    args.insert(args.end(), flags.begin(), flags.end());
    pythonoracle::Run("ruby/ruby_record.py", args);
    const std::string bytes = utilstest::ReadFile(tmp / "record");
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// A Ruby component placed in the engine's root module; with code, the code has run once.
CInstRubyEdit* AddRuby(modeltest::TestEngine& t, const char* code = nullptr)
{
    auto* c = modeltest::Place(t.root, new CInstRubyEdit(1110, &t.engine, t.root, 0, 0));
    if (code)
    {
        c->SetCode(code);
        EXPECT_TRUE(c->PostRunCode(true, true));
    }
    return c;
}

// The "flags=..." part of what the current layout saves.
std::string SavedFlags(CInstRubyEdit* c)
{
    const std::string record = ReadRecord(Save(c), kVersion);
    const size_t from = record.find("flags=") + 6;
    return record.substr(from, record.find(' ', from) - from);
}
} // namespace

TEST(RubyPersistence, EachLayoutsLineFlagsAndTheRecordThatEndsWithoutThem)
{
    RubyTest::StartHost();
    modeltest::TestEngine t;
    auto* c = AddRuby(t);
    // Loaded one after another into the same component: a layout without flags, or a dense
    // list of none, keeps the flags it had.
    struct Step
    {
        int version;
        std::vector<std::string> flags;
        const char* saved;
    };
    const Step steps[] = {
        {153, {"2:7"}, "2:7"},
        {150, {}, "2:7"},
        {153, {}, ""},
        {150, {"0", "5", "0"}, "1:5"},
        {153, {"4:1", "1:3", "4:9"}, "1:3,4:9"}, // ascending; a later pair of a line wins
        {143, {}, "1:3,4:9"},
        {115, {}, "1:3,4:9"},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.version);
        Load(c, MakeRecord(step.version, "x = 1", step.flags), static_cast<int16_t>(step.version));
        EXPECT_EQ(SavedFlags(c), step.saved);
    }

    // Below format version 144 the record ends after the state block.
    c->SetCode("def saveState\n 'kept'\nend");
    ASSERT_TRUE(c->PostRunCode(true, true));
    const std::vector<uint8_t> current = Save(c);
    const std::string fields = ReadRecord(current, kVersion); // "... state=N flags=... rest=0"
    const std::string head = fields.substr(0, fields.find(" flags="));
    EXPECT_EQ(fields, head + " flags=1:3,4:9 rest=0");
    EXPECT_EQ(head.find("state=0"), std::string::npos) << head;
    t.engine.SetSchematicWriteVersion(143);
    const std::vector<uint8_t> old = Save(c);
    EXPECT_EQ(ReadRecord(old, 143), head + " flags=- rest=0");
    EXPECT_EQ(std::vector<uint8_t>(current.begin(), current.begin() + old.size()), old);
    t.engine.SetSchematicWriteVersion(144);
    EXPECT_EQ(Save(c), current);
}

TEST(RubyPersistence, ASavedErrorFlagShowsForCodeThatIsNotRun)
{
    RubyTest::StartHost();
    modeltest::TestEngine t;
    struct Row
    {
        const char* code;
        const char* flag;
        const char* error;
        int line;
    };
    const Row rows[] = {
        {"x = 1", "4:1", "Line 5: error", 4},
        {"x = 1", "4:257", "Line 5: error", 4},
        {"x = 1", "4:256", "", -1},    // the low byte is clear
        {"def f\nend", "4:1", "", -1}, // code with methods runs instead
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::string(row.code) + " " + row.flag);
        auto* c = AddRuby(t);
        Load(c, MakeRecord(153, row.code, {"1:256", row.flag}), 153);
        EXPECT_STREQ(c->GetErrorText().GetString(), row.error);
        EXPECT_EQ(c->GetErrorLine(), row.line);
    }
}

TEST(RubyPersistence, AFailingStateMethodBecomesTheErrorTextAndStopsTheSecondRun)
{
    RubyTest::StartHost();
    modeltest::TestEngine t;
    auto* a = AddRuby(t, "def saveState\n 1\nend\ndef loadState(v)\n raise 'cannot restore'\nend");
    const std::vector<uint8_t> saved = Save(a);
    EXPECT_STREQ(a->GetErrorText().GetString(), "");

    auto* b = AddRuby(t);
    Load(b, saved);
    const std::string error = b->GetErrorText().GetString();
    EXPECT_NE(error.find("cannot restore"), std::string::npos) << error;
    // The second run would have cleared it.
    EXPECT_TRUE(error.ends_with(" (in method 'loadState')")) << error;

    auto* c = AddRuby(t, "def saveState\n raise 'cannot save'\nend");
    const std::vector<uint8_t> failed = Save(c);
    const std::string failedFields = ReadRecord(failed, kVersion);
    EXPECT_NE(failedFields.find(" state=0 flags= rest=0"), std::string::npos) << failedFields;
    const std::string saveError = c->GetErrorText().GetString();
    EXPECT_NE(saveError.find("cannot save"), std::string::npos) << saveError;
    EXPECT_TRUE(saveError.ends_with(" (in method 'saveState')")) << saveError;
}

TEST(RubyPersistence, TheDefaultCodeFileHoldsTheCodesRawBytes)
{
    RubyTest::StartHost();
    testenv::ScopedSettingsEnv home;
    const std::string snippets = home.DataHome() + "/Kestrune/Snippets";
    const std::string file = snippets + "/{default}.txt";
    EXPECT_STREQ(GetDefaultCodePath().GetString(), file.c_str());
    EXPECT_STREQ(LoadDefaultCode().GetString(), ""); // no file
    modeltest::TestEngine t;
    auto* c = AddRuby(t);
    const CString code("# caf\xe9\r\nx = 1\n");
    c->SetCode(code);
    // The folder is not made here: nothing is written without it.
    EXPECT_FALSE(c->SaveDefaultCode());
    EXPECT_FALSE(std::filesystem::exists(snippets));
    std::filesystem::create_directories(snippets);
    EXPECT_TRUE(c->SaveDefaultCode());
    EXPECT_EQ(utilstest::ReadFile(file), code.Str());
    EXPECT_TRUE(LoadDefaultCode() == code);

    // New components take it in the editing environment only.
    EXPECT_TRUE(AddRuby(t)->GetCode() == code);
    {
        testenv::ScopedRunMode plugin(kRunModePlugin);
        EXPECT_STREQ(AddRuby(t)->GetCode().GetString(), "");
    }

    // Read in chunks of 100 bytes, each up to its first zero byte.
    const std::string a(50, 'a'), b(49, 'b'), tail(50, 'c');
    utilstest::WriteFile(file, a + std::string(1, '\0') + b + tail);
    EXPECT_EQ(LoadDefaultCode().Str(), a + tail);
    utilstest::WriteFile(file, std::string(100, 'd'));
    EXPECT_EQ(LoadDefaultCode().Str(), std::string(100, 'd'));
    utilstest::WriteFile(file, "");
    EXPECT_STREQ(LoadDefaultCode().GetString(), "");
}

// The machine and disk components against outside oracles: the adapters' addresses in a
// network namespace with veth pairs of set addresses (one address twice) against `ip -o link`,
// the volume serial against `stat -f -c %i /`, the file finder against Python's os.listdir,
// and the float-vector record against Python's struct.pack.
#include "components/system/CInstSystemFiles.h"
#include "components/system/FloatVector.h"
#include "platform/app/CAppSettings.h"
#include "platform/files/FileFind.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "platform/process/ChildProcess.h"
#include "platform/text/StringUtils.h"
#include "tests/support/ModelTestComponents.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/UtilsTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <sstream>

using namespace modeltest;

namespace
{
// Only the output comes back. The exit code is dropped, so a tool that fails shows up as a
// mismatch in the caller's comparison.
std::string RunTool(const std::string& program, const std::vector<std::string>& args)
{
    return kestrune::RunChildProcess(program, args).output;
}

// The digits must come out upper-case, as the Python side of the comparison applies upper() to its
// own.
std::string Hex(const std::vector<uint8_t>& bytes)
{
    std::string text;
    AppendHexBytes(text, bytes.data(), bytes.size());
    return text;
}
} // namespace

// The lambda does its work inside the private network and hands back one string: the component's
// list, a newline, then the list built from ip. A text in brackets instead means that the setup
// could not be made, and the test is skipped.
TEST(SystemFiles, AdapterAddressesComeOnceEachInInterfaceOrder)
{
    const std::string answer = privatenet::RunInOwnNetwork(
        []
        {
            // v0 and v2 share an address to prove that repeats are dropped, and v1 ends in a2 so
            // that the change to upper case has a letter to work on. The && chain makes one
            // failing step fail the whole setup.
            const char* setup = "ip link add v0 type veth peer name v1 && "
                                "ip link set v0 address 02:00:00:00:00:01 && "
                                "ip link set v1 address 02:00:00:00:00:a2 && "
                                "ip link add v2 type veth peer name v3 && "
                                "ip link set v2 address 02:00:00:00:00:01 && "
                                "ip link set v3 address 02:00:00:00:00:03";
            if (std::system(setup) != 0)
                return std::string("(no veth)");
            // The oracle: ip's own list, in interface order, all-zero and repeated ones out.
            std::istringstream lines(RunTool("ip", {"-o", "link"}));
            std::string expected, line;
            // 17 characters are six pairs of hex digits and five colons. The \w+ accepts whatever
            // link type ip prints before the address.
            const std::regex address("link/\\w+ ([0-9a-f:]{17})");
            while (std::getline(lines, line))
            {
                std::smatch m;
                // A line without a link address is passed over, and so is the all-zero address,
                // which the loopback interface carries.
                if (!std::regex_search(line, m, address) || m[1] == "00:00:00:00:00:00")
                    continue;
                std::string text = m[1];
                for (char& c : text)
                    c = c == ':' ? '-' : static_cast<char>(std::toupper(c));
                // Searching the joined list is enough to find a repeat: an address has a fixed
                // length and holds no comma, so a match cannot span two entries.
                if (expected.find(text) == std::string::npos)
                    expected += (expected.empty() ? "" : ",") + text;
            }
            return std::string(GetMacAddressList().GetString()) + "\n" + expected;
        });
    if (answer == "(no namespace)" || answer == "(no veth)")
        GTEST_SKIP() << answer;
    // Neither list holds a newline, so the first one is the border between the component's answer
    // and the expected text.
    const size_t cut = answer.find('\n');
    ASSERT_NE(cut, std::string::npos) << answer;
    EXPECT_EQ(answer.substr(0, cut), answer.substr(cut + 1));
    // The repeated address once: three of the five (lo has none).
    EXPECT_EQ(std::count(answer.begin() + static_cast<long>(cut), answer.end(), ','), 2);
    // The search starts at the border, so it reads the expected half. With the equality above it
    // also proves the dashes and capitals of the component's half, and that the two are not equal
    // merely by being empty.
    EXPECT_NE(answer.find("02-00-00-00-00-A2", cut), std::string::npos);
}

TEST(SystemFiles, TheSerialIsTheUpperHalfOfStatsFileSystemId)
{
    const std::string id = RunTool("stat", {"-f", "-c", "%i", "/"});
    // stat prints the id in hex, hence base 16; parsing stops at the newline. An id of
    // 12ab34cd00000001 shifted right by 32 bits leaves 12ab34cd, which is expected as "12AB34CD".
    // %X adds no leading zeros, so a small upper half gives a shorter text.
    const unsigned long long fsid = std::strtoull(id.c_str(), nullptr, 16);
    EXPECT_EQ(GetRootVolumeSerial(), FormatString("%X", static_cast<unsigned>(fsid >> 32)));
    TestEngine t;
    auto* serial = Place(t.root, new CInstHDSerial(531, &t.engine, t.root, 0, 0));
    auto* sink = Place(t.root, new TestSink(t.root, kString));
    Wire(t.root, serial, 0, sink, 0);
    // One trigger on the component must reach the sink once, and the text pulled through the link
    // must be the one the free function returns.
    serial->L2R_TriggerId(t.engine.NewStamp(), 0);
    EXPECT_EQ(sink->triggers, 1);
    EXPECT_EQ(sink->PullString(), GetRootVolumeSerial());
}

TEST(SystemFiles, FindFilesListsAsTheFileSystemDoes)
{
    utilstest::TempFolder tmp;
    // The names cover both letter cases, a name without a dot and one with two dots. The folder
    // made next must be listed like a file.
    for (const char* name : {"a.txt", "B.TXT", "noext", "c.wav", "x.txt.bak"})
        utilstest::WriteFile(tmp / name, "x");
    std::filesystem::create_directory(tmp.Path() / "sub");
    const std::string folder = tmp.Path().string();
    const std::vector<std::string> listed = pythonoracle::Lines(
        RunTool("/usr/bin/python3",
                {"-c", "import os,sys\nfor n in os.listdir(sys.argv[1]): print(n)", folder}));
    std::vector<std::string> all;
    // os.listdir leaves out "." and "..", while the finder returns them. They are put in brackets
    // here so that the loop below can count them apart; no test file's name starts with a bracket.
    for (const CString& name : kestrune::FindMatchingFiles(CString(folder + "/*.*")))
        if (!(name == ".") && !(name == ".."))
            all.push_back(name.Str());
        else
            all.push_back("(" + name.Str() + ")");
    std::vector<std::string> plain;
    int dots = 0;
    // The comma expression gives both branches an int, as push_back returns nothing.
    for (const std::string& n : all)
        n[0] == '(' ? ++dots : (plain.push_back(n), 0);
    EXPECT_EQ(dots, 2); // "." and ".."
    // Neither list is sorted, so the finder must keep the order in which the file system hands out
    // the entries. "*.*" must also match noext and sub, which have no dot.
    EXPECT_EQ(plain, listed);

    struct Case
    {
        const char* pattern;
        std::vector<std::string> names;
    };
    // Matching ignores case both ways: "*.txt" finds B.TXT and "?.WAV" finds c.wav. The pattern
    // must cover the whole name, so "*.txt" does not take x.txt.bak.
    for (const Case& c : {Case{"*.txt", {"a.txt", "B.TXT"}}, Case{"?.WAV", {"c.wav"}},
                          Case{"no*", {"noext"}}, Case{"*.bak", {"x.txt.bak"}}, Case{"zz*", {}}})
    {
        std::vector<std::string> got;
        for (const CString& name : kestrune::FindMatchingFiles(CString(folder + "/" + c.pattern)))
            got.push_back(name.Str());
        // Both sides are sorted because the directory's order is not known in advance; in byte
        // order B.TXT comes before a.txt.
        std::sort(got.begin(), got.end());
        std::vector<std::string> want = c.names;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << c.pattern;
    }
    EXPECT_TRUE(kestrune::FindMatchingFiles("relative/*.*").empty());

    TestEngine t;
    // Input 0 takes the pattern and input 1 starts the search. Output 2 fires when it is done,
    // output 1 gives the number of names and output 0 the names as text.
    auto* find = Place(t.root, new CInstFindFiles(271, &t.engine, t.root, 0, 0));
    auto* pattern = Place(t.root, new TestSource(t.root, kString));
    pattern->s = CString(folder + "/*.txt");
    Wire(t.root, pattern, 0, find, 0);
    auto* done = Place(t.root, new TestSink(t.root, kTrigger));
    Wire(t.root, find, 2, done, 0);
    find->L2R_TriggerId(t.engine.NewStamp(), 1);
    EXPECT_EQ(done->triggers, 1);
    EXPECT_EQ(find->R2L_GetInt(0, 1), 2);
    const CString text = find->R2L_GetString(0, 0);
    // Either order is accepted. Each name ends with its own line break, the last one too.
    EXPECT_TRUE(text == "a.txt\r\nB.TXT\r\n" || text == "B.TXT\r\na.txt\r\n") << text.Str();
}

TEST(SystemFiles, FloatVectorsAreStructPackedRecords)
{
    const std::vector<float> values{1.0f, 0.5f, -2.25f};
    CMemFile out;
    {
        CArchive ar(&out, CArchive::store);
        WriteFloatVector(ar, values);
        // A marker behind the record: the reads below must find 77 next, which shows that they
        // stopped exactly at the record's end.
        ar << int32_t(77);
        ar.Flush();
    }
    // The record is a little-endian 32-bit count followed by the floats, so 4 + 12 bytes here, and
    // the marker adds 4 more. print ends its line, hence the "\n" in the comparison.
    const std::string packed = RunTool(
        "/usr/bin/python3",
        {"-c",
         "import "
         "struct\nprint((struct.pack('<i3f',3,1,0.5,-2.25)+struct.pack('<i',77)).hex().upper())"});
    EXPECT_EQ(Hex(out.Data()) + "\n", packed);

    struct Case
    {
        size_t size;
        std::vector<float> want;
    };
    // The target vector keeps its size. With 2 slots the third stored value is read and dropped;
    // with 5 slots the last two get the fill value 9.
    for (const Case& c : {Case{2, {1.0f, 0.5f}}, Case{3, {1.0f, 0.5f, -2.25f}},
                          Case{5, {1.0f, 0.5f, -2.25f, 9.0f, 9.0f}}})
    {
        CMemFile in(out.Data());
        CArchive ar(&in, CArchive::load);
        std::vector<float> got(c.size, 0.0f);
        ReadFloatVector(ar, got, 9.0f);
        EXPECT_EQ(got, c.want) << c.size;
        EXPECT_EQ(ar.ReadValue<int32_t>(), 77) << "the record is read whole: " << c.size;
    }
    // A count of zero or below reads no values, and both slots get the fill value. The bytes are
    // laid out by hand, lowest first.
    for (int32_t count : {0, -4})
    {
        CMemFile in(std::vector<uint8_t>{uint8_t(count), uint8_t(count >> 8), uint8_t(count >> 16),
                                         uint8_t(count >> 24)});
        CArchive ar(&in, CArchive::load);
        std::vector<float> got(2, 0.0f);
        ReadFloatVector(ar, got, 3.0f);
        EXPECT_EQ(got, (std::vector<float>{3.0f, 3.0f}));
    }
    CMemFile in(std::vector<uint8_t>{0x10, 0, 0, 0, 0, 0, 0x80, 0x3F});
    CArchive ar(&in, CArchive::load);
    std::vector<float> got(2, 0.0f);
    EXPECT_THROW(ReadFloatVector(ar, got, 3.0f), CArchiveException); // 16 values, one present
    // The failed read leaves the target as it was: neither the value that was present nor the fill
    // value 3 has been written.
    EXPECT_EQ(got, (std::vector<float>{0.0f, 0.0f}));

    CString text;
    AppendFloatVectorText(text, {1.0f, 0.5f});
    EXPECT_EQ(text, "1.000000\t0.500000");
    // An empty vector appends nothing, and the text already there stays.
    AppendFloatVectorText(text, {});
    EXPECT_EQ(text, "1.000000\t0.500000");
}

TEST(SystemFiles, LogAndPluginFolderAnswerTheirTexts)
{
    TestEngine t;
    auto* log = Place(t.root, new CInstLog(52, &t.engine, t.root, 0, 0));
    auto* in = Place(t.root, new TestSource(t.root, kString));
    in->s = "ignored";
    Wire(t.root, in, 0, log, 0);
    log->L2R_TriggerId(t.engine.NewStamp(), 1);
    // The log component accepts a linked text and a trigger but answers with an empty string.
    EXPECT_TRUE(log->R2L_GetString(0, 0).IsEmpty());
    auto* folder = Place(t.root, new CInstPluginFolder(456, &t.engine, t.root, 0, 0));
    auto* outside = Place(t.root, new TestSource(t.root, kString));
    outside->s = "/opt/plugins";
    // The source exists but is not linked yet, so the folder comes from the application settings.
    // Once linked, the input's text takes precedence.
    EXPECT_EQ(folder->R2L_GetString(t.engine.NewStamp(), 0),
              CString(GetAppSettings()->m_vstExport[1].m_folder));
    Wire(t.root, outside, 0, folder, 0);
    EXPECT_EQ(folder->R2L_GetString(t.engine.NewStamp(), 0), "/opt/plugins");
}

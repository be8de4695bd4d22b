// The archive of embedded files against an independent Python writer and reader
// (tests/fixtures/plugin/embedded_archive.py): what Python writes, our reader reads; what our
// writer writes, Python parses. Damaged directories load nothing and say so.
#include "plugin/EmbeddedFileArchive.h"

#include "platform/msgbox/MessageSink.h"
#include "tests/files/FilesTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <type_traits>

using filestest::Bytes;
using filestest::Hex;
using filestest::Pattern;

namespace
{
struct LayoutEntry
{
    std::string name;
    std::vector<uint8_t> data;
    bool scrambled;
};

std::string JsonString(const std::string& s)
{
    std::string out = "\"";
    for (unsigned char c : s)
    {
        if (c < 0x20 || c == '"' || c == '\\')
        {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        }
        else
            out += char(c);
    }
    return out + "\"";
}

// Python writes the archive: template bytes, entries, and optional damage.
void PythonWrite(const utilstest::TempFolder& tmp, const std::string& out,
                 const std::vector<uint8_t>& templ, const std::vector<LayoutEntry>& entries,
                 const std::string& tamper = "{}")
{
    std::string layout = "{\"template\": \"" + Hex(templ) + "\", \"entries\": [";
    for (size_t i = 0; i < entries.size(); ++i)
        layout += (i ? ", " : "") + std::string("{\"name\": ") + JsonString(entries[i].name) +
                  ", \"data\": \"" + Hex(entries[i].data) +
                  "\", \"scrambled\": " + (entries[i].scrambled ? "true" : "false") + "}";
    layout += "], \"tamper\": " + tamper + "}";
    utilstest::WriteFile(tmp / "layout.json", layout);
    filestest::RunScript("embedded_archive.py", {"write", out, tmp / "layout.json"});
}

struct ParsedEntry
{
    std::string name;
    int offset;
    int size;
    std::string hex;
};

// Python parses the archive; entries in directory (writing) order.
std::vector<ParsedEntry> PythonParse(const std::string& path, int* templateLength = nullptr)
{
    std::istringstream lines(filestest::RunScript("embedded_archive.py", {"parse", path}));
    std::vector<ParsedEntry> out;
    std::string line;
    while (std::getline(lines, line))
    {
        if (line.rfind("template ", 0) == 0)
        {
            if (templateLength)
                *templateLength = std::stoi(line.substr(9));
            continue;
        }
        std::istringstream fields(line);
        std::string tag, name, offset, size, hex;
        std::getline(fields, tag, '\t');
        std::getline(fields, name, '\t');
        std::getline(fields, offset, '\t');
        std::getline(fields, size, '\t');
        std::getline(fields, hex, '\t');
        out.push_back({name, std::stoi(offset), std::stoi(size), hex});
    }
    return out;
}

std::vector<uint8_t> MemoryBytes(const CMemFile& file)
{
    return file.Data();
}

size_t CountFiles(const std::filesystem::path& folder)
{
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder))
        ++n;
    return n;
}
} // namespace

static_assert(std::is_same_v<EmbeddedDllMap::mapped_type, std::shared_ptr<MemoryDll>>,
              "embedded DLLs are shared between the maps of plugin instances");

TEST(EmbeddedFileArchive, ReadsWhatPythonWroteLastEntryFirst)
{
    utilstest::TempFolder tmp;
    const std::vector<uint8_t> templ = Pattern(100, 7), dll = Pattern(300, 9);
    const std::vector<uint8_t> schematic = Bytes("a schematic stream");
    PythonWrite(tmp, tmp / "plugin.so", templ,
                {{"lib/ext.dll", dll, false}, {"mod.kts", schematic, true}});

    kestrune::MessageCapture messages;
    EmbeddedFileArchiveReader reader(CString(tmp / "plugin.so"));
    const auto& entries = reader.GetEntries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "mod.kts");
    EXPECT_EQ(entries[0].offset, 400);
    EXPECT_EQ(entries[0].size, int32_t(schematic.size()));
    EXPECT_EQ(entries[1].name, "lib/ext.dll");
    EXPECT_EQ(entries[1].offset, 100);
    EXPECT_EQ(entries[1].size, 300);

    auto files = reader.TakeMemoryFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0]->GetPosition(), 0u);
    EXPECT_EQ(MemoryBytes(*files[0]), schematic);
    EmbeddedDllMap dlls = reader.TakeDllMap();
    ASSERT_EQ(dlls.size(), 1u);
    ASSERT_EQ(dlls.count("lib/ext.dll"), 1u);
    EXPECT_EQ(dlls["lib/ext.dll"], nullptr); // the image loader does not map images yet
    EXPECT_TRUE(messages.Texts().empty());
}

TEST(EmbeddedFileArchive, TwoSchematicsComeBackLastWrittenFirst)
{
    utilstest::TempFolder tmp;
    PythonWrite(tmp, tmp / "a.bin", {},
                {{"first.kts", Bytes("one"), true}, {"second.kts", Bytes("two"), true}});
    EmbeddedFileArchiveReader reader(CString(tmp / "a.bin"));
    auto files = reader.TakeMemoryFiles();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(MemoryBytes(*files[0]), Bytes("two"));
    EXPECT_EQ(MemoryBytes(*files[1]), Bytes("one"));
}

TEST(EmbeddedFileArchive, KindsAreToldByCaseSensitiveEndings)
{
    struct Case
    {
        std::string name;
        std::string readName; // the name as the reader keeps it
        bool schematic;
        bool dll;
    };
    const Case cases[] = {
        {"mod.KTS", "mod.KTS", false, false},
        {"x.Dll", "x.Dll", false, false},
        {"info.inf", "info.inf", false, false},
        {"", "", false, false},
        {"kts", "kts", false, false},
        {"cut.kts\0junk", "cut.kts", true, false},
        {"path/x.dll", "path/x.dll", false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.readName);
        utilstest::TempFolder tmp;
        PythonWrite(tmp, tmp / "a.bin", Pattern(5),
                    {{std::string(c.name.c_str(), c.name.size()), Bytes("data"), true}});
        EmbeddedFileArchiveReader reader(CString(tmp / "a.bin"));
        ASSERT_EQ(reader.GetEntries().size(), 1u);
        EXPECT_EQ(reader.GetEntries()[0].name.Str(), c.readName);
        auto files = reader.TakeMemoryFiles();
        EXPECT_EQ(files.size(), c.schematic ? 1u : 0u);
        if (c.schematic && !files.empty())
        {
            EXPECT_EQ(MemoryBytes(*files[0]), Bytes("data"));
        }
        EXPECT_EQ(reader.TakeDllMap().size(), c.dll ? 1u : 0u);
    }
}

TEST(EmbeddedFileArchive, EmptySchematicGivesNoMemoryFile)
{
    utilstest::TempFolder tmp;
    PythonWrite(tmp, tmp / "a.bin", Pattern(8), {{"mod.kts", {}, true}});
    EmbeddedFileArchiveReader reader(CString(tmp / "a.bin"));
    EXPECT_EQ(reader.GetEntries().size(), 1u);
    EXPECT_TRUE(reader.TakeMemoryFiles().empty());
}

TEST(EmbeddedFileArchive, NoMagicOrNoEntriesIsNoArchiveAndNoError)
{
    utilstest::TempFolder tmp;
    kestrune::MessageCapture messages;
    utilstest::WriteFile(tmp / "plain.so", std::string(5000, 'x'));
    utilstest::WriteFile(tmp / "tiny", "QTRV");
    PythonWrite(tmp, tmp / "empty.bin", Pattern(50), {});
    PythonWrite(tmp, tmp / "cut.bin", Pattern(50), {{"mod.kts", Bytes("abc"), true}},
                "{\"cut\": 1}");
    for (const char* name : {"plain.so", "empty.bin", "cut.bin"})
    {
        EmbeddedFileArchiveReader reader(CString(tmp / name));
        EXPECT_TRUE(reader.GetEntries().empty()) << name;
        EXPECT_TRUE(reader.TakeMemoryFiles().empty()) << name;
    }
    EXPECT_TRUE(messages.Texts().empty());
}

TEST(EmbeddedFileArchive, FileThatCannotBeOpenedGivesNoEntries)
{
    utilstest::TempFolder tmp;
    for (const std::string& path : {tmp / "missing.so", tmp.Path().string()})
    {
        EmbeddedFileArchiveReader reader{CString(path)};
        EXPECT_TRUE(reader.GetEntries().empty());
        EXPECT_TRUE(reader.TakeMemoryFiles().empty());
        EXPECT_TRUE(reader.TakeDllMap().empty());
    }
}

// Every length and offset read from the directory is checked against the file: a damaged
// directory loads nothing, says so once, and never allocates what it names.
TEST(EmbeddedFileArchive, DamagedDirectoryLoadsNothingAndSaysSo)
{
    const char* const tampers[] = {
        "{\"count\": 2147483647}",
        "{\"count\": -1}",
        "{\"count\": 3}",
        "{\"records\": {\"1\": {\"name_length\": -1}}}",
        "{\"records\": {\"1\": {\"name_length\": 2000000000}}}",
        "{\"records\": {\"1\": {\"name_length\": 60}}}",
        "{\"records\": {\"0\": {\"size\": 2147483647}}}",
        "{\"records\": {\"1\": {\"size\": -1}}}",
        "{\"records\": {\"0\": {\"offset\": 2147483000}}}",
        "{\"records\": {\"1\": {\"offset\": -4}}}",
        "{\"records\": {\"1\": {\"size\": 12}}}",   // reaches into the directory
        "{\"records\": {\"1\": {\"offset\": 20}}}", // the same bytes as the first entry
    };
    for (const char* tamper : tampers)
    {
        SCOPED_TRACE(tamper);
        utilstest::TempFolder tmp;
        PythonWrite(tmp, tmp / "a.bin", Pattern(20),
                    {{"mod.kts", Bytes("abcdefgh"), true}, {"b.kts", Bytes("0123"), true}}, tamper);
        kestrune::MessageCapture messages;
        EmbeddedFileArchiveReader reader(CString(tmp / "a.bin"));
        EXPECT_TRUE(reader.GetEntries().empty());
        EXPECT_TRUE(reader.TakeMemoryFiles().empty());
        ASSERT_EQ(messages.Texts().size(), 1u);
        EXPECT_NE(messages.Texts()[0].Find("are damaged"), -1) << messages.Texts()[0];
        EXPECT_NE(messages.Texts()[0].Find("a.bin"), -1) << messages.Texts()[0];
    }
}

TEST(EmbeddedFileArchive, ReadsFromAMemoryFile)
{
    utilstest::TempFolder tmp;
    PythonWrite(tmp, tmp / "a.bin", Pattern(3), {{"m.kts", Bytes("xyz"), true}});
    std::string bytes = utilstest::ReadFile(tmp / "a.bin");
    CMemFile file(bytes.data(), bytes.size());
    EmbeddedFileArchiveReader reader(file);
    auto files = reader.TakeMemoryFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(MemoryBytes(*files[0]), Bytes("xyz"));
}

TEST(EmbeddedFileArchive, ScrambleRestartsForEveryCall)
{
    CMemFile file;
    std::vector<uint8_t> a = Pattern(9), b = a;
    WriteScrambled(file, a.data(), uint32_t(a.size()));
    WriteScrambled(file, b.data(), uint32_t(b.size()));
    EXPECT_EQ(std::vector<uint8_t>(file.Data().begin(), file.Data().begin() + 9),
              std::vector<uint8_t>(file.Data().begin() + 9, file.Data().end()));
    EXPECT_NE(std::vector<uint8_t>(file.Data().begin(), file.Data().begin() + 9), Pattern(9));
    file.Seek(0, CFile::begin);
    std::vector<uint8_t> back(20);
    EXPECT_EQ(ReadUnscrambled(file, back.data(), 20), 18u);
    back.resize(9);
    EXPECT_EQ(back, Pattern(9));
}

TEST(EmbeddedFileArchive, WriterOutputParsesInPythonAndReadsBack)
{
    utilstest::TempFolder tmp;
    const std::vector<uint8_t> templ = Pattern(777, 3), dll = Pattern(1234, 4);
    const std::vector<uint8_t> schematic = Pattern(4321, 5);
    utilstest::WriteFile(tmp / "template.so", std::string(templ.begin(), templ.end()));
    utilstest::WriteFile(tmp / "ext.dll", std::string(dll.begin(), dll.end()));
    std::filesystem::create_directory(tmp / "temp");

    CMemFile memory(schematic.data(), schematic.size());
    EmbeddedFileArchiveWriter writer(CString(tmp / "template.so"), CString(tmp / "temp"));
    EXPECT_TRUE(writer.AddFile(CString(tmp / "ext.dll")));
    EXPECT_FALSE(writer.AddFile(CString(tmp / "absent.dll")));
    EXPECT_FALSE(writer.AddMemoryFile(nullptr, "x.kts"));
    EXPECT_TRUE(writer.AddMemoryFile(&memory, "mod.kts"));
    ASSERT_EQ(writer.CreateArchiveFile(CString(tmp / "out.so")), 0);
    EXPECT_EQ(CountFiles(tmp / "temp"), 0u);

    int templateLength = 0;
    std::vector<ParsedEntry> parsed = PythonParse(tmp / "out.so", &templateLength);
    EXPECT_EQ(templateLength, 777);
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_EQ(parsed[0].name, tmp / "ext.dll");
    EXPECT_EQ(parsed[0].offset, 777);
    EXPECT_EQ(parsed[0].hex, Hex(dll));
    EXPECT_EQ(parsed[1].name, "mod.kts");
    EXPECT_EQ(parsed[1].offset, 777 + 1234);
    EXPECT_EQ(parsed[1].size, 4321);
    EXPECT_EQ(parsed[1].hex, Hex(schematic));
    std::string out = utilstest::ReadFile(tmp / "out.so");
    EXPECT_EQ(out.substr(0, 777), std::string(templ.begin(), templ.end()));

    EmbeddedFileArchiveReader reader(CString(tmp / "out.so"));
    auto files = reader.TakeMemoryFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(MemoryBytes(*files[0]), schematic);
    EXPECT_EQ(reader.TakeDllMap().count(CString(tmp / "ext.dll")), 1u);
}

TEST(EmbeddedFileArchive, WriteEntriesAppendsAtTheCurrentPosition)
{
    CMemFile out;
    out.Write("prefix", 6);
    CMemFile memory("abc", 3);
    EmbeddedFileArchiveWriter writer("", "");
    writer.AddMemoryFile(&memory, "a.kts");
    ASSERT_EQ(writer.WriteEntries(out), 0);
    EXPECT_EQ(writer.GetEntries()[0].offset, 6);
    EmbeddedFileArchiveReader reader(out);
    auto files = reader.TakeMemoryFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(MemoryBytes(*files[0]), Bytes("abc"));
}

TEST(EmbeddedFileArchive, CreateArchiveFileResultsLeaveNoTemporaryFile)
{
    utilstest::TempFolder tmp;
    utilstest::WriteFile(tmp / "template.so", "ELF");
    utilstest::WriteFile(tmp / "gone.dll", "dll");
    std::filesystem::create_directory(tmp / "temp");
    CMemFile memory("abc", 3);
    {
        EmbeddedFileArchiveWriter writer(CString(tmp / "template.so"), CString(tmp / "temp"));
        EXPECT_EQ(writer.CreateArchiveFile(CString(tmp / "none.so")), 1);
    }
    {
        EmbeddedFileArchiveWriter writer(CString(tmp / "template.so"), CString(tmp / "temp"));
        writer.AddMemoryFile(&memory, "mod.kts");
        ASSERT_TRUE(writer.AddFile(CString(tmp / "gone.dll")));
        std::filesystem::remove(tmp / "gone.dll");
        EXPECT_EQ(writer.CreateArchiveFile(CString(tmp / "missing.so")), 4);
    }
    {
        EmbeddedFileArchiveWriter writer(CString(tmp / "absent.so"), CString(tmp / "temp"));
        writer.AddMemoryFile(&memory, "mod.kts");
        EXPECT_EQ(writer.CreateArchiveFile(CString(tmp / "notemplate.so")), 2);
    }
    {
        EmbeddedFileArchiveWriter writer(CString(tmp / "template.so"), CString(tmp / "nofolder"));
        writer.AddMemoryFile(&memory, "mod.kts");
        EXPECT_EQ(writer.CreateArchiveFile(CString(tmp / "notemp.so")), 2);
    }
    {
        memory.Seek(0, CFile::begin);
        EmbeddedFileArchiveWriter writer(CString(tmp / "template.so"), CString(tmp / "temp"));
        writer.AddMemoryFile(&memory, "mod.kts");
        EXPECT_EQ(writer.CreateArchiveFile(CString(tmp / "nodir/out.so")), 2);
    }
    {
        // A folder as the destination: the temporary copy would be copied into it by its own
        // name and stay there.
        memory.Seek(0, CFile::begin);
        std::filesystem::create_directory(tmp / "folder");
        EmbeddedFileArchiveWriter writer(CString(tmp / "template.so"), CString(tmp / "temp"));
        writer.AddMemoryFile(&memory, "mod.kts");
        EXPECT_EQ(writer.CreateArchiveFile(CString(tmp / "folder")), 2);
        EXPECT_EQ(CountFiles(tmp / "folder"), 0u);
    }
    EXPECT_EQ(CountFiles(tmp / "temp"), 0u);
    for (const char* name : {"none.so", "missing.so", "notemplate.so", "notemp.so"})
        EXPECT_FALSE(std::filesystem::exists(tmp / name)) << name;
}

// Exports that run at once each get their own temporary copy.
TEST(EmbeddedFileArchive, ConcurrentExportsDoNotShareTheTemporaryFile)
{
    utilstest::TempFolder tmp;
    const std::vector<uint8_t> templ = Pattern(200000, 11);
    utilstest::WriteFile(tmp / "template.so", std::string(templ.begin(), templ.end()));
    std::filesystem::create_directory(tmp / "temp");
    constexpr int kExports = 6;
    std::vector<std::vector<uint8_t>> schematics;
    for (int i = 0; i < kExports; ++i)
        schematics.push_back(Pattern(100000 + i, uint32_t(20 + i)));
    int results[kExports] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < kExports; ++i)
        threads.emplace_back(
            [&, i]
            {
                CMemFile memory(schematics[i].data(), schematics[i].size());
                EmbeddedFileArchiveWriter writer(CString(tmp / "template.so"),
                                                 CString(tmp / "temp"));
                writer.AddMemoryFile(&memory, "mod.kts");
                results[i] = writer.CreateArchiveFile(CString(tmp / ("out" + std::to_string(i))));
            });
    for (std::thread& t : threads)
        t.join();
    for (int i = 0; i < kExports; ++i)
    {
        ASSERT_EQ(results[i], 0) << i;
        EmbeddedFileArchiveReader reader(CString(tmp / ("out" + std::to_string(i))));
        auto files = reader.TakeMemoryFiles();
        ASSERT_EQ(files.size(), 1u) << i;
        EXPECT_EQ(MemoryBytes(*files[0]), schematics[i]) << i;
    }
    EXPECT_EQ(CountFiles(tmp / "temp"), 0u);
}

TEST(EmbeddedFileArchive, AnUnmappedDllIsAnEmptyHandle)
{
    const uint8_t image[4] = {'M', 'Z', 0, 0};
    MemoryDll* dll = LoadDllFromMemory(image, sizeof image);
    EXPECT_EQ(dll, nullptr);
    EXPECT_EQ(ShareMemoryDll(dll), nullptr);
    EXPECT_EQ(GetMemoryDllProc(dll, "f"), nullptr);
    FreeMemoryDll(nullptr);
}

// A host that has the plugin open (mapped) while it is exported again keeps reading the old
// file: the new one is written beside it and renamed over it, never copied into it in place.
TEST(EmbeddedFileArchive, AReExportReplacesTheFileAndLeavesAnOpenCopyWhole)
{
    utilstest::TempFolder tmp;
    utilstest::WriteFile(tmp / "template.so", "ELF template");
    std::filesystem::create_directory(tmp / "temp");
    std::filesystem::create_directory(tmp / "out");
    auto build = [&](const std::string& schematic)
    {
        CMemFile memory(schematic.data(), schematic.size());
        EmbeddedFileArchiveWriter writer(CString(tmp / "template.so"), CString(tmp / "temp"));
        writer.AddMemoryFile(&memory, "mod.kts");
        return writer.CreateArchiveFile(CString(tmp / "out/plugin.so"));
    };
    ASSERT_EQ(build("first schematic"), 0);
    const std::string first = utilstest::ReadFile(tmp / "out/plugin.so");
    std::ifstream held(tmp / "out/plugin.so", std::ios::binary); // the host's open file
    ASSERT_EQ(build("second, longer schematic"), 0);
    const std::string afterwards(std::istreambuf_iterator<char>(held), {});
    EXPECT_EQ(afterwards, first);
    EXPECT_NE(utilstest::ReadFile(tmp / "out/plugin.so"), first);
    // Only the plugin is left in its folder.
    EXPECT_EQ(CountFiles(tmp / "out"), 1u);
    EXPECT_EQ(CountFiles(tmp / "temp"), 0u);
}

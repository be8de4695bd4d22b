// The in-memory loader on real DLLs built by the MinGW-w64 cross compiler (tests/dll/
// build.cmake), their layout read by python3-pefile (tests/fixtures/dll/pe_layout.py): exports
// by name and ordinal, DIR64 relocation away from the preferred base, imports bound through
// the callbacks, the entry point's answers, and damaged images refused with their result code.
// ELF shared objects load from memory through an anonymous memory file.
#include "platform/dll/MemoryDll.h"
#include "platform/dll/MemoryDllMapping.h"
#include "platform/files/WholeFile.h"
#include "platform/process/ChildProcess.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <sys/mman.h>
#include <vector>

namespace
{
using BinaryFn = int(__attribute__((ms_abi)) *)(int, int);
using PointerFn = int*(__attribute__((ms_abi)) *)();

std::string Fixture(const std::string& name)
{
    return std::string(KESTRUNE_DLL_FIXTURES) + "/" + name;
}

std::vector<uint8_t> Bytes(const std::string& name)
{
    return kestrune::ReadWholeFile(Fixture(name));
}

// What pefile reads from a fixture.
struct Layout
{
    uint64_t base = 0, size = 0, entry = 0;
    struct Export
    {
        std::string name;
        uint32_t ordinal;
        uint64_t rva;
    };
    std::vector<Export> exports;
    std::vector<std::pair<std::string, uint64_t>> relocs;
    std::vector<std::string> imports;
};

// Runs the script and reads its output word by word: a kind, then that kind's fields. A failing
// script trips only an EXPECT, so the caller still gets whatever was parsed; tests that loop over
// exports or relocations therefore assert that some were found.
Layout ReadLayout(const std::string& name)
{
    const auto r = kestrune::RunChildProcess(
        "/usr/bin/python3",
        {std::string(KESTRUNE_SOURCE_ROOT) + "/tests/fixtures/dll/pe_layout.py", Fixture(name)});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    Layout layout;
    std::istringstream in(r.output);
    std::string kind;
    while (in >> kind)
    {
        if (kind == "base")
            in >> std::hex >> layout.base >> std::dec;
        else if (kind == "size")
            in >> std::hex >> layout.size >> std::dec;
        else if (kind == "entry")
            in >> std::hex >> layout.entry >> std::dec;
        else if (kind == "export")
        {
            // The ordinal is decimal and the address hexadecimal. A stream keeps its number base,
            // so without the closing std::dec the next ordinal 10 would be read as 16.
            Layout::Export e;
            in >> e.name >> e.ordinal >> std::hex >> e.rva >> std::dec;
            layout.exports.push_back(e);
        }
        else if (kind == "reloc")
        {
            std::string type;
            uint64_t rva = 0;
            in >> type >> std::hex >> rva >> std::dec;
            layout.relocs.emplace_back(type, rva);
        }
        else if (kind == "import")
        {
            std::string lib, fn;
            in >> lib >> fn;
            layout.imports.push_back(lib + "!" + fn);
        }
    }
    return layout;
}

// Turns a loaded address into an rva that can be compared with pefile's. It suits Windows images
// only, as the base is null for an ELF object.
uintptr_t Offset(const MemoryDll* dll, const void* p)
{
    return uintptr_t(p) - uintptr_t(GetMemoryDllBase(dll));
}

// Holds the preferred base so that the image must go elsewhere.
struct BaseBlocker
{
    explicit BaseBlocker(uint64_t base, uint64_t size) : m_size(size)
    {
        // PROT_NONE merely reserves the addresses. MAP_FIXED_NOREPLACE fails on an occupied range,
        // where MAP_FIXED would replace what is mapped there. A kernel that does not know the flag
        // takes the address as a hint and may answer elsewhere, hence the check of m_at below.
        m_at = mmap(reinterpret_cast<void*>(base), size, PROT_NONE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        // Taken already (under ASan the shadow memory can lie there): blocked all the same.
        if (m_at != MAP_FAILED && m_at != reinterpret_cast<void*>(base))
        {
            munmap(m_at, size);
            m_at = MAP_FAILED;
        }
        free = m_at != MAP_FAILED;
    }
    ~BaseBlocker()
    {
        if (m_at != MAP_FAILED)
            munmap(m_at, m_size);
    }
    void* m_at;
    uint64_t m_size;
    bool free = false; // the range was free before the blocker took it
};

// ---- the host side of the importing fixtures -------------------------------------------------
struct Host
{
    // The two switches make binding fail at the library or at host_note. The counters and notes
    // record what the loader and the DLL's entry point did.
    bool haveLibrary = true;
    bool haveNote = true;
    int loads = 0, frees = 0;
    std::vector<uint32_t> notes;
};
// HostNote is called from DLL code without a user pointer, so it finds the current Host through
// this global.
Host* g_host = nullptr;
int g_libraryToken = 0;

// Windows x64 code calls this and passes the two integers in rcx and rdx, not in rdi and rsi as
// System V code does, so ms_abi is required.
__attribute__((ms_abi)) int HostAdd(int a, int b)
{
    return a + b;
}
__attribute__((ms_abi)) void HostNote(uint32_t reason)
{
    g_host->notes.push_back(reason);
}
void* LoadHostLibrary(const char* name, void* user)
{
    Host* host = static_cast<Host*>(user);
    if (!host->haveLibrary || std::strcmp(name, "hostlib.dll") != 0)
        return nullptr;
    ++host->loads;
    return &g_libraryToken;
}
void* GetHostProc(void* library, const char* name, void* user)
{
    Host* host = static_cast<Host*>(user);
    EXPECT_EQ(library, &g_libraryToken);
    // An import by ordinal arrives as a small number in place of the name pointer, so such values
    // must be turned away before strcmp would read from them.
    if (uintptr_t(name) < 0x10000)
        return nullptr;
    if (!std::strcmp(name, "host_add"))
        return reinterpret_cast<void*>(&HostAdd);
    if (!std::strcmp(name, "host_note") && host->haveNote)
        return reinterpret_cast<void*>(&HostNote);
    return nullptr;
}
void FreeHostLibrary(void* library, void* user)
{
    EXPECT_EQ(library, &g_libraryToken);
    ++static_cast<Host*>(user)->frees;
}

struct HostScope
{
    Host host;
    // The global must be set before Load, since the entry point already calls HostNote while
    // loading, and must last until FreeMemoryDll, which brings the detach note. Scopes must not
    // overlap, because the destructor clears the one global.
    HostScope() { g_host = &host; }
    ~HostScope() { g_host = nullptr; }
    MemoryDll* Load(const std::string& name)
    {
        // These bytes end with this function, so a DLL that still works after Load returns does
        // not depend on them.
        const std::vector<uint8_t> image = Bytes(name);
        return LoadDllFromMemoryEx(image.data(), image.size(), LoadHostLibrary, GetHostProc,
                                   FreeHostLibrary, &host);
    }
};

template <class T> void Put(std::vector<uint8_t>& bytes, size_t at, T value)
{
    ASSERT_LE(at + sizeof value, bytes.size());
    std::memcpy(bytes.data() + at, &value, sizeof value);
}
template <class T> T Get(const std::vector<uint8_t>& bytes, size_t at)
{
    T value{};
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

// Offsets of the fields the damage cases change.
struct Fields
{
    explicit Fields(const std::vector<uint8_t>& b)
    {
        // 0x3C holds the file offset of the PE signature. The signature takes 4 bytes and the file
        // header 20, so the optional header begins at nt + 24; its length, stored at nt + 20,
        // leads to the section table.
        nt = Get<uint32_t>(b, 0x3C);
        optional = nt + 24;
        sections = optional + Get<uint16_t>(b, nt + 20);
    }
    size_t nt, optional, sections;
    // In a 64-bit optional header the directories begin at 112, each an rva and a size of 4 bytes:
    // directory 5 is at optional + 152.
    size_t Directory(int d) const { return optional + 112 + 8 * size_t(d); }
    // The file offset of an RVA, through the section table.
    static size_t FileOffset(const std::vector<uint8_t>& b, const Fields& f, uint32_t rva)
    {
        const uint16_t count = Get<uint16_t>(b, f.nt + 6);
        for (uint16_t s = 0; s < count; ++s)
        {
            const size_t h = f.sections + 40 * size_t(s);
            // For example, with va 0x3000, raw size 0x200 and file offset 0x1200, rva 0x3010 gives
            // 0x1210. The range ends at the raw size, since memory past it has no bytes in the
            // file.
            const uint32_t va = Get<uint32_t>(b, h + 12), raw = Get<uint32_t>(b, h + 16);
            if (rva >= va && rva < va + raw)
                return Get<uint32_t>(b, h + 20) + (rva - va);
        }
        ADD_FAILURE() << "rva " << rva << " in no section";
        return 0;
    }
};
} // namespace

TEST(MemoryDll, ExportsByNameAndOrdinalAreWherePefileSaysTheyAre)
{
    const Layout layout = ReadLayout("exports.dll");
    ASSERT_GE(layout.exports.size(), 7u);
    const std::vector<uint8_t> image = Bytes("exports.dll");
    MemoryDll* dll = LoadDllFromMemory(image.data(), image.size());
    ASSERT_NE(dll, nullptr) << MemoryDllLastError();
    EXPECT_TRUE(MemoryDllUsesWindowsCalls(dll));
    for (const Layout::Export& e : layout.exports)
    {
        void* byName = GetMemoryDllProc(dll, e.name.c_str());
        // As with GetProcAddress, an ordinal travels as a small number in the name argument.
        void* byOrdinal =
            GetMemoryDllProc(dll, reinterpret_cast<const char*>(uintptr_t(e.ordinal)));
        ASSERT_NE(byName, nullptr) << e.name;
        EXPECT_EQ(Offset(dll, byName), e.rva) << e.name;
        EXPECT_EQ(byOrdinal, byName) << e.name;
    }
    // Names are compared without regard to letter case; "Mul" has ordinal 7.
    EXPECT_EQ(GetMemoryDllProc(dll, "ADD"), GetMemoryDllProc(dll, "add"));
    EXPECT_EQ(GetMemoryDllProc(dll, "mul"),
              GetMemoryDllProc(dll, reinterpret_cast<const char*>(7)));
    auto add = reinterpret_cast<BinaryFn>(GetMemoryDllProc(dll, "add"));
    auto mul = reinterpret_cast<BinaryFn>(GetMemoryDllProc(dll, reinterpret_cast<const char*>(7)));
    EXPECT_EQ(add(2, 3), 5);
    EXPECT_EQ(mul(6, 7), 42);
    // The entry point ran once, for the attach.
    EXPECT_EQ(*static_cast<int*>(GetMemoryDllProc(dll, "attach_count")), 1);
    // Absent names and ordinals: null and the not-found code; ordinal 2 is an unused slot.
    for (const char* name : {"nothing", "", static_cast<const char*>(nullptr),
                             reinterpret_cast<const char*>(2), reinterpret_cast<const char*>(99)})
    {
        EXPECT_EQ(GetMemoryDllProc(dll, name), nullptr);
        EXPECT_EQ(MemoryDllLastError(), memory_dll_error::kProcNotFound);
    }
    FreeMemoryDll(dll);
    EXPECT_EQ(GetMemoryDllProc(nullptr, "add"), nullptr);
    FreeMemoryDll(nullptr);
}

TEST(MemoryDll, AnImageAwayFromItsPreferredBaseIsRelocatedThroughDir64)
{
    const Layout layout = ReadLayout("exports.dll");
    uint64_t pointerRva = 0;
    // The last DIR64 entry wins, and the check below takes it for the slot that holds the address
    // of value.
    for (const auto& [type, rva] : layout.relocs)
        if (type == "IMAGE_REL_BASED_DIR64")
            pointerRva = rva;
    ASSERT_NE(pointerRva, 0u) << "the fixture has no DIR64 relocation";
    const std::vector<uint8_t> image = Bytes("exports.dll");
    for (bool blocked : {false, true})
    {
        // Whether the preferred base is free at all: a blocker taken and given back tells.
        const bool baseFree = BaseBlocker(layout.base, layout.size).free;
        // Held by pointer so that it exists only in the blocked pass, yet lasts from before the
        // load to the end of that pass.
        std::unique_ptr<BaseBlocker> blocker;
        if (blocked)
            blocker = std::make_unique<BaseBlocker>(layout.base, layout.size);
        MemoryDll* dll = LoadDllFromMemory(image.data(), image.size());
        ASSERT_NE(dll, nullptr) << MemoryDllLastError();
        const uint64_t base = uintptr_t(GetMemoryDllBase(dll));
        if (blocked || !baseFree)
            EXPECT_NE(base, layout.base);
        else
            EXPECT_EQ(base, layout.base);
        int* value = static_cast<int*>(GetMemoryDllProc(dll, "value"));
        ASSERT_NE(value, nullptr);
        uint64_t stored = 0;
        // The slot is read straight from the mapped image. With a preferred base of 0x180000000
        // and a load at 0x190000000, for example, a stored 0x180003000 must have become
        // 0x190003000, the address of value there.
        std::memcpy(&stored, reinterpret_cast<const uint8_t*>(base) + pointerRva, 8);
        EXPECT_EQ(stored, uintptr_t(value)) << "the relocated pointer";
        int* got = reinterpret_cast<PointerFn>(GetMemoryDllProc(dll, "get_value_ptr"))();
        EXPECT_EQ(got, value);
        EXPECT_EQ(*got, 42);
        FreeMemoryDll(dll);
    }
}

TEST(MemoryDll, ImportsAreBoundThroughTheCallbacksAndReleasedOnce)
{
    const Layout layout = ReadLayout("importer.dll");
    EXPECT_EQ(layout.imports,
              (std::vector<std::string>{"hostlib.dll!host_add", "hostlib.dll!host_note"}));
    HostScope scope;
    MemoryDll* dll = scope.Load("importer.dll");
    ASSERT_NE(dll, nullptr) << MemoryDllLastError();
    // Two functions come from the one library, yet it is loaded once.
    EXPECT_EQ(scope.host.loads, 1);
    // The 1 is DLL_PROCESS_ATTACH: the entry point has already run, with its imports bound, by the
    // time the load returns.
    EXPECT_EQ(scope.host.notes, std::vector<uint32_t>{1});
    EXPECT_EQ(reinterpret_cast<BinaryFn>(GetMemoryDllProc(dll, "call_host"))(2, 3), 10);
    FreeMemoryDll(dll);
    EXPECT_EQ(scope.host.notes, (std::vector<uint32_t>{1, 0})) << "attach, then detach";
    EXPECT_EQ(scope.host.frees, 1);
}

TEST(MemoryDll, RefusedLoadsAnswerTheirCodeAndReleaseWhatTheyLoaded)
{
    struct Case
    {
        const char* dll;
        bool haveLibrary, haveNote;
        uint32_t code;
        // The releases expected: 0 when the library was never loaded, 1 when it was loaded before
        // a later step failed.
        int frees;
        std::vector<uint32_t> notes;
    };
    const Case cases[] = {
        {"importer.dll", false, true, memory_dll_error::kModNotFound, 0, {}},
        {"importer.dll", true, false, memory_dll_error::kProcNotFound, 1, {}},
        // The entry point refuses: no detach call follows.
        {"refuser.dll", true, true, memory_dll_error::kDllInitFailed, 1, {1}},
    };
    for (const Case& c : cases)
    {
        HostScope scope;
        scope.host.haveLibrary = c.haveLibrary;
        scope.host.haveNote = c.haveNote;
        EXPECT_EQ(scope.Load(c.dll), nullptr) << c.dll;
        EXPECT_EQ(MemoryDllLastError(), c.code) << c.dll;
        EXPECT_EQ(scope.host.frees, c.frees) << c.dll;
        EXPECT_EQ(scope.host.notes, c.notes) << c.dll;
    }
    // The default callbacks resolve no library.
    const std::vector<uint8_t> image = Bytes("importer.dll");
    EXPECT_EQ(LoadDllFromMemory(image.data(), image.size()), nullptr);
    EXPECT_EQ(MemoryDllLastError(), memory_dll_error::kModNotFound);
}

TEST(MemoryDll, AnImageWithoutEntryPointIsNeverCalled)
{
    std::vector<uint8_t> image = Bytes("exports.dll");
    const Fields f(image);
    // Offset 16 holds the entry point's rva, where 0 means there is none. The image still loads
    // and its exports resolve, but attach_count stays 0.
    Put<uint32_t>(image, f.optional + 16, 0);
    MemoryDll* dll = LoadDllFromMemory(image.data(), image.size());
    ASSERT_NE(dll, nullptr);
    EXPECT_EQ(*static_cast<int*>(GetMemoryDllProc(dll, "attach_count")), 0);
    FreeMemoryDll(dll);
}

TEST(MemoryDll, DamagedImagesAreRefusedAsBadFormat)
{
    const std::vector<uint8_t> good = Bytes("exports.dll");
    const Fields f(good);
    const uint32_t relocRva = Get<uint32_t>(good, f.Directory(5));
    // The damage is done to the file's bytes, so the block's rva must first be turned into a file
    // offset.
    const size_t relocBlock = Fields::FileOffset(good, f, relocRva);
    struct Damage
    {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> apply;
    };
    // Each entry spoils one spot in an otherwise good copy, so an image that loads points to the
    // check for that spot. In the optional header 16 is the entry point, 56 the image size and 60
    // the header size; in a section header 12 is the address and 20 the file offset. A relocation
    // block starts with its page rva and then its length, which counts this 8-byte header, so a
    // length of 4 is impossible.
    const std::vector<Damage> damages = {
        {"no MZ", [](auto& b) { b[0] = 'N'; }},
        {"no PE signature", [&](auto& b) { b[f.nt + 1] = 'X'; }},
        {"e_lfanew outside", [](auto& b) { Put<uint32_t>(b, 0x3C, 0xFFFFFFF0u); }},
        {"another processor", [&](auto& b) { Put<uint16_t>(b, f.nt + 4, 0x14C); }},
        {"a 32-bit optional header", [&](auto& b) { Put<uint16_t>(b, f.optional, 0x10B); }},
        {"section table past the headers", [&](auto& b) { Put<uint16_t>(b, f.nt + 6, 0xFFFF); }},
        {"no image size", [&](auto& b) { Put<uint32_t>(b, f.optional + 56, 0); }},
        {"a huge image", [&](auto& b) { Put<uint32_t>(b, f.optional + 56, 0xFFFFF000u); }},
        {"headers larger than the file",
         [&](auto& b) { Put<uint32_t>(b, f.optional + 60, 0x9000); }},
        {"entry outside the image",
         [&](auto& b) { Put<uint32_t>(b, f.optional + 16, 0x7FFFFFF0); }},
        {"section outside the image",
         [&](auto& b) { Put<uint32_t>(b, f.sections + 12, 0xFFFFF000u); }},
        {"section data outside the file",
         [&](auto& b) { Put<uint32_t>(b, f.sections + 20, 0x7FFFFF00); }},
        {"export directory outside",
         [&](auto& b) { Put<uint32_t>(b, f.Directory(0), 0xFFFFFF00u); }},
        {"import directory outside",
         [&](auto& b) { Put<uint32_t>(b, f.Directory(1) + 4, 0xFFFFFF00u); }},
        {"relocation block too short", [&](auto& b) { Put<uint32_t>(b, relocBlock + 4, 4); }},
        {"relocation block too long", [&](auto& b) { Put<uint32_t>(b, relocBlock + 4, 0x10000); }},
        {"relocation target outside", [&](auto& b) { Put<uint32_t>(b, relocBlock, 0x7FFFF000); }},
    };
    const Layout layout = ReadLayout("exports.dll");
    // The relocation cases only matter where the image must move.
    BaseBlocker blocker(layout.base, layout.size);
    for (const Damage& d : damages)
    {
        std::vector<uint8_t> image = good;
        d.apply(image);
        EXPECT_EQ(LoadDllFromMemory(image.data(), image.size()), nullptr) << d.what;
        EXPECT_EQ(MemoryDllLastError(), memory_dll_error::kBadExeFormat) << d.what;
    }
    // Every truncation of the file before the end of its last section's data is refused the
    // same way (what follows, the symbol table, the loader does not read).
    size_t sectionsEnd = 0;
    // A section's data ends at its file offset (20) plus its raw size (16). The largest end is
    // taken, so the order of the table does not matter.
    for (uint16_t s = 0; s < Get<uint16_t>(good, f.nt + 6); ++s)
        sectionsEnd =
            std::max<size_t>(sectionsEnd, Get<uint32_t>(good, f.sections + 40 * s + 20) +
                                              Get<uint32_t>(good, f.sections + 40 * s + 16));
    ASSERT_LE(sectionsEnd, good.size());
    // Tries each length below 0x400, at the start of the file where the headers lie, then every
    // 16th to keep the number of loads down: 0x3FF, 0x400, 0x410.
    for (size_t n = 0; n < sectionsEnd; n += (n < 0x400 ? 1 : 16))
    {
        EXPECT_EQ(LoadDllFromMemory(good.data(), n), nullptr) << n;
        EXPECT_EQ(MemoryDllLastError(), memory_dll_error::kBadExeFormat) << n;
    }
    // A null pointer must be refused even though the size claims 100 bytes.
    EXPECT_EQ(LoadDllFromMemory(nullptr, 100), nullptr);
}

TEST(MemoryDll, TheMappingWithoutEntryServesHostileImageReaders)
{
    const std::vector<uint8_t> image = Bytes("refuser.dll");
    HostScope scope;
    // A normal load of refuser.dll fails because its entry point refuses, so a mapping that
    // succeeds shows the entry point did not decide it. The imports are bound all the same, which
    // is why one library is released at the end.
    MemoryDll* dll = MapDllImageWithoutEntry(image.data(), image.size(), LoadHostLibrary,
                                             GetHostProc, FreeHostLibrary, &scope.host);
    ASSERT_NE(dll, nullptr);
    EXPECT_NE(GetMemoryDllProc(dll, "call_host"), nullptr);
    FreeMemoryDll(dll);
    EXPECT_TRUE(scope.host.notes.empty());
    EXPECT_EQ(scope.host.frees, 1);
}

TEST(MemoryDll, AnElfObjectLoadsFromMemory)
{
    const std::vector<uint8_t> image = Bytes("extcall.so");
    MemoryDll* dll = LoadDllFromMemory(image.data(), image.size());
    ASSERT_NE(dll, nullptr) << MemoryDllLastError();
    // An ELF object follows the System V convention, so ExtCall below carries no ms_abi.
    EXPECT_FALSE(MemoryDllUsesWindowsCalls(dll));
    EXPECT_EQ(GetMemoryDllBase(dll), nullptr);
    using ExtCall = void (*)(int, uint64_t*, uint64_t*);
    auto call = reinterpret_cast<ExtCall>(GetMemoryDllProc(dll, "ext_call"));
    ASSERT_NE(call, nullptr);
    uint64_t in[2] = {0, 41}, out[2] = {};
    float x = 1.25f;
    // A float travels as its bit pattern in the low 4 bytes of an 8-byte slot. Assigning x to the
    // slot would convert it and store 1.
    std::memcpy(&in[0], &x, 4);
    call(2, in, out);
    float y = 0;
    std::memcpy(&y, &out[0], 4);
    EXPECT_EQ(y, 2.5f);
    EXPECT_EQ(out[1], 42u);
    EXPECT_EQ(GetMemoryDllProc(dll, "no_such_function"), nullptr);
    FreeMemoryDll(dll);
    // A damaged ELF object is refused.
    std::vector<uint8_t> cut(image.begin(), image.begin() + 64);
    // 64 bytes are exactly the ELF64 header: the magic is intact, but what the header points to is
    // gone.
    EXPECT_EQ(LoadDllFromMemory(cut.data(), cut.size()), nullptr);
    EXPECT_EQ(MemoryDllLastError(), memory_dll_error::kBadExeFormat);
}

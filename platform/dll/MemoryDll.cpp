// The in-memory loader. A PE image is read into a checked layout first (every offset and size
// against the buffer, every RVA against SizeOfImage, with 64-bit sums), and only then mapped;
// the relocation, import and export walks check each entry again as they go. The exports are
// copied out of the image while it is still writable, so a lookup reads no image memory (a
// hostile image could make its own export table unreadable).
#include "platform/dll/MemoryDll.h"
#include "platform/dll/MemoryDllMapping.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <strings.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace
{
thread_local uint32_t t_lastError = memory_dll_error::kNone;
std::atomic<bool> g_codeRuns{true};

constexpr uint16_t kDosMagic = 0x5A4D;        // "MZ"
constexpr uint32_t kNtSignature = 0x00004550; // "PE\0\0"
constexpr uint16_t kMachineAmd64 = 0x8664;
constexpr uint16_t kOptionalMagicPe32Plus = 0x20B;
constexpr uint16_t kRelocsStripped = 0x0001;
constexpr uint32_t kExportDirectory = 0, kImportDirectory = 1, kRelocationDirectory = 5;
constexpr uint32_t kScnExecute = 0x20000000, kScnRead = 0x40000000, kScnWrite = 0x80000000;
constexpr uint32_t kScnDiscardable = 0x02000000;
constexpr int kRelBasedHighLow = 3, kRelBasedDir64 = 10;
constexpr uint32_t kDllProcessAttach = 1, kDllProcessDetach = 0;
// Larger images are refused: no DLL a schematic carries comes near it, and the reservation
// stays bounded whatever the header claims.
constexpr uint64_t kMaxImageSize = uint64_t(512) << 20;

// The entry point and the image's functions follow the Windows x64 calling convention.
using DllEntryProc = int(__attribute__((ms_abi)) *)(void* instance, uint32_t reason,
                                                    void* reserved);

std::nullptr_t Refuse(uint32_t code)
{
    t_lastError = code;
    return nullptr;
}

// Bytes with checked reads: Has before Get, sums in 64 bits.
struct Bytes
{
    const uint8_t* data;
    uint64_t size;
    bool Has(uint64_t offset, uint64_t length) const
    {
        return offset <= size && length <= size - offset;
    }
    template <class T> T Get(uint64_t offset) const
    {
        T value;
        std::memcpy(&value, data + offset, sizeof value);
        return value;
    }
    // A NUL-terminated text starting at offset and ending inside the bytes.
    bool HasText(uint64_t offset) const
    {
        return offset < size && std::memchr(data + offset, 0, size - offset) != nullptr;
    }
};

struct DataDirectory
{
    uint32_t rva = 0, size = 0;
};

struct Section
{
    uint32_t rva, rawSize, rawOffset, extent, characteristics;
};

struct PeLayout
{
    uint16_t fileCharacteristics = 0;
    uint64_t imageBase = 0;
    uint32_t sectionAlignment = 0, sizeOfImage = 0, sizeOfHeaders = 0, entry = 0;
    uint32_t imageBaseOffset = 0; // of the ImageBase field in the headers
    DataDirectory directories[16];
    std::vector<Section> sections;
};

bool InImage(const PeLayout& layout, uint64_t rva, uint64_t length)
{
    return rva <= layout.sizeOfImage && length <= layout.sizeOfImage - rva;
}

// The signatures give the bad-format answer the way the Windows loader does; everything else
// that does not fit the buffer or the image is refused the same way, before anything is mapped.
bool ReadLayout(const Bytes& in, PeLayout& layout)
{
    if (!in.Has(0, 64) || in.Get<uint16_t>(0) != kDosMagic)
        return false;
    const uint32_t nt = in.Get<uint32_t>(0x3C);
    if (!in.Has(nt, 24) || in.Get<uint32_t>(nt) != kNtSignature)
        return false;
    if (in.Get<uint16_t>(nt + 4) != kMachineAmd64)
        return false;
    const uint16_t sectionCount = in.Get<uint16_t>(nt + 6);
    const uint16_t optionalSize = in.Get<uint16_t>(nt + 20);
    layout.fileCharacteristics = in.Get<uint16_t>(nt + 22);
    const uint64_t optional = uint64_t(nt) + 24;
    if (optionalSize < 112 || !in.Has(optional, optionalSize) ||
        in.Get<uint16_t>(optional) != kOptionalMagicPe32Plus)
        return false;
    layout.entry = in.Get<uint32_t>(optional + 16);
    layout.imageBaseOffset = uint32_t(optional + 24);
    layout.imageBase = in.Get<uint64_t>(optional + 24);
    layout.sectionAlignment = in.Get<uint32_t>(optional + 32);
    layout.sizeOfImage = in.Get<uint32_t>(optional + 56);
    layout.sizeOfHeaders = in.Get<uint32_t>(optional + 60);
    const uint32_t directoryCount =
        std::min({in.Get<uint32_t>(optional + 108), 16u, uint32_t(optionalSize - 112) / 8});
    for (uint32_t d = 0; d < directoryCount; ++d)
        layout.directories[d] = {in.Get<uint32_t>(optional + 112 + 8 * d),
                                 in.Get<uint32_t>(optional + 116 + 8 * d)};
    if (layout.sizeOfImage == 0 || layout.sizeOfImage > kMaxImageSize ||
        layout.sizeOfHeaders > layout.sizeOfImage || !in.Has(0, layout.sizeOfHeaders))
        return false;
    const uint64_t table = optional + optionalSize;
    if (table + uint64_t(sectionCount) * 40 > layout.sizeOfHeaders)
        return false;
    if (layout.entry != 0 && layout.entry >= layout.sizeOfImage)
        return false;
    for (uint32_t d : {kExportDirectory, kImportDirectory, kRelocationDirectory})
        if (layout.directories[d].size != 0 &&
            !InImage(layout, layout.directories[d].rva, layout.directories[d].size))
            return false;
    for (uint16_t s = 0; s < sectionCount; ++s)
    {
        const uint64_t h = table + uint64_t(s) * 40;
        Section section{in.Get<uint32_t>(h + 12), in.Get<uint32_t>(h + 16),
                        in.Get<uint32_t>(h + 20), in.Get<uint32_t>(h + 8),
                        in.Get<uint32_t>(h + 36)};
        section.extent = std::max(section.extent, section.rawSize);
        if (section.extent == 0)
            section.extent = layout.sectionAlignment;
        if (!InImage(layout, section.rva, section.extent))
            return false;
        if (section.rawSize != 0 && !in.Has(section.rawOffset, section.rawSize))
            return false;
        layout.sections.push_back(section);
    }
    return true;
}

void* NoLibrary(const char*, void*)
{
    return nullptr;
}
void* NoProc(void*, const char*, void*)
{
    return nullptr;
}
void NoFree(void*, void*) {}

struct ExportName
{
    std::string name;
    uint16_t index;
};
} // namespace

struct MemoryDll
{
    bool pe = false;
    void* elfHandle = nullptr;
    int elfFile = -1; // the memory file the ELF object was opened from
    uint8_t* base = nullptr;
    size_t mapSize = 0;
    uint32_t entry = 0;
    bool initialized = false;
    std::vector<void*> modules;
    MemoryDllLoadLibrary loadLibrary = NoLibrary;
    MemoryDllGetProc getProc = NoProc;
    MemoryDllFreeLibrary freeLibrary = NoFree;
    void* userData = nullptr;
    // The export table, copied while mapping.
    std::vector<ExportName> exportNames;
    std::vector<uint32_t> exportFunctions;
    uint32_t ordinalBase = 0;
    DataDirectory exportDirectory;
    // A deferred handle (DeferDllImage) holds the image's bytes and, once a lookup mapped
    // them, the real handle; the mutex guards both.
    bool deferred = false;
    std::vector<uint8_t> image;
    std::mutex deferMutex;
    bool mapTried = false;
    MemoryDll* mapped = nullptr;
};

namespace
{
// The image's bytes as mapped, for the walks that read it: every read checked against the
// image size.
Bytes Mapped(const MemoryDll* dll, const PeLayout& layout)
{
    return Bytes{dll->base, layout.sizeOfImage};
}

bool Relocate(MemoryDll* dll, const PeLayout& layout, uint64_t delta)
{
    const DataDirectory dir = layout.directories[kRelocationDirectory];
    if (dir.size == 0)
        return (layout.fileCharacteristics & kRelocsStripped) == 0;
    const Bytes image = Mapped(dll, layout);
    const uint64_t end = uint64_t(dir.rva) + dir.size;
    uint64_t block = dir.rva;
    while (block + 8 <= end)
    {
        const uint32_t page = image.Get<uint32_t>(block);
        const uint32_t blockSize = image.Get<uint32_t>(block + 4);
        if (page == 0)
            break;
        if (blockSize < 8 || blockSize > end - block)
            return false;
        for (uint64_t e = block + 8; e + 2 <= block + blockSize; e += 2)
        {
            const uint16_t entry = image.Get<uint16_t>(e);
            const uint64_t target = uint64_t(page) + (entry & 0xFFF);
            const int type = entry >> 12;
            if (type == kRelBasedHighLow)
            {
                if (!image.Has(target, 4))
                    return false;
                uint32_t value = image.Get<uint32_t>(target) + uint32_t(delta);
                std::memcpy(dll->base + target, &value, 4);
            }
            else if (type == kRelBasedDir64)
            {
                if (!image.Has(target, 8))
                    return false;
                uint64_t value = image.Get<uint64_t>(target) + delta;
                std::memcpy(dll->base + target, &value, 8);
            }
        }
        block += blockSize;
    }
    return true;
}

// 0 when bound, else the result code.
uint32_t BindImports(MemoryDll* dll, const PeLayout& layout)
{
    const DataDirectory dir = layout.directories[kImportDirectory];
    if (dir.size == 0)
        return memory_dll_error::kNone;
    const Bytes image = Mapped(dll, layout);
    for (uint64_t d = dir.rva; image.Has(d, 20); d += 20)
    {
        const uint32_t nameRva = image.Get<uint32_t>(d + 12);
        if (nameRva == 0)
            break;
        if (!image.HasText(nameRva))
            return memory_dll_error::kBadExeFormat;
        void* library =
            dll->loadLibrary(reinterpret_cast<const char*>(dll->base + nameRva), dll->userData);
        if (!library)
            return memory_dll_error::kModNotFound;
        dll->modules.push_back(library);
        const uint32_t original = image.Get<uint32_t>(d);
        const uint32_t first = image.Get<uint32_t>(d + 16);
        const uint64_t lookup = original != 0 ? original : first;
        for (uint64_t i = 0;; i += 8)
        {
            if (!image.Has(lookup + i, 8) || !image.Has(first + i, 8))
                return memory_dll_error::kBadExeFormat;
            const uint64_t thunk = image.Get<uint64_t>(lookup + i);
            if (thunk == 0)
                break;
            const char* request;
            if (thunk >> 63)
                request = reinterpret_cast<const char*>(uintptr_t(thunk & 0xFFFF));
            else
            {
                const uint64_t hintName = (thunk & 0x7FFFFFFF) + 2;
                if (!image.HasText(hintName))
                    return memory_dll_error::kBadExeFormat;
                request = reinterpret_cast<const char*>(dll->base + hintName);
            }
            void* address = dll->getProc(library, request, dll->userData);
            if (!address)
                return memory_dll_error::kProcNotFound;
            std::memcpy(dll->base + first + i, &address, 8);
        }
    }
    return memory_dll_error::kNone;
}

// The export tables are data the file carries: a count whose table would be larger than the
// whole file can only read zero-filled image space, and would cost memory and time by the
// count alone (a few kilobytes declaring a 128 MiB image and 33 million functions).
bool CopyExports(MemoryDll* dll, const PeLayout& layout, uint64_t fileSize)
{
    const DataDirectory dir = layout.directories[kExportDirectory];
    dll->exportDirectory = dir;
    if (dir.size == 0)
        return true;
    const Bytes image = Mapped(dll, layout);
    if (!image.Has(dir.rva, 40))
        return false;
    dll->ordinalBase = image.Get<uint32_t>(dir.rva + 16);
    const uint32_t functionCount = image.Get<uint32_t>(dir.rva + 20);
    const uint32_t nameCount = image.Get<uint32_t>(dir.rva + 24);
    const uint32_t functions = image.Get<uint32_t>(dir.rva + 28);
    const uint32_t names = image.Get<uint32_t>(dir.rva + 32);
    const uint32_t ordinals = image.Get<uint32_t>(dir.rva + 36);
    if (uint64_t(functionCount) * 4 > fileSize || uint64_t(nameCount) * 6 > fileSize ||
        !image.Has(functions, uint64_t(functionCount) * 4) ||
        !image.Has(names, uint64_t(nameCount) * 4) || !image.Has(ordinals, uint64_t(nameCount) * 2))
        return false;
    dll->exportFunctions.resize(functionCount);
    for (uint32_t f = 0; f < functionCount; ++f)
        dll->exportFunctions[f] = image.Get<uint32_t>(functions + uint64_t(f) * 4);
    dll->exportNames.reserve(nameCount);
    for (uint32_t n = 0; n < nameCount; ++n)
    {
        const uint32_t nameRva = image.Get<uint32_t>(names + uint64_t(n) * 4);
        if (!image.HasText(nameRva))
            return false;
        dll->exportNames.push_back({reinterpret_cast<const char*>(dll->base + nameRva),
                                    image.Get<uint16_t>(ordinals + uint64_t(n) * 2)});
    }
    return true;
}

// Protections by page: a page shared by several sections gets the union of their rights;
// the headers are read-only; pages of discardable sections and gaps get no access.
bool Protect(MemoryDll* dll, const PeLayout& layout, size_t pageSize)
{
    std::vector<int> rights(dll->mapSize / pageSize, PROT_NONE);
    const auto grant = [&](uint64_t rva, uint64_t length, int prot)
    {
        if (length == 0)
            return;
        for (uint64_t p = rva / pageSize; p <= (rva + length - 1) / pageSize; ++p)
            rights[p] |= prot;
    };
    grant(0, layout.sizeOfHeaders, PROT_READ);
    for (const Section& section : layout.sections)
    {
        if (section.characteristics & kScnDiscardable)
            continue;
        int prot = PROT_NONE;
        if (section.characteristics & kScnExecute)
            prot |= PROT_EXEC;
        if (section.characteristics & kScnRead)
            prot |= PROT_READ;
        if (section.characteristics & kScnWrite)
            prot |= PROT_WRITE;
        grant(section.rva, section.extent, prot);
    }
    for (size_t first = 0; first < rights.size();)
    {
        size_t last = first;
        while (last + 1 < rights.size() && rights[last + 1] == rights[first])
            ++last;
        if (mprotect(dll->base + first * pageSize, (last - first + 1) * pageSize, rights[first]) !=
            0)
            return false;
        first = last + 1;
    }
    return true;
}

void ReleasePe(MemoryDll* dll)
{
    if (dll->initialized)
    {
        dll->initialized = false;
        reinterpret_cast<DllEntryProc>(dll->base + dll->entry)(dll->base, kDllProcessDetach,
                                                               nullptr);
    }
    for (void* library : dll->modules)
        if (library)
            dll->freeLibrary(library, dll->userData);
    dll->modules.clear();
    if (dll->base)
        munmap(dll->base, dll->mapSize);
    delete dll;
}

// How far a PE image is taken: read into memory that stays writable and never executable
// (an inspection: its exports can be looked up, nothing of it can run), mapped with its
// section protections but without a call into it, or mapped and its entry point called.
enum class PeStage
{
    kInspect,
    kMap,
    kRun,
};

MemoryDll* MapPe(const Bytes& in, MemoryDllLoadLibrary loadLibrary, MemoryDllGetProc getProc,
                 MemoryDllFreeLibrary freeLibrary, void* userData, PeStage stage)
{
    PeLayout layout;
    if (!ReadLayout(in, layout))
        return Refuse(memory_dll_error::kBadExeFormat);
    const size_t pageSize = size_t(sysconf(_SC_PAGESIZE));
    const size_t mapSize = (size_t(layout.sizeOfImage) + pageSize - 1) / pageSize * pageSize;
    void* preferred = reinterpret_cast<void*>(uintptr_t(layout.imageBase));
    void* base = MAP_FAILED;
    if (layout.imageBase != 0 && layout.imageBase % pageSize == 0)
    {
        base = mmap(preferred, mapSize, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        if (base != MAP_FAILED && base != preferred)
        {
            munmap(base, mapSize);
            base = MAP_FAILED;
        }
    }
    if (base == MAP_FAILED)
        base = mmap(nullptr, mapSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED)
        return Refuse(memory_dll_error::kOutOfMemory);
    MemoryDll* dll = new (std::nothrow) MemoryDll;
    if (!dll)
    {
        munmap(base, mapSize);
        return Refuse(memory_dll_error::kOutOfMemory);
    }
    dll->pe = true;
    dll->base = static_cast<uint8_t*>(base);
    dll->mapSize = mapSize;
    dll->entry = layout.entry;
    dll->loadLibrary = loadLibrary ? loadLibrary : NoLibrary;
    dll->getProc = getProc ? getProc : NoProc;
    dll->freeLibrary = freeLibrary ? freeLibrary : NoFree;
    dll->userData = userData;

    std::memcpy(dll->base, in.data, layout.sizeOfHeaders);
    if (uint64_t(layout.imageBaseOffset) + 8 <= layout.sizeOfHeaders)
    {
        const uint64_t actual = uint64_t(uintptr_t(dll->base));
        std::memcpy(dll->base + layout.imageBaseOffset, &actual, 8);
    }
    for (const Section& section : layout.sections)
        if (section.rawSize != 0)
            std::memcpy(dll->base + section.rva, in.data + section.rawOffset, section.rawSize);

    const uint64_t delta = uint64_t(uintptr_t(dll->base)) - layout.imageBase;
    if (delta != 0 && !Relocate(dll, layout, delta))
    {
        ReleasePe(dll);
        return Refuse(memory_dll_error::kBadExeFormat);
    }
    if (const uint32_t error = BindImports(dll, layout); error != memory_dll_error::kNone)
    {
        ReleasePe(dll);
        return Refuse(error);
    }
    if (!CopyExports(dll, layout, in.size))
    {
        ReleasePe(dll);
        return Refuse(memory_dll_error::kBadExeFormat);
    }
    if (stage == PeStage::kInspect)
        return dll;
    if (!Protect(dll, layout, pageSize))
    {
        ReleasePe(dll);
        return Refuse(memory_dll_error::kOutOfMemory);
    }
    if (layout.entry == 0 || stage != PeStage::kRun)
        return dll;
    if (reinterpret_cast<DllEntryProc>(dll->base + layout.entry)(dll->base, kDllProcessAttach,
                                                                 nullptr) == 0)
    {
        ReleasePe(dll);
        return Refuse(memory_dll_error::kDllInitFailed);
    }
    dll->initialized = true;
    return dll;
}

MemoryDll* OpenElf(const Bytes& in)
{
    const int fd = memfd_create("kestrune-dll", MFD_CLOEXEC);
    if (fd < 0)
        return Refuse(memory_dll_error::kOutOfMemory);
    for (uint64_t done = 0; done < in.size;)
    {
        const ssize_t n = write(fd, in.data + done, in.size - done);
        if (n <= 0)
        {
            close(fd);
            return Refuse(memory_dll_error::kOutOfMemory);
        }
        done += uint64_t(n);
    }
    // The dynamic loader knows an object by the name it was opened under, and answers a name
    // it already holds with that object: the descriptor stays open while the object is loaded,
    // so no later image gets the same /proc/self/fd name and the earlier library instead.
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
    {
        close(fd);
        return Refuse(memory_dll_error::kBadExeFormat);
    }
    MemoryDll* dll = new (std::nothrow) MemoryDll;
    if (!dll)
    {
        dlclose(handle);
        close(fd);
        return Refuse(memory_dll_error::kOutOfMemory);
    }
    dll->elfHandle = handle;
    dll->elfFile = fd;
    return dll;
}

bool IsElf(const Bytes& in)
{
    return in.Has(0, 4) && std::memcmp(in.data,
                                       "\x7f"
                                       "ELF",
                                       4) == 0;
}

// An ELF shared object as the dynamic loader here would take it: 64-bit, little-endian,
// x86-64, a shared object.
bool IsLoadableElf(const Bytes& in)
{
    constexpr uint16_t kSharedObject = 3, kMachineX8664 = 62;
    return in.Has(0, 64) && in.data[4] == 2 && in.data[5] == 1 &&
           in.Get<uint16_t>(16) == kSharedObject && in.Get<uint16_t>(18) == kMachineX8664;
}

// Whether the object's dynamic symbol table defines `name` where the dynamic loader's lookup
// would find it (global or weak binding, default or protected visibility), read from the
// bytes alone.
bool ElfDefines(const Bytes& in, const char* name)
{
    constexpr uint32_t kDynamicSymbols = 11;
    const uint64_t table = in.Get<uint64_t>(40);
    const uint16_t entrySize = in.Get<uint16_t>(58), count = in.Get<uint16_t>(60);
    if (entrySize < 64 || !in.Has(table, uint64_t(entrySize) * count))
        return false;
    const size_t length = std::strlen(name);
    for (uint16_t s = 0; s < count; ++s)
    {
        const uint64_t h = table + uint64_t(s) * entrySize;
        const uint32_t link = in.Get<uint32_t>(h + 40);
        if (in.Get<uint32_t>(h + 4) != kDynamicSymbols || link >= count)
            continue;
        const uint64_t symbols = in.Get<uint64_t>(h + 24), size = in.Get<uint64_t>(h + 32);
        const uint64_t strings = table + uint64_t(link) * entrySize;
        const uint64_t textStart = in.Get<uint64_t>(strings + 24);
        const uint64_t textSize = in.Get<uint64_t>(strings + 32);
        if (!in.Has(symbols, size) || !in.Has(textStart, textSize))
            continue;
        for (uint64_t sym = symbols; sym + 24 <= symbols + size; sym += 24)
        {
            const uint32_t nameOffset = in.Get<uint32_t>(sym);
            const uint8_t binding = in.data[sym + 4] >> 4, visibility = in.data[sym + 5] & 3;
            if (in.Get<uint16_t>(sym + 6) == 0 || (binding != 1 && binding != 2) ||
                (visibility != 0 && visibility != 3) || nameOffset >= textSize ||
                textSize - nameOffset <= length)
                continue;
            const uint8_t* text = in.data + textStart + nameOffset;
            if (std::memcmp(text, name, length) == 0 && text[length] == 0)
                return true;
        }
    }
    return false;
}
} // namespace

uint32_t MemoryDllLastError()
{
    return t_lastError;
}

MemoryDll* LoadDllFromMemory(const void* data, size_t size)
{
    return LoadDllFromMemoryEx(data, size, nullptr, nullptr, nullptr, nullptr);
}

namespace
{
Bytes InputBytes(const void* data, size_t size)
{
    return Bytes{static_cast<const uint8_t*>(data), data ? uint64_t(size) : 0};
}
} // namespace

MemoryDll* LoadDllFromMemoryEx(const void* data, size_t size, MemoryDllLoadLibrary loadLibrary,
                               MemoryDllGetProc getProc, MemoryDllFreeLibrary freeLibrary,
                               void* userData)
{
    t_lastError = memory_dll_error::kNone;
    if (!MemoryDllCodeRuns())
        return Refuse(memory_dll_error::kAccessDenied);
    const Bytes in = InputBytes(data, size);
    if (IsElf(in))
        return OpenElf(in);
    return MapPe(in, loadLibrary, getProc, freeLibrary, userData, PeStage::kRun);
}

MemoryDll* MapDllImageWithoutEntry(const void* data, size_t size, MemoryDllLoadLibrary loadLibrary,
                                   MemoryDllGetProc getProc, MemoryDllFreeLibrary freeLibrary,
                                   void* userData)
{
    t_lastError = memory_dll_error::kNone;
    const Bytes in = InputBytes(data, size);
    if (IsElf(in))
        return Refuse(memory_dll_error::kBadExeFormat);
    return MapPe(in, loadLibrary, getProc, freeLibrary, userData, PeStage::kMap);
}

void SetMemoryDllCodeRuns(bool runs)
{
    g_codeRuns.store(runs, std::memory_order_relaxed);
}

bool MemoryDllCodeRuns()
{
    return g_codeRuns.load(std::memory_order_relaxed);
}

DllImageCheck InspectDllImage(const void* data, size_t size, const char* name)
{
    t_lastError = memory_dll_error::kNone;
    const Bytes in = InputBytes(data, size);
    DllImageCheck check;
    if (IsElf(in))
    {
        if (!IsLoadableElf(in))
        {
            t_lastError = memory_dll_error::kBadExeFormat;
            return check;
        }
        check.maps = true;
        check.exports = name && ElfDefines(in, name);
        return check;
    }
    MemoryDll* dll = MapPe(in, nullptr, nullptr, nullptr, nullptr, PeStage::kInspect);
    if (!dll)
        return check;
    check.maps = true;
    check.exports = name && GetMemoryDllProc(dll, name) != nullptr;
    FreeMemoryDll(dll);
    t_lastError = memory_dll_error::kNone;
    return check;
}

MemoryDll* DeferDllImage(std::vector<uint8_t> image)
{
    if (!InspectDllImage(image.data(), image.size(), nullptr).maps)
        return nullptr;
    MemoryDll* dll = new (std::nothrow) MemoryDll;
    if (!dll)
        return Refuse(memory_dll_error::kOutOfMemory);
    dll->deferred = true;
    dll->pe = !IsElf(InputBytes(image.data(), image.size()));
    dll->image = std::move(image);
    return dll;
}

bool IsMemoryDllMapped(MemoryDll* dll)
{
    if (!dll)
        return false;
    if (!dll->deferred)
        return true;
    std::lock_guard lock(dll->deferMutex);
    return dll->mapped != nullptr;
}

namespace
{
// The handle that answers for `dll`: itself, or for a deferred one the image mapped now (the
// first time, while code may run) or earlier; null when it cannot be mapped.
MemoryDll* Resolve(MemoryDll* dll)
{
    if (!dll || !dll->deferred)
        return dll;
    std::lock_guard lock(dll->deferMutex);
    if (!dll->mapTried && MemoryDllCodeRuns())
    {
        dll->mapTried = true;
        dll->mapped = LoadDllFromMemory(dll->image.data(), dll->image.size());
    }
    return dll->mapped;
}
} // namespace

void* GetMemoryDllProc(MemoryDll* dll, const char* name)
{
    dll = Resolve(dll);
    if (!dll || !name)
        return Refuse(memory_dll_error::kProcNotFound);
    if (!dll->pe)
    {
        void* address = dlsym(dll->elfHandle, name);
        return address ? address : Refuse(memory_dll_error::kProcNotFound);
    }
    uint64_t index = UINT64_MAX;
    if (uintptr_t(name) < 0x10000)
    {
        const uint32_t ordinal = uint32_t(uintptr_t(name));
        if (ordinal >= dll->ordinalBase)
            index = ordinal - dll->ordinalBase;
    }
    else
    {
        for (const ExportName& entry : dll->exportNames)
            if (strcasecmp(entry.name.c_str(), name) == 0)
            {
                index = entry.index;
                break;
            }
    }
    if (index >= dll->exportFunctions.size())
        return Refuse(memory_dll_error::kProcNotFound);
    const uint32_t rva = dll->exportFunctions[index];
    const DataDirectory dir = dll->exportDirectory;
    // An unused slot, an address outside the image or a forwarder text is nothing to call.
    if (rva == 0 || rva >= dll->mapSize ||
        (rva >= dir.rva && uint64_t(rva) < uint64_t(dir.rva) + dir.size))
        return Refuse(memory_dll_error::kProcNotFound);
    return dll->base + rva;
}

void FreeMemoryDll(MemoryDll* dll)
{
    if (!dll)
        return;
    if (dll->deferred)
    {
        FreeMemoryDll(dll->mapped);
        delete dll;
        return;
    }
    if (!dll->pe)
    {
        dlclose(dll->elfHandle);
        close(dll->elfFile);
        delete dll;
        return;
    }
    ReleasePe(dll);
}

bool MemoryDllUsesWindowsCalls(const MemoryDll* dll)
{
    return dll && dll->pe;
}

const void* GetMemoryDllBase(const MemoryDll* dll)
{
    if (dll && dll->deferred)
        return GetMemoryDllBase(IsMemoryDllMapped(const_cast<MemoryDll*>(dll)) ? dll->mapped
                                                                               : nullptr);
    return dll && dll->pe ? dll->base : nullptr;
}

MemoryDllPtr ShareMemoryDll(MemoryDll* dll)
{
    if (!dll)
        return MemoryDllPtr();
    return MemoryDllPtr(dll, FreeMemoryDll);
}

// The shared argument reading and the checks before work (see the header).
#include "tools/CommandLine.h"

#include "engine/ComponentFactory.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "plugin/EmbeddedFileArchive.h"
#include "plugin/PluginEntry.h"
#include "plugin/TemplateMark.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace cli
{
const char* Arguments::Value()
{
    const std::string option = Current();
    if (m_index + 1 >= m_argc)
        throw UsageError(option + " wants a value");
    return m_argv[++m_index];
}

void Arguments::Unknown() const
{
    throw UsageError("unknown option '" + Current() + "'");
}

long WholeNumber(const char* option, const char* text, long low, long high, const char* unit)
{
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno || end == text || *end || value < low || value > high)
        throw UsageError(std::string(option) + " wants a " + (low > 0 ? "positive " : "") +
                         "whole number from " + std::to_string(low) + " to " +
                         std::to_string(high) + unit + ", not '" + text + "'");
    return value;
}

std::string WhyNotWritable(const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const std::string cannot = "cannot write " + path + ": ";
    if (fs::is_directory(path, ec))
        return cannot + "it is a folder";
    if (fs::exists(path, ec))
        return access(path.c_str(), W_OK) == 0 ? std::string() : cannot + std::strerror(errno);
    const fs::path parent = fs::path(path).parent_path();
    const std::string folder = parent.empty() ? "." : parent.string();
    if (!fs::is_directory(folder, ec))
        return cannot + "the folder " + folder + " does not exist";
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        return cannot + "the folder " + folder + ": " + std::strerror(errno);
    return std::string();
}

namespace
{
// ELF, 64-bit, little-endian, x86-64 (e_machine 62).
bool IsX8664Elf(const std::string& bytes)
{
    return bytes.size() > 20 &&
           bytes.compare(0, 4,
                         "\x7f"
                         "ELF") == 0 &&
           bytes[4] == 2 && bytes[5] == 1 && bytes[18] == 62 && bytes[19] == 0;
}

bool HasMark(const std::string& bytes, TemplateKind kind)
{
    return bytes.find(kestrune::TemplateMarkText(kind == TemplateKind::PluginLibrary)) !=
           std::string::npos;
}

uint64_t Read64(const std::string& bytes, size_t at)
{
    uint64_t v = 0;
    for (size_t k = 0; k < 8; ++k)
        v |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[at + k])) << (8 * k);
    return v;
}

uint16_t Read16(const std::string& bytes, size_t at)
{
    return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                 static_cast<unsigned char>(bytes[at + 1]) << 8);
}

// Where the ELF file's own bytes end: past its section header table and its segments. An
// export appends its archive after them; a header that points outside the file counts as
// ending at the file's end.
uint64_t ElfEnd(const std::string& bytes)
{
    constexpr size_t kHeader = 64, kSegment = 56;
    const uint64_t size = bytes.size();
    if (size < kHeader)
        return size;
    uint64_t end = Read64(bytes, 0x28) + uint64_t{Read16(bytes, 0x3a)} * Read16(bytes, 0x3c);
    const uint64_t segments = Read64(bytes, 0x20);
    const uint16_t count = Read16(bytes, 0x38);
    if (Read16(bytes, 0x36) != kSegment || segments > size || count > (size - segments) / kSegment)
        return size;
    for (uint16_t k = 0; k < count; ++k)
    {
        const size_t at = static_cast<size_t>(segments) + size_t{k} * kSegment;
        const uint64_t offset = Read64(bytes, at + 8), length = Read64(bytes, at + 32);
        end = std::max(end, offset > size || length > size ? size : offset + length);
    }
    return std::min(end, size);
}

// The archive of embedded files ends the file with its magic.
bool HasArchive(const std::string& bytes)
{
    return bytes.size() >= 4 && bytes.compare(bytes.size() - 4, 4, kEmbeddedArchiveMagic, 4) == 0;
}

// A schematic stream, plain or zipped, whose first record is a module's: a positive format
// version, then a type id whose component is a module (ids created as 1).
bool IsModuleStream(const std::string& bytes)
{
    CMemFile stream(bytes.data(), bytes.size());
    int16_t version = 0, typeId = 0;
    try
    {
        ReadSchematicStream(&stream, [&](CArchive& ar) { ar >> version >> typeId; });
    }
    catch (const CArchiveException&)
    {
        return false;
    }
    return version > 0 && typeId > 0 && GetFactoryCreatedAs(typeId) == 1;
}

// The whole file; false with the system's reason when it cannot be read.
bool ReadBytes(const std::string& path, std::string* bytes, std::string* why)
{
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
    {
        *why = "it is a folder";
        return false;
    }
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        *why = std::strerror(errno ? errno : EIO);
        return false;
    }
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}
} // namespace

std::string WhyNotATemplate(const std::string& path, TemplateKind kind, bool isDefault)
{
    const char* what = kind == TemplateKind::PluginLibrary ? "the plugin library (libkestrune.so)"
                                                           : "the application (kestrune-app)";
    std::string bytes, why;
    if (!ReadBytes(path, &bytes, &why))
    {
        std::string text = "cannot read the template " + path + ": " + why;
        if (isDefault)
        {
            const std::string folder = std::filesystem::path(path).parent_path().string();
            const char* target =
                kind == TemplateKind::PluginLibrary ? "kestrune_plugin" : "kestrune_app";
            text += std::string(" (the build target ") + target + " makes " + what +
                    ": scripts/build --target " + target + " " + folder + ")";
        }
        return text;
    }
    if (!IsX8664Elf(bytes))
        return "the template " + path + " is no x86-64 ELF file: it must be " + what;
    if (!HasMark(bytes, kind))
        return "the template " + path + " is not " + what + " of this run-time";
    return std::string();
}

FileKind KindOfFile(const std::string& path, std::string* why)
{
    std::string bytes;
    if (!ReadBytes(path, &bytes, why))
        return FileKind::Unreadable;
    if (!IsX8664Elf(bytes))
        return HasArchive(bytes)       ? FileKind::Archive
               : IsModuleStream(bytes) ? FileKind::Module
                                       : FileKind::Other;
    // An export: the archive appended, or (a damaged one) other bytes after the ELF image.
    const bool archive = HasArchive(bytes) || ElfEnd(bytes) < bytes.size();
    if (HasMark(bytes, TemplateKind::PluginLibrary))
        return archive ? FileKind::ExportedPlugin : FileKind::PluginLibrary;
    if (HasMark(bytes, TemplateKind::Application))
        return archive ? FileKind::ExportedApplication : FileKind::ApplicationTemplate;
    return FileKind::OtherElf;
}

const char* KindName(FileKind kind)
{
    switch (kind)
    {
    case FileKind::Unreadable:
        return "a file that cannot be read";
    case FileKind::Module:
        return "a module file";
    case FileKind::PluginLibrary:
        return "the bare plugin library";
    case FileKind::ExportedPlugin:
        return "an exported plugin";
    case FileKind::ApplicationTemplate:
        return "the bare application template";
    case FileKind::ExportedApplication:
        return "an exported application";
    case FileKind::OtherElf:
        return "an ELF file that kestrune did not export";
    case FileKind::Archive:
        return "an archive of embedded files with no program in front of it";
    case FileKind::Other:
        break;
    }
    return "a file of another kind";
}

std::string DescribeFile(const std::string& path, FileKind kind, const std::string& why)
{
    switch (kind)
    {
    case FileKind::Unreadable:
        return "cannot read " + path + ": " + why;
    case FileKind::Module:
        return path + " is a module file: export it first (kestrune export " + path +
               " -o PLUGIN.so, or kestrune export-app " + path + " -o APP)";
    case FileKind::PluginLibrary:
        return path + " is the bare plugin library (the template exports copy), with no module " +
               "in it: export a module with it first (kestrune export MODULE -o PLUGIN.so)";
    case FileKind::ExportedPlugin:
        return path + " is an exported plugin";
    case FileKind::ApplicationTemplate:
        return path + " is the bare application template, with no module in it: export a " +
               "module with it first (kestrune export-app MODULE -o APP)";
    case FileKind::ExportedApplication:
        return path + " is an exported application, not a plugin: run it (" + path +
               " --check loads it and reports), or export its module as a plugin (kestrune " +
               "export MODULE -o PLUGIN.so)";
    case FileKind::OtherElf:
        return path + " is an ELF file that holds no module: not a plugin or an application " +
               "exported by kestrune";
    case FileKind::Archive:
        return path + " holds an archive of embedded files but no plugin library in front of " +
               "it: not a plugin a host can load (kestrune export MODULE -o PLUGIN.so makes one)";
    case FileKind::Other:
        break;
    }
    return path + " is neither a plugin or an application (it is no ELF file) nor a module file";
}
} // namespace cli

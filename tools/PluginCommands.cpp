// `kestrune export` and `kestrune info`: the plugin file commands. Both call the library's
// export and archive code; nothing here knows the formats.
#include "tools/PluginCommands.h"

#include "engine/CSynth.h"
#include "platform/app/AppFolders.h"
#include "platform/app/CAppSettings.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "platform/text/Numbers.h"
#include "platform/text/Win1252.h"
#include "plugin/DllWarning.h"
#include "plugin/EmbeddedFileArchive.h"
#include "plugin/ExportDialogs.h"
#include "plugin/PluginEntry.h"
#include "plugin/PluginExport.h"
#include "plugin/SchematicDocument.h"
#include "schematic/CInstCustom.h"
#include "schematic/PluginHeader.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace
{
std::string Text(const CString& s)
{
    return kestrune::Win1252ToUtf8(s.Str());
}

int Fail(const char* command, const std::string& message)
{
    std::fprintf(stderr, "kestrune %s: %s\n", command, message.c_str());
    return 1;
}

const char* kExportUsage =
    "usage: kestrune export MODULE -o PLUGIN.so [--name NAME] [--vendor VENDOR] [--id ID]\n"
    "                       [--version N] [--synth] [--plain] [--embed-dlls]\n"
    "                       [--template LIBRARY]\n"
    "\n"
    "Writes a VST 2.x plugin from a module file (its schematic stream, plain or zipped).\n"
    "  -o PLUGIN.so        the plugin file to write\n"
    "  --name NAME         the plugin's name (default: the last plugin name of the settings)\n"
    "  --vendor VENDOR     the vendor's name (default: the settings' last vendor name)\n"
    "  --id ID             the unique ID: its first four characters (default: the settings',\n"
    "                      or four random characters when that is empty)\n"
    "  --version N         the plugin's version number (default: the settings')\n"
    "  --synth             an instrument (default: an effect)\n"
    "  --plain             store the schematic unzipped (default: the setting \"File "
    "Compression\")\n"
    "  --embed-dlls        add the libraries of external-DLL components to the archive\n"
    "\n"
    "Without options the name, kind, vendor, version and ID come from the module as the export\n"
    "dialog fills them: the module's caption, its synth shape, its plugin-information\n"
    "component. The file is not compressed with UPX (there is none here).\n"
    "  --template LIBRARY  the run-time library to copy (default: libkestrune.so beside this "
    "tool)\n";

// Why an export could not write its file, in words: the archive writer's codes say only which
// step failed. The folder is checked before anything is built, so a mistyped folder is named.
std::optional<std::string> MissingOutputFolder(const char* outputPath)
{
    const std::filesystem::path folder = std::filesystem::path(outputPath).parent_path();
    std::error_code ec;
    if (folder.empty() || std::filesystem::is_directory(folder, ec))
        return std::nullopt;
    return "cannot write " + std::string(outputPath) + ": the folder " + folder.string() +
           " does not exist";
}

std::string ExportFailure(const char* outputPath, const CString& templatePath, int result)
{
    switch (result)
    {
    case EmbeddedFileArchiveWriter::kCopyFailed:
        return "could not write " + std::string(outputPath) + ": copying the template " +
               Text(templatePath) + " failed (does it exist, and can the folder be written?)";
    case EmbeddedFileArchiveWriter::kWriteFailed:
        return "could not write the archive to a temporary copy of the template (is the "
               "temporary folder full or read-only?)";
    default:
        return kestrune::FormatC("could not write %s (archive result %d)", outputPath, result);
    }
}

// Code components whose text does not assemble, one line each on stderr: true when there are
// any. The export stops then: the plugin would run silent code in their place.
bool ReportCodeErrors(const char* command, CInstCustom* module)
{
    const std::vector<CString> errors = DescribeCodeTextErrors(module);
    for (const CString& e : errors)
        std::fprintf(stderr, "kestrune %s: %s\n", command, Text(e).c_str());
    return !errors.empty();
}

// The export's DLL warning as messages: the tool has no check box, so nothing is silenced.
void WarnAboutLibraries(const char* command, CInstCustom* module)
{
    ShowDllWarnings(module,
                    [&](int templateId, int kind)
                    {
                        std::fprintf(stderr,
                                     "kestrune %s: note: the target machine needs the vendor "
                                     "libraries of kind %d (warning %d)\n",
                                     command, kind, templateId);
                        return 0;
                    });
}
} // namespace

std::string FormatUniqueId(int32_t id)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        const char c = static_cast<char>((static_cast<uint32_t>(id) >> shift) & 0xff);
        text += c >= 32 && c < 127 ? c : '?';
    }
    return "'" + text + "' (" + std::to_string(id) + ")";
}

int RunExportCommand(int argc, char** argv)
{
    const char* modulePath = nullptr;
    const char* outputPath = nullptr;
    CString templatePath = GetVstTemplatePath(true);
    CAppSettings* settings = GetAppSettings();
    bool compress = settings->m_fileCompression;
    // What the command line sets; the rest comes from the dialog's filling rules.
    std::optional<CString> name, vendor, id;
    std::optional<int32_t> version;
    bool synth = false, embedDlls = false;
    for (int i = 0; i < argc; ++i)
    {
        const char* a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h"))
        {
            std::fputs(kExportUsage, stdout);
            return 0;
        }
        if (!std::strcmp(a, "-o") && hasValue)
            outputPath = argv[++i];
        else if (!std::strcmp(a, "--name") && hasValue)
            name = CString(kestrune::Utf8ToWin1252(argv[++i]));
        else if (!std::strcmp(a, "--vendor") && hasValue)
            vendor = CString(kestrune::Utf8ToWin1252(argv[++i]));
        else if (!std::strcmp(a, "--id") && hasValue)
            id = CString(kestrune::Utf8ToWin1252(argv[++i]));
        else if (!std::strcmp(a, "--version") && hasValue)
            version = kestrune::Atol32(argv[++i]);
        else if (!std::strcmp(a, "--template") && hasValue)
            templatePath = CString(argv[++i]);
        else if (!std::strcmp(a, "--synth"))
            synth = true;
        else if (!std::strcmp(a, "--plain"))
            compress = false;
        else if (!std::strcmp(a, "--embed-dlls"))
            embedDlls = true;
        else if (a[0] != '-' && !modulePath)
            modulePath = a;
        else
        {
            std::fputs(kExportUsage, stderr);
            return 2;
        }
    }
    if (!modulePath || !outputPath)
    {
        std::fputs(kExportUsage, stderr);
        return 2;
    }

    if (auto missing = MissingOutputFolder(outputPath))
        return Fail("export", *missing);
    CSynth engine;
    CString error;
    CInstCustom* module = LoadModuleFile(&engine, CString(modulePath), &error);
    if (!module)
        return Fail("export", Text(error));
    if (ReportCodeErrors("export", module))
        return Fail("export", "nothing written: fix the code above first");
    WarnAboutLibraries("export", module);
    VstExportSettings records[2] = {settings->m_vstExport[0], settings->m_vstExport[1]};
    for (CString VstExportSettings::*field :
         {&VstExportSettings::m_name, &VstExportSettings::m_vendor})
        if ((records[1].*field).IsEmpty())
            records[1].*field = records[0].*field;
    FillVstExportRecords(module, records);
    VstExportSettings record = records[1];
    if (name)
        record.m_name = *name;
    if (vendor)
        record.m_vendor = *vendor;
    if (id)
        record.m_uniqueId = *id;
    if (version)
        record.m_version = *version;
    if (synth)
        record.m_type = 1;
    record.m_embedDlls = embedDlls;
    if (record.m_uniqueId.GetLength() < 4)
        std::fprintf(stderr, "kestrune export: warning: no 4-character unique ID (--id); hosts "
                             "will see the default ID\n");
    std::vector<CString> notEmbedded;
    const int result =
        BuildVstPlugin(module, CString(outputPath), templatePath, record, compress, &notEmbedded);
    if (!notEmbedded.empty())
    {
        std::string names;
        for (const CString& n : notEmbedded)
            names += (names.empty() ? "" : ", ") + Text(n);
        std::fprintf(stderr,
                     "kestrune export: warning: these libraries do not map from memory and were "
                     "not embedded: %s\n",
                     names.c_str());
    }
    if (result != 0)
        return Fail("export", ExportFailure(outputPath, templatePath, result));
    std::printf("exported %s -> %s (%s, \"%s\" by \"%s\", ID \"%s\", version %d; schematic %s)\n",
                modulePath, outputPath, record.m_type ? "instrument" : "effect",
                Text(record.m_name).c_str(), Text(record.m_vendor).c_str(),
                Text(record.m_uniqueId).c_str(), record.m_version,
                compress ? "zipped when smaller" : "plain");
    return 0;
}

int RunExportAppCommand(int argc, char** argv)
{
    static const char* usage =
        "usage: kestrune export-app MODULE -o APP [--name NAME] [--icon FILE.ico]\n"
        "                           [--full-screen] [--plain] [--embed-dlls] [--template PROGRAM]\n"
        "\n"
        "Writes a standalone application from a module file: a copy of the application\n"
        "template (kestrune-app beside this tool) with the schematic appended. It runs the\n"
        "schematic in run mode 1; `APP --check` loads it and reports. The icon goes into the\n"
        "archive (ELF files have no icon resources); UPX compression is not done.\n";
    const char* modulePath = nullptr;
    const char* outputPath = nullptr;
    CAppSettings* settings = GetAppSettings();
    CString templatePath = GetExeTemplatePath(true);
    AppExportSettings record = settings->m_appExport[1];
    // Only an icon named here goes in (the settings' default icon may not exist).
    record.m_iconPath = CString();
    std::optional<CString> name;
    bool compress = settings->m_fileCompression;
    for (int i = 0; i < argc; ++i)
    {
        const char* a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h"))
        {
            std::fputs(usage, stdout);
            return 0;
        }
        if (!std::strcmp(a, "-o") && hasValue)
            outputPath = argv[++i];
        else if (!std::strcmp(a, "--name") && hasValue)
            name = CString(kestrune::Utf8ToWin1252(argv[++i]));
        else if (!std::strcmp(a, "--icon") && hasValue)
            record.m_iconPath = CString(argv[++i]);
        else if (!std::strcmp(a, "--template") && hasValue)
            templatePath = CString(argv[++i]);
        else if (!std::strcmp(a, "--full-screen"))
            record.m_fullScreen = true;
        else if (!std::strcmp(a, "--plain"))
            compress = false;
        else if (!std::strcmp(a, "--embed-dlls"))
            record.m_embedDlls = true;
        else if (a[0] != '-' && !modulePath)
            modulePath = a;
        else
        {
            std::fputs(usage, stderr);
            return 2;
        }
    }
    if (!modulePath || !outputPath)
    {
        std::fputs(usage, stderr);
        return 2;
    }
    if (auto missing = MissingOutputFolder(outputPath))
        return Fail("export-app", *missing);
    CSynth engine;
    CString error;
    CInstCustom* module = LoadModuleFile(&engine, CString(modulePath), &error);
    if (!module)
        return Fail("export-app", Text(error));
    if (ReportCodeErrors("export-app", module))
        return Fail("export-app", "nothing written: fix the code above first");
    WarnAboutLibraries("export-app", module);
    if (!module->m_caption.IsEmpty())
        record.m_name = module->m_caption;
    if (name)
        record.m_name = *name;
    const int result =
        BuildApplication(module, CString(outputPath), templatePath, record, compress);
    if (result == kBadIconFile)
        return Fail("export-app", Text(record.m_iconPath) + " cannot be read or is no icon file");
    if (result != 0)
        return Fail("export-app", ExportFailure(outputPath, templatePath, result));
    chmod(outputPath, 0755);
    std::printf("exported %s -> %s (application \"%s\")\n", modulePath, outputPath,
                Text(record.m_name).c_str());
    return 0;
}

namespace
{
// The run-time settings both headers carry.
void PrintRunSettings(int noWavetableFiles, int lastMaxCodeSize, int rubyTimeout,
                      int triggerLimitMode)
{
    std::printf("  wavetable files     %s\n", noWavetableFiles ? "off" : "on");
    std::printf("  last max code size  %d\n", lastMaxCodeSize);
    std::printf("  Ruby timeout        %d\n", rubyTimeout);
    std::printf("  trigger limit mode  %d\n", triggerLimitMode);
}

void PrintPluginHeader(const PluginHeaderFields& f)
{
    std::printf("header:\n");
    std::printf("  programs            %d\n", f.programCount);
    std::printf("  parameters          %d\n", f.parameterCount);
    std::printf("  unique ID           \"%s\"%s\n", Text(f.uniqueId).c_str(),
                f.uniqueId.GetLength() >= 4
                    ? (" = " + FormatUniqueId(PackPluginUniqueId(f.uniqueId, 0))).c_str()
                    : " (the default ID)");
    std::printf("  kind                %s\n", f.synth ? "instrument" : "effect");
    std::printf("  zoom                %s\n", kestrune::FormatC("%g", f.zoom).c_str());
    std::printf("  name                \"%s\"\n", Text(f.effectName).c_str());
    std::printf("  vendor              \"%s\"\n", Text(f.vendor).c_str());
    std::printf("  version             %d\n", f.vendorVersion);
    std::printf("  exported            %04d-%02d-%02d (UTC)\n", f.year, f.month, f.day);
    std::printf("  file version        %d\n", f.fileVersion);
    PrintRunSettings(f.noWavetableFiles, f.lastMaxCodeSize, f.rubyTimeout, f.triggerLimitMode);
}

void PrintApplicationHeader(const ApplicationHeaderFields& f)
{
    std::printf("application header:\n");
    std::printf("  name                \"%s\"\n", Text(f.name).c_str());
    std::printf("  size                %s x %s\n", kestrune::FormatC("%g", f.width).c_str(),
                kestrune::FormatC("%g", f.height).c_str());
    std::printf("  full screen         %s\n", f.fullScreen ? "yes" : "no");
    std::printf("  devices menu        %s\n", f.options & 1 ? "off" : "on");
    std::printf("  right-click menu    %s\n", f.options & 2 ? "off" : "on");
    std::printf("  default audio       %s\n", f.options & 4 ? "on" : "off");
    std::printf("  ESC quits           %s\n", f.options & 8 ? "yes" : "no");
    std::printf("  zoom                %s\n", kestrune::FormatC("%g", f.zoom).c_str());
    std::printf("  modules             %d\n", f.moduleCount);
    std::printf("  exported            %04d-%02d-%02d (UTC)\n", f.year, f.month, f.day);
    PrintRunSettings(f.noWavetableFiles, f.lastMaxCodeSize, f.rubyTimeout, f.triggerLimitMode);
}
} // namespace

int RunInfoCommand(int argc, char** argv)
{
    if (argc != 1 || argv[0][0] == '-')
    {
        std::fputs("usage: kestrune info FILE\n\n"
                   "Lists the archive appended to an exported plugin or application and the\n"
                   "header of its schematic.\n",
                   argc == 1 ? stdout : stderr);
        return argc == 1 ? 0 : 2;
    }
    const CString path(argv[0]);
    EmbeddedFileArchiveReader reader(path);
    const auto& entries = reader.GetEntries();
    if (entries.empty())
        return Fail("info", std::string(argv[0]) + ": no archive of embedded files");
    std::printf("archive: %zu entries (in reading order)\n", entries.size());
    for (const EmbeddedFileEntry& e : entries)
        std::printf("  %-40s %10d bytes at offset %d\n", Text(e.name).c_str(), e.size, e.offset);
    std::vector<std::unique_ptr<CMemFile>> files = reader.TakeMemoryFiles();
    if (files.empty())
        return Fail("info", "the archive holds no schematic");
    CMemFile* stream = files.front().get();
    const bool zipped = SchematicDocument::IsZipStream(stream);
    // The stream starts with a plugin's header or an application's; each is read on its own.
    std::optional<PluginHeaderFields> plugin;
    std::optional<ApplicationHeaderFields> application;
    try
    {
        ReadSchematicStream(stream,
                            [&](CArchive& ar)
                            {
                                const PluginHeaderFields f = ReadPluginHeaderFields(ar);
                                if (IsPluginHeader(f))
                                    plugin = f;
                            });
    }
    catch (const CArchiveException&)
    {
    }
    if (!plugin)
        try
        {
            ReadSchematicStream(stream,
                                [&](CArchive& ar)
                                {
                                    const ApplicationHeaderFields f =
                                        ReadApplicationHeaderFields(ar);
                                    if (IsApplicationHeader(f))
                                        application = f;
                                });
        }
        catch (const CArchiveException&)
        {
        }
    if (!plugin && !application)
        return Fail("info", "the plugin header ends early or is damaged");
    std::printf("schematic: %llu bytes, %s\n", static_cast<unsigned long long>(stream->GetLength()),
                zipped ? "zipped" : "plain");
    if (plugin)
        PrintPluginHeader(*plugin);
    else
        PrintApplicationHeader(*application);
    // The header may well read while the module behind it does not load in this build.
    CString error;
    if (!CanLoadExportedModule(stream, !plugin, path, &error))
        return Fail("info", Text(error));
    return 0;
}

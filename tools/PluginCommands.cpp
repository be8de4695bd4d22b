// `kestrune export`, `kestrune export-app` and `kestrune info`: the plugin file commands. They
// call the library's export and archive code; nothing here knows the formats.
#include "tools/PluginCommands.h"

#include "engine/CSynth.h"
#include "platform/app/AppFolders.h"
#include "platform/app/CAppSettings.h"
#include "platform/dll/MemoryDllMapping.h"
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
#include "tools/CommandLine.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{
// Text from modules and settings is Windows-1252 and becomes UTF-8 here for messages and file
// names. Option values such as --name and --vendor go the other way, through Utf8ToWin1252.
std::string Text(const CString& s)
{
    return kestrune::Win1252ToUtf8(s.Str());
}

// Exit code 1 means that the work failed, as opposed to 2 for a wrong command line. The code is
// returned so that a command can write `return Fail(...)`; LoadForExport uses only the message and
// returns null itself.
int Fail(const char* command, const std::string& message)
{
    std::fprintf(stderr, "kestrune %s: %s\n", command, message.c_str());
    return 1;
}

// A bad use: its problem, then where the options are described; exit code 2.
int BadUse(const char* command, const std::string& message)
{
    std::fprintf(stderr, "kestrune %s: %s (kestrune %s --help lists the options)\n", command,
                 message.c_str(), command);
    return 2;
}

// Runs a command's body; a bad use it throws becomes BadUse's message.
int Guarded(const char* command, const std::function<int()>& body)
{
    // Only cli::UsageError is turned into a message here; an exception of another type passes
    // through to the caller. Code deep in the argument reading can therefore throw a UsageError
    // and still end the command with exit code 2.
    try
    {
        return body();
    }
    catch (const cli::UsageError& e)
    {
        return BadUse(command, e.what());
    }
}

const char* kExportUsage =
    "usage: kestrune export MODULE -o PLUGIN.so|FOLDER [--name NAME] [--vendor VENDOR]\n"
    "                       [--id ABCD] [--version N] [--synth] [--plain] [--embed-dlls]\n"
    "                       [--template LIBRARY]\n"
    "\n"
    "Writes a VST 2.x plugin from a module file (its schematic stream, plain or zipped).\n"
    "  -o PLUGIN.so        the plugin file to write; a folder: FOLDER/NAME.so\n"
    "  --name NAME         the plugin's name (default: the module's caption, else the last\n"
    "                      plugin name of the settings)\n"
    "  --vendor VENDOR     the vendor's name (default: the settings' last vendor name)\n"
    "  --id ABCD           the unique ID, exactly four characters (default: the module's own,\n"
    "                      else four letters and digits made from the module's name, the same\n"
    "                      at every export)\n"
    "  --version N         the plugin's version number (default: the settings')\n"
    "  --synth             an instrument (default: an effect)\n"
    "  --plain             store the schematic unzipped (default: the setting \"File "
    "Compression\")\n"
    "  --embed-dlls        add the libraries of external-DLL components to the archive\n"
    "  --template LIBRARY  the run-time library to copy (default: libkestrune.so beside this\n"
    "                      tool); anything else is refused\n"
    "\n"
    "Without options the name, kind, vendor, version and ID come from the module as the export\n"
    "dialog fills them: the module's caption, its synth shape, its plugin-information\n"
    "component. A module whose code components do not assemble is refused, naming each. The\n"
    "file is not compressed with UPX (there is none here).\n";

const char* kInfoUsage =
    "usage: kestrune info FILE\n"
    "\n"
    "Lists the archive appended to an exported plugin or application and the header of its\n"
    "schematic, and checks that the schematic loads in this build.\n";

const char* kExportAppUsage =
    "usage: kestrune export-app MODULE -o APP|FOLDER [--name NAME] [--icon FILE.ico]\n"
    "                           [--full-screen] [--plain] [--embed-dlls] [--template PROGRAM]\n"
    "\n"
    "Writes a standalone application from a module file: a copy of the application\n"
    "template (kestrune-app beside this tool; --template names another copy of it) with the\n"
    "schematic appended; a folder as -o gets FOLDER/NAME. It runs the schematic in run mode\n"
    "1; `APP --check` loads it and reports. The icon goes into the archive (ELF files have no\n"
    "icon resources); UPX compression is not done.\n";

// Why an export could not write its file, in words: the archive writer's codes say only which
// step failed, so the reason is asked of the system again (the template, the file, its folder).
std::string ExportFailure(const std::string& outputPath, const std::string& templatePath,
                          int result)
{
    // These two codes concern the files themselves, so the places involved are tested in turn: the
    // output, the template, the folder for the temporary copy. The first one that explains the
    // failure gives the message.
    if (result == EmbeddedFileArchiveWriter::kCopyFailed ||
        result == EmbeddedFileArchiveWriter::kWriteFailed)
    {
        if (std::string why = cli::WhyNotWritable(outputPath); !why.empty())
            return why;
        // access returns 0 when the permission is there and sets errno otherwise, which is where
        // the reason in the message comes from.
        if (access(templatePath.c_str(), R_OK) != 0)
            return "cannot read the template " + templatePath + ": " + std::strerror(errno);
        const std::string temp = Text(GetAppDataFolder());
        // Creating a file in a folder takes both write and search permission on it, hence the two
        // flags. An empty folder name skips the test.
        if (!temp.empty() && access(temp.c_str(), W_OK | X_OK) != 0)
            return "cannot write the temporary copy in " + temp + ": " + std::strerror(errno);
        // None of the tested places explains the failure, so a full disk is named as a likely
        // cause. ENOSPC only supplies the system's wording; it was not reported by the failed
        // call, which is why the text adds the other possibility.
        return "could not write " + outputPath + ": " + std::strerror(ENOSPC) +
               " (or another write error)";
    }
    // Other codes are passed on as a number, since a look at the file permissions would not
    // explain them.
    return kestrune::FormatC("could not write %s (archive result %d)", outputPath.c_str(), result);
}

// Code components whose text does not assemble, one line each on stderr: true when there are
// any. The export stops then: the plugin would run silent code in their place.
bool ReportCodeErrors(const char* command, CInstCustom* module)
{
    // The errors are collected first and all printed, so one run shows every component that needs
    // work and not just the first.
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

// The ID of a module exported without --id and without one of its own: four letters and
// digits made from its name, so that every export of a module gets the same ID and hosts
// keep seeing the same plugin, and no character a host or a file name could misread.
CString DerivedUniqueId(const std::string& name)
{
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // The hash relies on uint32_t wrapping around on overflow; in a signed type the same
    // multiplication would be undefined. Changing the start value or the factor would change the
    // ID of every module that depends on this function.
    uint32_t h = 2166136261u; // FNV-1a
    // The bytes are read as unsigned char so that one like 0xE9 enters the hash as 233. A plain
    // char may be signed and would then enter as a negative number, giving another ID on another
    // platform.
    for (unsigned char c : name)
        h = (h ^ c) * 16777619u;
    CString id;
    for (int k = 0; k < 4; ++k)
    {
        // Mixing in 1, 2, 3 and 4 in turn moves the hash on before each character. Without this
        // step the four characters would all be the same.
        h = (h ^ static_cast<uint32_t>(k + 1)) * 16777619u;
        // sizeof counts the closing zero, so one is taken off: the index runs from 0 to 61 over
        // the 62 letters and digits. The upper half of the hash is folded into the lower so that
        // both take part in the choice.
        id += kChars[(h ^ (h >> 16)) % (sizeof kChars - 1)];
    }
    return id;
}

// The module's name: its caption, else the file's name without its extension.
// An application shows its module's front panel and sounds through the module's audio output
// components (the multichannel output 160, the DirectSound output 169): a module with neither
// makes an application that shows and plays nothing.
bool ShowsOrPlaysNothing(CInstCustom* module)
{
    std::vector<CInst*> outputs;
    for (int type : {160, 169})
        module->CollectComponentsOfType(&outputs, type);
    // A front panel alone is enough, and so is a single output of either type; the warning is for
    // modules that have none of these.
    return !module->FindModuleGui() && outputs.empty();
}

// stem() drops the folder and the last extension only, so "songs/Bass.v2.module" gives "Bass.v2".
// The result feeds DerivedUniqueId: for a module without a caption, renaming the file changes the
// derived ID.
std::string ModuleName(CInstCustom* module, const std::string& modulePath)
{
    if (!module->m_caption.IsEmpty())
        return Text(module->m_caption);
    return std::filesystem::path(modulePath).stem().string();
}

// -o naming a folder: the file goes into it, named after the plugin ('/' cannot be in a name).
std::string OutputFile(const std::string& output, const std::string& name, const char* extension)
{
    // With an error code the test does not throw. A path that does not exist yet counts as no
    // folder and is returned unchanged, as the name of the file to write.
    std::error_code ec;
    if (!std::filesystem::is_directory(output, ec))
        return output;
    // An empty name falls back to "plugin", so the file does not consist of its extension alone.
    // With the folder "out", the name "Lead/Bass" and the extension ".so" the result is
    // "out/Lead_Bass.so"; the application export passes an empty extension.
    std::string file = name.empty() ? std::string("plugin") : name;
    for (char& c : file)
        if (c == '/')
            c = '_';
    return (std::filesystem::path(output) / (file + extension)).string();
}

// What both export commands read before the options of their own: the module, -o, the
// template and the options every export has; `own` takes the rest (false: unknown).
struct ExportArguments
{
    std::string module, output, templatePath;
    bool defaultTemplate = false; // no --template: the one beside the tool
    // Empty means that --name was not given, and the caller then keeps the name it got from the
    // module or the settings.
    std::optional<CString> name;
    bool compress = true, embedDlls = false;
};

ExportArguments ReadExportArguments(int argc, char** argv, const char* usage,
                                    const std::function<bool(cli::Arguments&)>& own)
{
    ExportArguments a;
    // The stored setting is the default and has to be read before the loop, where --plain can turn
    // it off.
    a.compress = GetAppSettings()->m_fileCompression;
    cli::Arguments args(argc, argv);
    // The order of the tests matters: the shared options come first, then the caller's own, and
    // only what is left is judged to be an unknown option or the module. A caller cannot give a
    // shared option another meaning, because `own` is not asked about it.
    while (args.Next())
    {
        if (args.IsHelp())
        {
            // Help ends the process from inside the loop, so it works without a module or an
            // output. An argument error that comes before it on the command line is still reported
            // first.
            std::fputs(usage, stdout);
            std::exit(0);
        }
        if (args.Is("-o"))
            a.output = args.Value();
        else if (args.Is("--name"))
        {
            // The test refuses blanks as well as an empty value: find_first_not_of finds nothing
            // in "" or in "  ".
            const std::string name = args.Value();
            // Hosts list a plugin by its name, and a folder as -o names the file after it.
            if (name.find_first_not_of(" \t") == std::string::npos)
                throw cli::UsageError("--name wants a name, not an empty text");
            a.name = CString(kestrune::Utf8ToWin1252(name));
        }
        else if (args.Is("--template"))
            a.templatePath = args.Value();
        else if (args.Is("--plain"))
            a.compress = false;
        else if (args.Is("--embed-dlls"))
            a.embedDlls = true;
        else if (own(args))
            continue;
        else if (args.IsOption())
            args.Unknown();
        else if (a.module.empty())
            a.module = args.Current();
        else
            throw cli::UsageError("more than one module given ('" + args.Current() + "')");
    }
    // Missing parts can be judged only after the loop, since the module and the options may come
    // in any order.
    if (a.module.empty())
        throw cli::UsageError("no module given");
    if (a.output.empty())
        throw cli::UsageError("no output given (-o FILE or FOLDER)");
    return a;
}

// The steps both exports share before they build: the template checked, the module loaded
// into an inert engine (none of its scripts or libraries runs, and each saves back what it
// read) and its code checked. Null after a message when one fails.
CInstCustom* LoadForExport(const char* command, CSynth* engine, const ExportArguments& a,
                           cli::TemplateKind kind)
{
    // This has to be set before LoadModuleFile below puts the module into the engine.
    engine->SetCodeInert(true);
    // A file named as the output is checked at once; a folder's file once its name is known.
    std::error_code ec;
    if (!std::filesystem::is_directory(a.output, ec))
        if (std::string why = cli::WhyNotWritable(a.output); !why.empty())
        {
            Fail(command, why);
            return nullptr;
        }
    if (std::string why = cli::WhyNotATemplate(a.templatePath, kind, a.defaultTemplate);
        !why.empty())
    {
        Fail(command, why);
        return nullptr;
    }
    // A plugin or a program given as the module: its first bytes would read as a module of
    // some far newer format.
    std::string why;
    // An unreadable file is let through on purpose: LoadModuleFile then fails on it, and its error
    // text becomes the message. Inside this statement `kind` is the kind of the module file and
    // hides the parameter, which is the kind of template.
    if (const cli::FileKind kind = cli::KindOfFile(a.module, &why);
        kind != cli::FileKind::Module && kind != cli::FileKind::Unreadable)
    {
        // For the kind Other the middle part is left out: "a.txt is not a module file: export
        // takes ...". For a recognised kind, " but " and the kind's name are put in before the
        // colon.
        Fail(command,
             a.module + " is not a module file" +
                 (kind == cli::FileKind::Other ? std::string()
                                               : std::string(" but ") + cli::KindName(kind)) +
                 ": export takes a module file, as the editor saves it");
        return nullptr;
    }
    CString error;
    // The module is loaded into the caller's engine. Both callers keep that engine in scope until
    // their build is done, and they do not delete the module themselves.
    CInstCustom* module = LoadModuleFile(engine, CString(a.module.c_str()), &error);
    if (!module)
    {
        Fail(command, Text(error));
        return nullptr;
    }
    // Code errors stop the export before the output is built, while the library notes after it do
    // not. Printing those last keeps them away from exports that are refused anyway.
    if (ReportCodeErrors(command, module))
    {
        Fail(command, "nothing written: fix the code above first");
        return nullptr;
    }
    WarnAboutLibraries(command, module);
    return module;
}

// These commands read schematics and run none: no library a schematic names or embeds is
// mapped or opened in this process, whatever engine reads it (their engines are inert too).
void ReadSchematicsOnly()
{
    // The export, export-app and info commands call this before anything else, so it is in force
    // before an engine exists or an archive is opened.
    SetMemoryDllCodeRuns(false);
}
} // namespace

std::string FormatUniqueId(int32_t id)
{
    std::string text;
    // Takes the highest byte first: 0x41626364 gives 'Abcd' (1096967012). The cast to unsigned
    // keeps the shift free of sign bits for negative IDs. Bytes outside printable ASCII show as
    // '?', and the number behind still tells such IDs apart.
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        const char c = static_cast<char>((static_cast<uint32_t>(id) >> shift) & 0xff);
        text += c >= 32 && c < 127 ? c : '?';
    }
    return "'" + text + "' (" + std::to_string(id) + ")";
}

int RunExportCommand(int argc, char** argv)
{
    ReadSchematicsOnly();
    return Guarded(
        "export",
        [&]
        {
            // Empty means that the option was not given, so the value from the module or the
            // settings stands.
            std::optional<CString> vendor, id;
            // The option accepts 0 to 0x7fffffff, the largest int32_t, so the cast from the parsed
            // number cannot overflow.
            std::optional<int32_t> version;
            bool synth = false;
            ExportArguments a = ReadExportArguments(
                argc, argv, kExportUsage,
                [&](cli::Arguments& args)
                {
                    if (args.Is("--vendor"))
                        vendor = CString(kestrune::Utf8ToWin1252(args.Value()));
                    else if (args.Is("--id"))
                    {
                        const std::string text = args.Value();
                        id = CString(kestrune::Utf8ToWin1252(text));
                        // The length is counted after the conversion, where a character takes one
                        // byte: "Abé1" is five bytes in UTF-8 but four here, so it is accepted.
                        if (id->GetLength() != 4)
                            throw cli::UsageError("--id wants exactly four characters, not '" +
                                                  text + "' (" + std::to_string(id->GetLength()) +
                                                  ")");
                    }
                    else if (args.Is("--version"))
                        version = static_cast<int32_t>(
                            cli::WholeNumber("--version", args.Value(), 0, 0x7fffffff, ""));
                    else if (args.Is("--synth"))
                        synth = true;
                    else
                        return false;
                    // True tells ReadExportArguments that the argument has been used; false sends
                    // it on to the tests for unknown options and for the module.
                    return true;
                });
            // The assignment inside the condition is intended. It records that no template was
            // named before the path is filled in, because afterwards a default path and a given
            // one would look alike, and LoadForExport passes the difference on to WhyNotATemplate.
            if ((a.defaultTemplate = a.templatePath.empty()))
                a.templatePath = Text(GetVstTemplatePath(true));
            CSynth engine;
            CInstCustom* module =
                LoadForExport("export", &engine, a, cli::TemplateKind::PluginLibrary);
            if (!module)
                return 1;
            CAppSettings* settings = GetAppSettings();
            // These are copies, so neither the filling nor the options below change the stored
            // settings. Record 1 is the one exported.
            VstExportSettings records[2] = {settings->m_vstExport[0], settings->m_vstExport[1]};
            // The loop runs over pointers to members, so name and vendor follow the same rule:
            // where record 1 has no text, it takes that of record 0.
            for (CString VstExportSettings::*field :
                 {&VstExportSettings::m_name, &VstExportSettings::m_vendor})
                if ((records[1].*field).IsEmpty())
                    records[1].*field = records[0].*field;
            // The module's own ID (kept export settings, its plugin-information component)
            // replaces this one; the settings' last ID would give every module the same.
            const CString derived = DerivedUniqueId(ModuleName(module, a.module));
            records[0].m_uniqueId = records[1].m_uniqueId = derived;
            // The order from here on sets the priority: first the settings, then what this call
            // takes from the module, then the command line. An option applied before the call
            // could be overwritten by the module's value.
            FillVstExportRecords(module, records);
            VstExportSettings record = records[1];
            if (a.name)
                record.m_name = *a.name;
            if (vendor)
                record.m_vendor = *vendor;
            if (id)
                record.m_uniqueId = *id;
            if (version)
                record.m_version = *version;
            if (synth)
                record.m_type = 1;
            // The command line alone decides here, and the value in the record is replaced. The
            // application export differs: there the stored setting can turn embedding on as well.
            record.m_embedDlls = a.embedDlls;
            // The file name can be built only now, because --name and the module both have a say
            // in m_name. The check after it covers a folder given as -o, for which LoadForExport
            // could not test the final file.
            const std::string output = OutputFile(a.output, Text(record.m_name), ".so");
            if (std::string why = cli::WhyNotWritable(output); !why.empty())
                return Fail("export", why);
            std::vector<CString> notEmbedded;
            const int result =
                BuildVstPlugin(module, CString(output.c_str()), CString(a.templatePath.c_str()),
                               record, a.compress, &notEmbedded);
            // Reported before the result is looked at, so the list also appears when the export
            // itself fails. A library that is not embedded is a warning and leaves the exit code
            // alone.
            if (!notEmbedded.empty())
            {
                std::string names;
                // The separator goes in front of every name but the first: "a.dll, b.dll".
                for (const CString& n : notEmbedded)
                    names += (names.empty() ? "" : ", ") + Text(n);
                std::fprintf(stderr,
                             "kestrune export: warning: these libraries do not map from memory "
                             "and were not embedded: %s\n",
                             names.c_str());
            }
            if (result != 0)
                return Fail("export", ExportFailure(output, a.templatePath, result));
            std::printf(
                "exported %s -> %s (%s, \"%s\" by \"%s\", ID %s, version %d; schematic %s)\n",
                a.module.c_str(), output.c_str(), record.m_type ? "instrument" : "effect",
                Text(record.m_name).c_str(), Text(record.m_vendor).c_str(),
                FormatUniqueId(PackPluginUniqueId(record.m_uniqueId, 0)).c_str(), record.m_version,
                a.compress ? "zipped when smaller" : "plain");
            return 0;
        });
}

int RunExportAppCommand(int argc, char** argv)
{
    ReadSchematicsOnly();
    return Guarded("export-app",
                   [&]
                   {
                       // A copy of the stored record, so the options change this export and not
                       // the settings.
                       AppExportSettings record = GetAppSettings()->m_appExport[1];
                       // Only an icon named here goes in (the settings' default icon may not
                       // exist).
                       record.m_iconPath = CString();
                       ExportArguments a =
                           ReadExportArguments(argc, argv, kExportAppUsage,
                                               [&](cli::Arguments& args)
                                               {
                                                   if (args.Is("--icon"))
                                                       record.m_iconPath = CString(args.Value());
                                                   else if (args.Is("--full-screen"))
                                                       record.m_fullScreen = true;
                                                   else
                                                       return false;
                                                   return true;
                                               });
                       // Either the stored setting or --embed-dlls turns embedding on; this
                       // command has no option that turns it off.
                       record.m_embedDlls = record.m_embedDlls || a.embedDlls;
                       if ((a.defaultTemplate = a.templatePath.empty()))
                           a.templatePath = Text(GetExeTemplatePath(true));
                       CSynth engine;
                       CInstCustom* module =
                           LoadForExport("export-app", &engine, a, cli::TemplateKind::Application);
                       if (!module)
                           return 1;
                       // Only a warning: the application is still written, and the exit code does
                       // not change.
                       if (ShowsOrPlaysNothing(module))
                           std::fprintf(stderr,
                                        "kestrune export-app: warning: %s has neither a front "
                                        "panel nor an audio device component (a multichannel "
                                        "or DirectSound output): the application will show "
                                        "nothing and play nothing\n",
                                        a.module.c_str());
                       // The caption replaces the settings' name, and --name replaces both. With
                       // neither, the settings' name stays; the module's file name is not used
                       // here, unlike in ModuleName.
                       if (!module->m_caption.IsEmpty())
                           record.m_name = module->m_caption;
                       if (a.name)
                           record.m_name = *a.name;
                       const std::string output = OutputFile(a.output, Text(record.m_name), "");
                       if (std::string why = cli::WhyNotWritable(output); !why.empty())
                           return Fail("export-app", why);
                       // An icon that cannot be used is no error of the export: it goes on
                       // without, and says so.
                       if (!record.m_iconPath.IsEmpty() && !IsUsableIconFile(record.m_iconPath))
                       {
                           std::fprintf(stderr, "kestrune export-app: warning: %s\n",
                                        Text(DescribeBadIcon(record.m_iconPath)).c_str());
                           // With the path emptied, BuildApplication gets the same record as for
                           // an export without --icon.
                           record.m_iconPath.Empty();
                       }
                       const int result =
                           BuildApplication(module, CString(output.c_str()),
                                            CString(a.templatePath.c_str()), record, a.compress);
                       if (result != 0)
                           return Fail("export-app", ExportFailure(output, a.templatePath, result));
                       // The result is meant to be started directly, so it gets execute permission
                       // for everyone and write permission for its owner only. This runs after the
                       // result check, when the file has been written.
                       chmod(output.c_str(), 0755);
                       std::printf("exported %s -> %s (application \"%s\")\n", a.module.c_str(),
                                   output.c_str(), Text(record.m_name).c_str());
                       return 0;
                   });
}
namespace
{
// The run-time settings both headers carry.
void PrintRunSettings(int noWavetableFiles, int lastMaxCodeSize, int rubyTimeout,
                      int triggerLimitMode)
{
    // The field says "no wavetable files", so the output turns it round: 1 prints "off" and 0
    // prints "on".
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
    // The ID is packed into a number only when it has at least four characters; a shorter one is
    // marked as the default ID. The string built for the first case is a temporary, but it lives
    // until the printf statement ends, so its c_str() stays valid for the call.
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
    // Bits 1 and 2 switch something off, while 4 and 8 switch something on. With options 5, which
    // is 1 + 4, the devices menu is off, the right-click menu on, the default audio on, and ESC
    // does not quit.
    std::printf("  devices menu        %s\n", f.options & 1 ? "off" : "on");
    std::printf("  right-click menu    %s\n", f.options & 2 ? "off" : "on");
    std::printf("  default audio       %s\n", f.options & 4 ? "on" : "off");
    std::printf("  ESC quits           %s\n", f.options & 8 ? "yes" : "no");
    std::printf("  zoom                %s\n", kestrune::FormatC("%g", f.zoom).c_str());
    std::printf("  modules             %d\n", f.moduleCount);
    std::printf("  exported            %04d-%02d-%02d (UTC)\n", f.year, f.month, f.day);
    PrintRunSettings(f.noWavetableFiles, f.lastMaxCodeSize, f.rubyTimeout, f.triggerLimitMode);
}

// The stream starts with a plugin's header or an application's; each is read on its own.
struct ExportHeaders
{
    // ReadExportHeaders sets at most one of the two. Both stay empty when the stream reads as
    // neither header, and callers have to test for that.
    std::optional<PluginHeaderFields> plugin;
    std::optional<ApplicationHeaderFields> application;
};

ExportHeaders ReadExportHeaders(CMemFile* stream)
{
    ExportHeaders h;
    // An exception here only means that the bytes do not read as a plugin header, so it is dropped
    // and the application header gets its turn. Bytes of another kind may also read without an
    // exception, which is why the fields are kept only if IsPluginHeader accepts them.
    try
    {
        ReadSchematicStream(stream,
                            [&](CArchive& ar)
                            {
                                const PluginHeaderFields f = ReadPluginHeaderFields(ar);
                                if (IsPluginHeader(f))
                                    h.plugin = f;
                            });
    }
    catch (const CArchiveException&)
    {
    }
    // Tried only without a plugin header, so a stream accepted as a plugin is not also reported as
    // an application.
    if (!h.plugin)
        try
        {
            ReadSchematicStream(stream,
                                [&](CArchive& ar)
                                {
                                    const ApplicationHeaderFields f =
                                        ReadApplicationHeaderFields(ar);
                                    if (IsApplicationHeader(f))
                                        h.application = f;
                                });
        }
        catch (const CArchiveException&)
        {
        }
    return h;
}
} // namespace

// No value covers several cases: a file without embedded files, an application, or a header that
// does not read. Nothing is printed, so a caller that needs the reason has to find it another way.
std::optional<int> ExportedParameterCount(const std::string& path)
{
    EmbeddedFileArchiveReader reader{CString(path.c_str())};
    std::vector<std::unique_ptr<CMemFile>> files = reader.TakeMemoryFiles();
    if (files.empty())
        return std::nullopt;
    // The first file in the archive is taken as the schematic. The headers hold their fields by
    // value and the pointer is used only for this call, so `files` keeps ownership.
    const ExportHeaders h = ReadExportHeaders(files.front().get());
    if (!h.plugin)
        return std::nullopt;
    return h.plugin->parameterCount;
}

int RunInfoCommand(int argc, char** argv)
{
    ReadSchematicsOnly();
    // Declared outside the body because the rest of the command needs it, while Guarded hands back
    // only an exit code.
    std::string file;
    const int bad = Guarded("info",
                            [&]
                            {
                                cli::Arguments args(argc, argv);
                                while (args.Next())
                                {
                                    if (args.IsHelp())
                                    {
                                        std::fputs(kInfoUsage, stdout);
                                        std::exit(0);
                                    }
                                    if (args.IsOption())
                                        args.Unknown();
                                    if (!file.empty())
                                        throw cli::UsageError("more than one file given ('" +
                                                              args.Current() + "')");
                                    file = args.Current();
                                }
                                if (file.empty())
                                    throw cli::UsageError("no file given");
                                return 0;
                            });
    // 0 means that the arguments were fine and the command goes on; the 2 of a bad use is returned
    // as it is.
    if (bad)
        return bad;
    std::string why;
    // Only these three kinds go on to the archive reader. For another kind DescribeFile words the
    // refusal, with `why` holding what KindOfFile had to say.
    if (const cli::FileKind kind = cli::KindOfFile(file, &why);
        kind != cli::FileKind::ExportedPlugin && kind != cli::FileKind::ExportedApplication &&
        kind != cli::FileKind::Archive)
        return Fail("info", cli::DescribeFile(file, kind, why));
    const CString path(file.c_str());
    EmbeddedFileArchiveReader reader(path);
    const auto& entries = reader.GetEntries();
    // The kind test above already found an archive in the file, so an empty list is reported as
    // damage and not as a missing archive.
    if (entries.empty())
        return Fail("info", file + ": the archive of embedded files at its end is damaged");
    std::printf("archive: %zu entries (in reading order)\n", entries.size());
    for (const EmbeddedFileEntry& e : entries)
        std::printf("  %-40s %10d bytes at offset %d\n", Text(e.name).c_str(), e.size, e.offset);
    std::vector<std::unique_ptr<CMemFile>> files = reader.TakeMemoryFiles();
    if (files.empty())
        return Fail("info", "the archive holds no schematic");
    // A bare pointer into `files`, which owns the stream and has to stay in scope until the load
    // check at the end.
    CMemFile* stream = files.front().get();
    const bool zipped = SchematicDocument::IsZipStream(stream);
    const ExportHeaders headers = ReadExportHeaders(stream);
    const std::optional<PluginHeaderFields>& plugin = headers.plugin;
    const std::optional<ApplicationHeaderFields>& application = headers.application;
    // Tested before the schematic is described, so from here on exactly one of the two headers is
    // present.
    if (!plugin && !application)
        return Fail("info", "the plugin header ends early or is damaged");
    std::printf("schematic: %llu bytes, %s\n", static_cast<unsigned long long>(stream->GetLength()),
                zipped ? "zipped" : "plain");
    // The else branch may read the application header without a test of its own, because the check
    // above has ruled out that both are missing.
    if (plugin)
        PrintPluginHeader(*plugin);
    else
        PrintApplicationHeader(*application);
    // The header may well read while the module behind it does not load in this build.
    CString error;
    // `!plugin` says that the stream is an application's. The header has been printed by now, so a
    // schematic that does not load still shows its details before the error and exit code 1.
    if (!CanLoadExportedModule(stream, !plugin, path, &error))
        return Fail("info", Text(error));
    return 0;
}

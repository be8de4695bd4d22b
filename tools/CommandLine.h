// What the commands of the tool share: reading their arguments, the error of a bad use, and
// the checks made before any work starts (an output that can be written, a template of this
// run-time, a file of the kind the command takes), so that a bad use fails at once, names its
// problem and leaves no file behind.
#pragma once

#include <stdexcept>
#include <string>

namespace cli
{
// A bad use of a command; its text names the problem.
struct UsageError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Walks a command's arguments: Next() moves to the next one (false after the last).
class Arguments
{
  public:
    Arguments(int argc, char** argv) : m_argc(argc), m_argv(argv) {}
    bool Next() { return ++m_index < m_argc; }
    const std::string& Current() const { return m_current = m_argv[m_index]; }
    bool Is(const char* option) const { return Current() == option; }
    bool IsHelp() const { return Is("--help") || Is("-h"); }
    // The current argument starts with '-' and is more than that.
    bool IsOption() const { return Current().size() > 1 && Current()[0] == '-'; }
    // The value after the current option; a UsageError when there is none.
    const char* Value();
    // A UsageError that names the current argument as an unknown option.
    [[noreturn]] void Unknown() const;

  private:
    int m_argc;
    char** m_argv;
    int m_index = -1;
    mutable std::string m_current;
};

// A whole number from `low` to `high`; a UsageError naming the option and the range else.
long WholeNumber(const char* option, const char* text, long low, long high, const char* unit);

// Why a file cannot be written at `path` (a folder is named as one, a missing or read-only
// folder with the system's reason); empty when it can. Nothing is created.
std::string WhyNotWritable(const std::string& path);

// The export templates of this run-time: the plugin library and the application program.
enum class TemplateKind
{
    PluginLibrary,
    Application,
};
// Why `path` is not a template of that kind (it cannot be read: the system's reason; it is
// no x86-64 ELF file; it lacks the template's mark); empty when it is one. A default template
// (the one beside the tool) that is missing names the build target that makes it.
std::string WhyNotATemplate(const std::string& path, TemplateKind kind, bool isDefault = false);

// What a file given to a command is, told by its content and never by its name: a module
// file (a schematic stream, plain or zipped, that starts with a module's record), this
// run-time's plugin library or application template (an x86-64 ELF file with the template's
// mark), each either bare (the file ends where its ELF image ends) or exported (the archive of
// embedded files appended, or, in a damaged export, other bytes), another
// ELF file (a plugin of another maker, a program), an archive of embedded files behind
// something else, or anything else.
enum class FileKind
{
    Unreadable,
    Module,
    PluginLibrary,
    ExportedPlugin,
    ApplicationTemplate,
    ExportedApplication,
    OtherElf,
    Archive, // the archive of embedded files behind something that is no ELF file
    Other,
};
// The file's kind; for an unreadable file `why` gets the system's reason.
FileKind KindOfFile(const std::string& path, std::string* why);
// The kind in a few words: "a module file", "an exported plugin", ...
const char* KindName(FileKind kind);
// What the file is and what to do with it, for a command that cannot take it ("... is a
// module file: export it first (kestrune export ...)"); the system's reason for an unreadable
// one.
std::string DescribeFile(const std::string& path, FileKind kind, const std::string& why);
} // namespace cli

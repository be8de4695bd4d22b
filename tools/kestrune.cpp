// kestrune: the command-line front of the run-time library. Each command calls the library;
// none re-implements what the library does.
#include "catalogue/ComponentFactory.h"
#include "components/code/CInstStreamCode.h"
#include "engine/CInOutSymbol.h"
#include "engine/CInst.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CPrimitiveSymbol.h"
#include "engine/ComponentFactory.h"
#include "platform/app/RunMode.h"
#include "platform/audio/WavFile.h"
#include "platform/midi/MidiFile.h"
#include "platform/text/Numbers.h"
#include "platform/text/Win1252.h"
#include "platform/vst/LoadReportCall.h"
#include "platform/vst/VstHost.h"
#include "tools/CommandLine.h"
#include "tools/EditorProgram.h"
#include "tools/PluginCommands.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

namespace
{
// The render limits: what hosts use. Blocks beyond 8192 frames only cost memory; rates
// outside 8 kHz to 384 kHz are no audio rate a host runs at.
constexpr long kMaxBlock = 8192;
// Both ends are allowed values. They bound --rate while it is parsed, and Render tests them again
// because a rate taken from the input file has not passed that parser.
constexpr long kMinRate = 8000, kMaxRate = 384000;

// The limits stand here as plain digits, as they do in Usage and in one of Render's messages, so a
// change to kMaxBlock, kMinRate or kMaxRate has to be carried into these texts by hand.
const char* kRenderUsage =
    "usage: kestrune render PLUGIN.so [--in IN.wav] [--out OUT.wav] [--midi IN.mid]\n"
    "                       [--midi-out OUT.mid] [--block N] [--rate R]\n"
    "                       [--param INDEX=VALUE]...\n"
    "\n"
    "Renders audio through a VST 2.x plugin, offline: the input's channels go to the plugin's\n"
    "inputs (missing ones silent, extra ones dropped), the MIDI file's events to its blocks;\n"
    "the output has one float32 channel per plugin output and the input's length, or without\n"
    "--in (a synth) the MIDI file's length plus 1 s of tail. --midi-out writes the MIDI the\n"
    "plugin sends to the host, at the sample it arrived (a plugin that sends its events at\n"
    "the start of a block gives that block's first sample), as a format 0 Standard MIDI File\n"
    "at 120 beats per minute whose ticks are one sample long (other tempos at rates above\n"
    "65534 Hz). Give --out, --midi-out or both: a MIDI effect without audio outputs needs\n"
    "only --midi-out. The outputs are checked before the render starts; a plugin of this\n"
    "run-time whose code does not compile is refused.\n"
    "  --in IN.wav         the input (PCM or float WAV)\n"
    "  --out OUT.wav       the audio output to write\n"
    "  --midi IN.mid       a Standard MIDI File whose events go to the plugin\n"
    "  --midi-out OUT.mid  the MIDI the plugin sends, as a Standard MIDI File\n"
    "  --block N           frames per block, 1 to 8192 (default 512)\n"
    "  --rate R            the sample rate in Hz, 8000 to 384000 (default: the input's,\n"
    "                      44100 without input); render does not resample\n"
    "  --param INDEX=VALUE set the host parameter INDEX (from 0, as the report lists them)\n"
    "                      to VALUE (0 to 1) before the first block; give it once per\n"
    "                      parameter\n";

// Prints the help and returns the exit status that goes with the stream: 0 on stdout, where the
// user asked for the text, and 2 on stderr, where it answers a missing or unknown command.
int Usage(FILE* out)
{
    std::fprintf(
        out,
        "usage: kestrune <command> [options]   (kestrune <command> --help describes one)\n"
        "\n"
        "commands:\n"
        "  catalogue [--type N]\n"
        "      the component catalogue as the plugin builds it: per type its connectors, help\n"
        "      text and whether it has a class; --type N prints one type in full\n"
        "  edit [FILE.module...]\n"
        "      the schematic editor: open, draw, play, save and export modules (needs X)\n"
        "  export MODULE -o PLUGIN.so|FOLDER [--name NAME] [--vendor VENDOR] [--id ABCD]\n"
        "         [--version N] [--synth] [--plain] [--embed-dlls] [--template LIBRARY]\n"
        "      write a VST 2.x plugin from a module file\n"
        "  export-app MODULE -o APP|FOLDER [--name NAME] [--icon FILE.ico] [--full-screen]\n"
        "             [--plain] [--embed-dlls] [--template PROGRAM]\n"
        "      write a standalone application from a module file\n"
        "  info FILE\n"
        "      list what an exported plugin or application holds: its archive and header\n"
        "  render PLUGIN.so [--in IN.wav] [--out OUT.wav] [--midi IN.mid] [--midi-out OUT.mid]\n"
        "         [--block N] [--rate R] [--param INDEX=VALUE]...\n"
        "      render audio through a VST 2.x plugin, offline (--block 1 to 8192 frames,\n"
        "      --rate 8000 to 384000 Hz); --midi-out saves the MIDI the plugin sends, --param\n"
        "      sets a host parameter (0 to 1) before the first block\n"
        "\n"
        "options:\n"
        "  --help      show this text\n"
        "  --version   show the version of the run-time\n");
    return out == stdout ? 0 : 2;
}
const char* kCatalogueUsage =
    "usage: kestrune catalogue [--type N]\n"
    "\n"
    "Lists the component catalogue as the plugin builds it, one type a line: its id, name,\n"
    "kind (the class that serves it, or \"no class\"), its connectors as name:type, its box\n"
    "and tags, and the first line of its help text; then how many ids have a row and a class.\n"
    "A connector's name is the label its class gives it, else its row's label or description;\n"
    "\"-\" stands for a connector that has none of them (most: the string table holds only\n"
    "placeholders such as \"Int\" or \"Midi Event: input 1 (Int)\" for them, and they are not\n"
    "shown as names).\n"
    "  --type N   one type in full (1 to 1199): every connector, the whole help text\n";

// What a type's component says of itself when one is made (without an engine, as the factory
// tests make them): its class and language, its connectors' names and types, its help text.
struct ConnectorFacts
{
    std::string name; // empty: the project has no name for it
    std::string type;
};
struct TypeFacts
{
    // This text stays when the factory makes no component for the id; FactsOf replaces it
    // otherwise.
    std::string kind = "no class";
    bool hasClass = false;
    std::vector<ConnectorFacts> inputs, outputs;
    std::string help;
};

// The library's strings hold Windows-1252 bytes, so text from a CString passes through here before
// it is compared, joined or printed as UTF-8.
std::string Utf8(const CString& s)
{
    return kestrune::Win1252ToUtf8(s.Str());
}

// The string table gives connectors without a text of their own a placeholder: the type's
// name ("Int"), "<type name>: input 3 (Float)" or "Input 3: Float". None of them names the
// connector.
bool IsPlaceholder(const std::string& text, const std::string& connectorType)
{
    // "<word> <digits><tail>", the word at `at`.
    auto numbered = [&text](size_t at, const char* word, const char* tail)
    {
        const size_t n = std::strlen(word);
        // compare throws when its start lies past the end of the text. The callers pass 0, or a
        // colon position already tested against npos, so that cannot happen here.
        if (text.compare(at, n, word) != 0)
            return false;
        size_t digits = at + n;
        while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits])))
            ++digits;
        // At least one digit is required, and the tail must follow the last digit directly. For
        // "Input 3: Float" the word takes 6 characters, the digit sits at 6, and ": " is matched
        // at 7. What comes after the tail is not looked at.
        return digits > at + n && text.compare(digits, std::strlen(tail), tail) == 0;
    };
    // The empty test comes first and returns, which is what lets text.back() further down rely on
    // a last character.
    if (text.empty() || text == connectorType || numbered(0, "Input ", ": ") ||
        numbered(0, "Output ", ": "))
        return true;
    // The last ": " is the one that can precede the number, since a type name in front may hold
    // spaces and colons of its own. In "Midi Event: input 1 (Int)" it is at 10, the digit at 18
    // and " (" at 19.
    const size_t colon = text.rfind(": ");
    return colon != std::string::npos && text.back() == ')' &&
           (numbered(colon, ": input ", " (") || numbered(colon, ": output ", " ("));
}

// A connector's name: the label its class gave it, else the short label of its catalogue row,
// else the row's description; each only when it is more than a placeholder.
std::vector<ConnectorFacts> Connectors(const std::vector<std::unique_ptr<ConnectorDef>>& rows,
                                       const std::vector<CString>& classLabels,
                                       const std::vector<int>& classTypes)
{
    std::vector<ConnectorFacts> out;
    // With class types given, the class decides how many connectors there are and the rows only
    // add text. With an empty list, the rows decide.
    const size_t count = classTypes.empty() ? rows.size() : classTypes.size();
    for (size_t k = 0; k < count; ++k)
    {
        ConnectorFacts c;
        // A class may have more connectors than the catalogue has rows; the extra ones get no row,
        // and the lines below must allow for null.
        const ConnectorDef* row = k < rows.size() ? rows[k].get() : nullptr;
        // The row is used without a null test because an empty classTypes makes count equal
        // rows.size(), so k is within the rows.
        c.type =
            Utf8(classTypes.empty() ? row->type->GetName() : GetConnectorTypeName(classTypes[k]));
        // A class may give a connector another type than its row: the row's type name is no
        // name either.
        const std::string rowType = row ? Utf8(row->type->GetName()) : c.type;
        // Both type names are tried because a placeholder may repeat either one. If a class makes
        // a connector Float where its row says Int, a label "Int" is still no name.
        auto named = [&](const std::string& text)
        { return !IsPlaceholder(text, c.type) && !IsPlaceholder(text, rowType); };
        const std::string label = k < classLabels.size() ? Utf8(classLabels[k]) : std::string();
        const std::string rowLabel = row ? Utf8(row->label) : std::string();
        const std::string description = row ? Utf8(row->description) : std::string();
        // The order of this list is the order of preference, and the first text that names the
        // connector ends the search. If none does, the name stays empty and is printed as "-".
        for (const std::string* text : {&label, &rowLabel, &description})
            if (named(*text))
            {
                c.name = *text;
                break;
            }
        out.push_back(c);
    }
    return out;
}

// A template because a component's inputs and outputs are lists of different pointer types. It
// copies labels and types in list order, so position k in both belongs to the same connector and
// is matched with row k of the catalogue.
template <class Connector>
std::vector<ConnectorFacts> ClassConnectors(const std::vector<Connector*>& list,
                                            const std::vector<std::unique_ptr<ConnectorDef>>& rows)
{
    std::vector<CString> labels;
    std::vector<int> types;
    for (const Connector* c : list)
    {
        labels.push_back(c->m_label);
        types.push_back(c->GetType());
    }
    return Connectors(rows, labels, types);
}

// Fills the connectors from the catalogue rows first, so that a type without a class still lists
// them, then replaces them with what a freshly made component reports.
TypeFacts FactsOf(int id, const CPrimitiveSymbol& symbol)
{
    TypeFacts f;
    f.inputs = Connectors(symbol.GetInputs(), {}, {});
    f.outputs = Connectors(symbol.GetOutputs(), {}, {});
    // The component lives only for this call. The facts are copied into strings, so nothing in the
    // result points into it after it is destroyed.
    std::unique_ptr<CInst> c(CreateComponentById(id, nullptr, nullptr, 0, 0));
    if (!c)
        return f;
    f.hasClass = true;
    f.kind = c->GetRuntimeClassName();
    // One class serves both code languages: the language is what tells them apart.
    if (const auto* code = dynamic_cast<const CInstStreamCode*>(c.get()))
        f.kind += code->IsDspMode() ? ", DSP code" : ", assembler code";
    // From here the class's own connectors take the place of those read from the rows above; the
    // rows are still passed along as the fallback for names.
    f.inputs = ClassConnectors(c->m_inputs, symbol.GetInputs());
    f.outputs = ClassConnectors(c->m_outputs, symbol.GetOutputs());
    f.help = Utf8(c->GetHelp());
    return f;
}

// Joins the connectors as name:type with ", " between them; a Float named Gain followed by a
// nameless Int becomes "Gain:Float, -:Int". An empty list gives an empty string.
std::string ConnectorList(const std::vector<ConnectorFacts>& list)
{
    std::string out;
    for (const ConnectorFacts& c : list)
        out +=
            (out.empty() ? "" : ", ") + (c.name.empty() ? std::string("-") : c.name) + ":" + c.type;
    return out;
}

std::string Tags(const CPrimitiveSymbol& s)
{
    std::string tags;
    for (const CString& tag : s.GetTags())
        tags += (tags.empty() ? "" : " ") + Utf8(tag);
    return tags;
}

// %g leaves out trailing zeros, so a width of 24 prints as 24 and one of 2.5 as 2.5.
std::string BoxText(const CPrimitiveSymbol& s)
{
    const Gdiplus::RectF box = s.GetBox();
    return kestrune::FormatC("%g,%g,%g,%g", box.X, box.Y, box.Width, box.Height);
}

// Prints one type over several lines, from the same facts that the listing squeezes into one. An
// id within the range may still have no row; that is reported as a usage error, which main turns
// into exit status 2.
int PrintType(int id)
{
    const CPrimitiveSymbol* s = GetPrimitiveSymbol(id);
    if (!s)
        throw cli::UsageError("the catalogue has no type " + std::to_string(id));
    const TypeFacts f = FactsOf(id, *s);
    std::printf("type %d: %s\n", id, Utf8(s->GetName()).c_str());
    std::printf("  kind     %s\n", f.kind.c_str());
    std::printf("  box      %s\n", BoxText(*s).c_str());
    std::printf("  tags     %s\n", Tags(*s).c_str());
    for (const auto* side : {&f.inputs, &f.outputs})
    {
        // The address tells which of the two lists is being printed. The space after "inputs"
        // keeps its count in line with that of "outputs".
        std::printf("  %s  %zu\n", side == &f.inputs ? "inputs " : "outputs", side->size());
        for (size_t k = 0; k < side->size(); ++k)
        {
            const ConnectorFacts& c = (*side)[k];
            std::printf("    %2zu  %-28s %s\n", k, c.name.empty() ? "-" : c.name.c_str(),
                        c.type.c_str());
        }
    }
    std::printf("  help%s\n", f.help.empty() ? "     (none)" : ":");
    if (!f.help.empty())
    {
        std::string line;
        // The added newline flushes the last line, which would otherwise stay in the buffer
        // unprinted. Dropping '\r' makes a Windows line end count once: "a\r\nb" prints as two
        // lines, a and b.
        for (char c : f.help + "\n")
            if (c == '\n')
            {
                std::printf("    %s\n", line.c_str());
                line.clear();
            }
            else if (c != '\r')
                line += c;
    }
    return 0;
}

// One line per row, then how many type ids have a row and how many of the factory table's ids
// have a class. The plugin's run mode builds the rows without shapes, as a loaded plugin does.
int ListCatalogue(int argc, char** argv)
{
    // This has to come before the first GetPrimitiveSymbol below, whether in the loop or through
    // PrintType, because the run mode affects how the rows are built.
    SetRunMode(kRunModePlugin);
    cli::Arguments args(argc, argv);
    while (args.Next())
    {
        if (args.IsHelp())
        {
            std::fputs(kCatalogueUsage, stdout);
            return 0;
        }
        // The range matches the one in the help text. The command ends with this type's status, so
        // the full listing below is not reached.
        if (args.Is("--type"))
            return PrintType(
                static_cast<int>(cli::WholeNumber("--type", args.Value(), 1, 1199, "")));
        args.IsOption() ? args.Unknown()
                        : throw cli::UsageError("unexpected argument '" + args.Current() + "'");
    }
    int rows = 0, part1 = 0, part2 = 0, part3 = 0, added = 0;
    for (int id = 1; id < kPrimitiveSymbolCount; ++id)
    {
        const CPrimitiveSymbol* s = GetPrimitiveSymbol(id);
        // The ids have gaps; one without a row is neither printed nor counted.
        if (!s)
            continue;
        // A row counts once in the total and once in one of the four groups, so the groups add up
        // to rows. The conditional below picks the counter itself, not its value, which is why ++
        // can be applied to it: id 295 raises part1 and id 661 raises part2.
        ++rows;
        (id <= 295 ? part1 : id <= 661 ? part2 : IsAddedTypeId(id) ? added : part3)++;
        const TypeFacts f = FactsOf(id, *s);
        // Keeps the help to one line, since a line break would split the tab-separated record.
        // Without a break find_first_of gives npos, and substr then takes the whole text.
        const std::string help = f.help.substr(0, f.help.find_first_of("\r\n"));
        std::printf("%d\t%s\tkind(%s)\tin[%s]\tout[%s]\tbox(%s)\ttags[%s]\thelp[%s]\n", id,
                    Utf8(s->GetName()).c_str(), f.kind.c_str(), ConnectorList(f.inputs).c_str(),
                    ConnectorList(f.outputs).c_str(), BoxText(*s).c_str(), Tags(*s).c_str(),
                    help.c_str());
    }
    // The added ids are mentioned only when there are some. The temporary string behind c_str()
    // lives until the end of this statement, long enough for printf.
    std::printf("ids with a row: %d (1-295: %d, 303-661: %d, 1000-1199: %d%s)\n", rows, part1,
                part2, part3, added ? kestrune::FormatC(", added 662-999: %d", added).c_str() : "");
    std::printf("ids with a class: %d of %zu\n", CountFactoryIdsWithClass(),
                GetFactoryTableEntries().size());
    return 0;
}
struct ParameterSetting
{
    // Not negative, as the parser refuses such an index. The upper limit depends on the plugin and
    // is tested in Render.
    int32_t index;
    float value;
};

struct RenderArguments
{
    // An empty string means the option was not given; the checks in ParseRenderArguments and the
    // steps of Render rely on that.
    std::string plugin, in, out, midi, midiOut;
    int32_t block = 512;
    // 0 stands for "not given", which cannot clash with a real setting because --rate starts at
    // kMinRate.
    double rate = 0;
    std::vector<ParameterSetting> parameters; // in the order given
};

// --param INDEX=VALUE: the index a whole number from 0, the value a number from 0 to 1 (the
// range of every VST parameter). Whether the plugin has the index is known once it is loaded.
ParameterSetting ParseParameterSetting(const char* text)
{
    const std::string setting = text;
    // Splits at the first '=': "3=0.5" gives index 3 and value 0.5, while "3=0=5" leaves "0=5" as
    // the value, which then fails as a number.
    const size_t equals = setting.find('=');
    const std::string wants = "--param wants INDEX=VALUE (a parameter's index from 0 and its "
                              "value from 0 to 1), not '" +
                              setting + "'";
    if (equals == std::string::npos)
        throw cli::UsageError(wants);
    const std::string index = setting.substr(0, equals), value = setting.substr(equals + 1);
    ParameterSetting p{};
    // The upper bound is the largest int32_t, so the cast cannot change the number.
    p.index =
        static_cast<int32_t>(cli::WholeNumber("--param's INDEX", index.c_str(), 0, 0x7fffffff, ""));
    const char* end = nullptr;
    const double number = kestrune::ParseDoubleC(value.c_str(), &end);
    // A character left at end means text after the number, as in "0.5x". The range is written as a
    // negated "inside" test so that a NaN, for which both comparisons are false, is refused too.
    if (value.empty() || *end || !(number >= 0.0 && number <= 1.0))
        throw cli::UsageError(wants);
    p.value = static_cast<float>(number);
    return p;
}

// Reads the options in one pass, then checks that they make sense together. A repeated option
// overwrites its earlier value, except --param, which adds to the list.
RenderArguments ParseRenderArguments(int argc, char** argv)
{
    RenderArguments args;
    // Skips the program's name and the command itself, as Render hands over the untouched argv.
    cli::Arguments a(argc - 2, argv + 2);
    while (a.Next())
    {
        if (a.IsHelp())
        {
            std::fputs(kRenderUsage, stdout);
            // The function returns arguments, not a status, so help has to end the program from
            // here.
            std::exit(0);
        }
        if (a.Is("--in"))
            args.in = a.Value();
        else if (a.Is("--out"))
            args.out = a.Value();
        else if (a.Is("--midi"))
            args.midi = a.Value();
        else if (a.Is("--midi-out"))
            args.midiOut = a.Value();
        else if (a.Is("--block"))
            args.block = static_cast<int32_t>(
                cli::WholeNumber("--block", a.Value(), 1, kMaxBlock, " frames"));
        else if (a.Is("--rate"))
            args.rate = static_cast<double>(
                cli::WholeNumber("--rate", a.Value(), kMinRate, kMaxRate, " Hz"));
        else if (a.Is("--param"))
            args.parameters.push_back(ParseParameterSetting(a.Value()));
        else if (a.IsOption())
            a.Unknown();
        else if (args.plugin.empty())
            args.plugin = a.Current();
        else
            throw cli::UsageError("more than one plugin given ('" + a.Current() + "')");
    }
    if (args.plugin.empty())
        throw cli::UsageError("no plugin given");
    if (args.out.empty() && args.midiOut.empty())
        throw cli::UsageError("no output given (--out OUT.wav, --midi-out OUT.mid or both)");
    // The WAV file is written first and the MIDI file after it, so with one shared name the second
    // would replace the first.
    if (!args.out.empty() && args.out == args.midiOut)
        throw cli::UsageError("--out and --midi-out name the same file ('" + args.out + "')");
    // The length of the render comes from one of these two files; without both there is no number
    // of frames to render.
    if (args.in.empty() && args.midi.empty())
        throw cli::UsageError("nothing to render: give --in, --midi or both");
    // Before any work: a render that cannot write its outputs is not started.
    for (const std::string* path : {&args.out, &args.midiOut})
        if (std::string why = path->empty() ? std::string() : cli::WhyNotWritable(*path);
            !why.empty())
            throw std::runtime_error(why);
    return args;
}

// What a plugin of this run-time found wrong at its load (platform/vst/LoadReportCall.h);
// empty for every other plugin.
std::string LoadReport(kestrune::VstPlugin& plugin)
{
    // Asks twice: this call passes no buffer and takes the answer as the length of the report, and
    // the second one hands over a buffer to be filled.
    const intptr_t length = plugin.Dispatch(effVendorSpecific, kLoadReportCall);
    // A plugin of another maker may answer this call with anything. Zero, a negative number or
    // more than 1 MiB (1048576) is taken as "no report", which also bounds the memory taken below.
    if (length <= 0 || length > (1 << 20))
        return std::string();
    // One byte more than the length leaves room for the terminating zero, and the string starts
    // out zero-filled.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    plugin.Dispatch(effVendorSpecific, kLoadReportCall, length + 1, text.data());
    // Cuts the text at its first zero byte, which drops the spare byte and the rest of the buffer
    // if less was written than announced.
    text.resize(std::strlen(text.c_str()));
    return text;
}

// A plugin answers canDo with a positive number for yes, a negative one for no, and 0 when it does
// not know.
const char* CanDoText(int32_t answer)
{
    return answer > 0 ? "yes" : answer < 0 ? "no" : "don't know";
}

// Progress on stderr for renders of more than a few seconds of audio: one line updated in
// place on a terminal, else a line at every quarter.
class Progress
{
  public:
    // Exactly 5 s stays quiet: 220500 frames at 44100 Hz show nothing, one frame more does. The
    // terminal test looks at stderr, where the progress goes, so redirecting stdout does not
    // change its form.
    Progress(int64_t frames, double rate)
        : m_active(static_cast<double>(frames) / rate > 5), m_terminal(isatty(STDERR_FILENO) != 0)
    {
    }
    void operator()(int64_t done, int64_t total)
    {
        // A total of 0 would divide by zero below.
        if (!m_active || total <= 0)
            return;
        const int percent = static_cast<int>(done * 100 / total);
        if (m_terminal)
        {
            // The carriage return makes the new figure overwrite the old one. An unchanged
            // percentage is skipped, as a long render calls this far more than a hundred times.
            if (percent != m_last)
                std::fprintf(stderr, "\rrendering: %3d%%", percent);
            // Ends the line that was updated in place, so that later output does not run into it.
            if (done == total)
                std::fprintf(stderr, "\n");
        }
        else if (percent / 25 != m_last / 25)
            std::fprintf(stderr, "rendering: %d%%\n", percent);
        m_last = percent;
    }

  private:
    bool m_active;
    bool m_terminal;
    // On a terminal -1 differs from 0, so the first call already shows 0%. Elsewhere whole
    // quarters are compared, and -1 / 25 and 0 / 25 are both 0, so the first line appears at 25%
    // or later. A jump from 20 to 60 gives one line, "60%".
    int m_last = -1;
};

// Settles everything that can be refused before it renders, and writes the output files last.
// Problems leave as exceptions: main turns a UsageError into status 2 and other standard
// exceptions into status 1.
int Render(int argc, char** argv)
{
    using namespace kestrune;
    const RenderArguments args = ParseRenderArguments(argc, argv);

    // Without --in this stays without channels and is passed to the render like that; the length
    // then comes from the MIDI file.
    WavAudio input;
    if (!args.in.empty())
        input = ReadWavFile(args.in);
    // --rate comes first, then the input file's own rate, then 44100.
    double rate = args.rate;
    if (rate <= 0)
        rate = args.in.empty() ? 44100 : input.sampleRate;
    // Only an input file's rate can fail here, as --rate was checked while parsing and 44100 lies
    // within the limits; that is why the message names the input's rate.
    if (rate < kMinRate || rate > kMaxRate)
        throw std::runtime_error("the input is at " + std::to_string(input.sampleRate) +
                                 " Hz: render takes 8000 to 384000 Hz");
    else if (!args.in.empty() && rate != input.sampleRate)
        throw std::runtime_error("the input is at " + std::to_string(input.sampleRate) +
                                 " Hz and --rate asks for " + FormatC("%g", rate) +
                                 ": render does not resample");

    // Read after the rate is settled, because the reader needs it to place the events and the
    // length in frames.
    MidiFileContents midi;
    if (!args.midi.empty())
        midi = ReadMidiFile(args.midi, rate);
    // An input file fixes the length even if the MIDI file runs longer. Otherwise one second of
    // frames is added: 88200 frames of MIDI at 44100 Hz become 132300.
    const int64_t frames = args.in.empty() ? midi.lengthFrames + static_cast<int64_t>(rate)
                                           : static_cast<int64_t>(input.GetFrames());

    // What the file is decides before it is loaded: a module, the bare library and the
    // applications are no plugins a host could load (the bare library would answer "File
    // corrupted!"). Any other ELF file may be a plugin of another maker; a file that cannot be
    // read is left to the loader, which says why.
    std::string why;
    const cli::FileKind kind = cli::KindOfFile(args.plugin, &why);
    if (kind != cli::FileKind::ExportedPlugin && kind != cli::FileKind::OtherElf &&
        kind != cli::FileKind::Unreadable)
        throw std::runtime_error(cli::DescribeFile(args.plugin, kind, why));

    VstHostOptions options;
    options.sampleRate = rate;
    options.blockSize = args.block;
    VstPlugin plugin(args.plugin, options);
    // A plugin of this run-time without parameters gives hosts one placeholder; its header
    // names the real count, as `info` shows it.
    int32_t parameters = std::max(plugin.GetNumParams(), 0);
    // The header can lower the count but not raise it: 1 reported by the plugin and 0 named by the
    // header gives 0. Without a header count the plugin's own number stands.
    if (kind == cli::FileKind::ExportedPlugin)
        if (const std::optional<int> named = ExportedParameterCount(args.plugin))
            parameters = std::min(parameters, std::max(*named, 0));
    // Done before the report below, so the parameter list shows the values the render will start
    // with. If an index is given twice, the later value stays.
    for (const ParameterSetting& p : args.parameters)
    {
        // Can be tested only now that the plugin is loaded. With 4 parameters the highest index
        // accepted is 3.
        if (p.index >= parameters)
            throw cli::UsageError("--param " + std::to_string(p.index) + "=...: " +
                                  (parameters == 0 ? std::string("the plugin has no parameters")
                                                   : "the plugin's parameters are 0 to " +
                                                         std::to_string(parameters - 1)));
        plugin.SetParameter(p.index, p.value);
    }
    const int32_t id = plugin.GetUniqueId();
    std::printf("plugin:     %s\n", args.plugin.c_str());
    std::printf("name:       %s\n", plugin.GetEffectName().c_str());
    std::printf("vendor:     %s\n", plugin.GetVendorString().c_str());
    std::printf("product:    %s\n", plugin.GetProductString().c_str());
    std::printf("unique ID:  %s\n", FormatUniqueId(id).c_str());
    std::printf("inputs:     %d\n", plugin.GetNumInputs());
    std::printf("outputs:    %d\n", plugin.GetNumOutputs());
    std::printf("synth:      %s\n", plugin.IsSynth() ? "yes" : "no");
    std::printf("MIDI in:    %s\n", CanDoText(plugin.CanDo("receiveVstMidiEvent")));
    std::printf("MIDI out:   %s\n", CanDoText(plugin.CanDo("sendVstMidiEvent")));
    std::printf("latency:    %d samples\n", plugin.GetInitialDelay());
    std::printf("parameters: %d\n", parameters);
    for (int32_t i = 0; i < parameters; ++i)
        std::printf("  %3d  %s = %s %s\n", i, plugin.GetParameterName(i).c_str(),
                    plugin.GetParameterDisplay(i).c_str(), plugin.GetParameterLabel(i).c_str());
    // Only --out needs audio outputs; with --midi-out alone the render goes on. The advice depends
    // on whether the plugin says it sends MIDI and on whether --midi-out was already given.
    if (plugin.GetNumOutputs() <= 0 && !args.out.empty())
        throw std::runtime_error(
            plugin.CanDo("sendVstMidiEvent") > 0
                ? "the plugin sends MIDI, not audio (it has no audio outputs): give --midi-out " +
                      (args.midiOut.empty() ? std::string("OUT.mid in place of --out")
                                            : std::string("alone, leaving out --out"))
                : "the plugin has no audio outputs: leave out --out" +
                      std::string(args.midiOut.empty()
                                      ? " (--midi-out OUT.mid saves the MIDI it sends)"
                                      : ""));
    // Tested after the description is printed, so the user still sees what the plugin is, and
    // before any time is spent on a render.
    if (const std::string report = LoadReport(plugin); !report.empty())
        throw std::runtime_error("the plugin's code does not compile, so it would render "
                                 "silence in its place:\n" +
                                 report);

    VstRenderRequest request;
    // The request holds addresses, not copies: input and midi must stay alive and unchanged until
    // RenderOffline returns.
    request.input = &input.channels;
    request.midi = &midi.events;
    request.frames = frames;
    Progress progress(frames, rate);
    // Captures the object by reference, so the calls share one m_last even if the callback itself
    // is copied.
    request.progress = [&progress](int64_t done, int64_t total) { progress(done, total); };
    // A steady clock does not jump when the system time is set. Loading the plugin and writing the
    // files are left out of the measured time.
    const auto start = std::chrono::steady_clock::now();
    WavAudio output;
    output.sampleRate = static_cast<int32_t>(rate);
    output.channels = RenderOffline(plugin, request);
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double audioSeconds = static_cast<double>(frames) / rate;
    // The factor is audio time over elapsed time: 10 s rendered in 0.5 s prints 20.0x. A measured
    // time of zero prints 0.0 rather than dividing by it.
    std::printf("rendered:   %.3f s of audio in %.3f s (%.1fx real time), %d-frame blocks\n",
                audioSeconds, elapsed, elapsed > 0 ? audioSeconds / elapsed : 0.0, args.block);
    if (!midi.events.empty() || !args.midiOut.empty())
        std::printf("MIDI:       %zu events in, %zu out\n", midi.events.size(),
                    plugin.GetMidiOut().size());

    if (!args.out.empty())
    {
        WriteWavFile(args.out, output, WavSampleFormat::Float32);
        std::printf("wrote:      %s (%zu channels, float32, %g Hz, %lld frames)\n",
                    args.out.c_str(), output.channels.size(), rate, static_cast<long long>(frames));
    }
    if (!args.midiOut.empty())
    {
        // The plugin object collected these events during the render, so they can be written only
        // after it. The rate has to be the one rendered at, as the event positions count samples.
        WriteMidiFile(args.midiOut, plugin.GetMidiOut(), rate);
        std::printf("wrote:      %s (%zu MIDI events, format 0)\n", args.midiOut.c_str(),
                    plugin.GetMidiOut().size());
    }
    return 0;
}
} // namespace

// Picks the command by its first argument and returns the command's result as the exit status.
// catalogue and render report errors by throwing and are caught here; the other commands hand back
// a status of their own.
int main(int argc, char** argv)
{
    if (argc < 2)
        return Usage(stderr);
    const char* cmd = argv[1];
    if (!std::strcmp(cmd, "--help") || !std::strcmp(cmd, "-h") || !std::strcmp(cmd, "help"))
        return Usage(stdout);
    if (!std::strcmp(cmd, "--version"))
    {
        std::printf("kestrune %s\n", KESTRUNE_VERSION_TEXT);
        return 0;
    }
    if (!std::strcmp(cmd, "catalogue"))
    {
        try
        {
            return ListCatalogue(argc - 2, argv + 2);
        }
        catch (const cli::UsageError& error)
        {
            std::fprintf(stderr,
                         "kestrune catalogue: %s (kestrune catalogue --help lists the options)\n",
                         error.what());
            return 2;
        }
        catch (const CString& error)
        {
            // The library throws CString objects, which are not standard exceptions and need a
            // handler of their own. Their text is Windows-1252 and is converted for the terminal.
            std::fprintf(stderr, "kestrune: catalogue: %s\n",
                         kestrune::Win1252ToUtf8(error.Str()).c_str());
            return 1;
        }
    }
    if (!std::strcmp(cmd, "edit"))
        return RunEditCommand(argc - 2, argv + 2);
    if (!std::strcmp(cmd, "export"))
        return RunExportCommand(argc - 2, argv + 2);
    if (!std::strcmp(cmd, "export-app"))
        return RunExportAppCommand(argc - 2, argv + 2);
    if (!std::strcmp(cmd, "info"))
        return RunInfoCommand(argc - 2, argv + 2);
    if (!std::strcmp(cmd, "render"))
    {
        try
        {
            // Unlike the other commands, Render gets the whole argument list and skips the first
            // two entries itself.
            return Render(argc, argv);
        }
        catch (const cli::UsageError& error)
        {
            std::fprintf(stderr, "kestrune render: %s (kestrune render --help lists the options)\n",
                         error.what());
            return 2;
        }
        catch (const std::exception& error)
        {
            // Handlers are tried from the top, so this one stands after UsageError; in front of
            // it, it could take usage errors too and lose their status 2 and the hint at --help.
            std::fprintf(stderr, "kestrune render: %s\n", error.what());
            return 1;
        }
    }
    std::fprintf(stderr, "kestrune: unknown command '%s'\n\n", cmd);
    return Usage(stderr);
}

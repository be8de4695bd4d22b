// kestrune: the command-line front of the run-time library. Each command calls the library;
// none re-implements what the library does.
#include "catalogue/ComponentFactory.h"
#include "engine/CInOutSymbol.h"
#include "engine/CPrimitiveSymbol.h"
#include "platform/app/RunMode.h"
#include "platform/audio/WavFile.h"
#include "platform/midi/MidiFile.h"
#include "platform/text/Numbers.h"
#include "platform/text/Win1252.h"
#include "platform/vst/LoadReportCall.h"
#include "platform/vst/VstHost.h"
#include "tools/PluginCommands.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace
{
int Usage(FILE* out)
{
    std::fprintf(
        out,
        "usage: kestrune <command> [options]\n"
        "\n"
        "commands:\n"
        "  catalogue   list the component catalogue as the plugin builds it, and its coverage\n"
        "  export      write a VST 2.x plugin from a module file\n"
        "  export-app  write a standalone application from a module file\n"
        "  info        list what an exported plugin or application holds: its archive and header\n"
        "  render PLUGIN.so [--in IN.wav] --out OUT.wav [--midi IN.mid] [--block N] [--rate R]\n"
        "              render audio through a VST 2.x plugin, offline: the input's channels go\n"
        "              to the plugin's inputs (missing ones silent, extra ones dropped), the\n"
        "              MIDI file's events to its blocks; the output has one float32 channel\n"
        "              per plugin output and the input's length, or without --in (a synth)\n"
        "              the MIDI file's length plus 1 s of tail. --rate defaults to the\n"
        "              input's rate (44100 without input), --block to 512.\n"
        "\n"
        "options:\n"
        "  --help      show this text\n"
        "  --version   show the version of the run-time\n");
    return out == stdout ? 0 : 2;
}
std::string Connectors(const std::vector<std::unique_ptr<ConnectorDef>>& list)
{
    std::string out;
    for (const auto& c : list)
    {
        if (!out.empty())
            out += ' ';
        out += kestrune::FormatC("%s@%g,%g", c->type->GetName().Str().c_str(), c->x, c->y);
    }
    return out;
}

// One line per row, then how many type ids have a row and how many of the factory table's ids
// have a class. The plugin's run mode builds the rows without shapes, as a loaded plugin does.
int ListCatalogue()
{
    SetRunMode(kRunModePlugin);
    int rows = 0, part1 = 0, part2 = 0, part3 = 0;
    for (int id = 1; id < kPrimitiveSymbolCount; ++id)
    {
        const CPrimitiveSymbol* s = GetPrimitiveSymbol(id);
        if (!s)
            continue;
        ++rows;
        (id <= 295 ? part1 : id <= 661 ? part2 : part3)++;
        std::string tags;
        for (const CString& tag : s->GetTags())
            tags += (tags.empty() ? "" : " ") + kestrune::Win1252ToUtf8(tag.Str());
        const Gdiplus::RectF box = s->GetBox();
        std::printf("%d\t%s\tbox(%s)\tin[%s]\tout[%s]\ttags[%s]\n", id,
                    kestrune::Win1252ToUtf8(s->GetName().Str()).c_str(),
                    kestrune::FormatC("%g,%g,%g,%g", box.X, box.Y, box.Width, box.Height).c_str(),
                    Connectors(s->GetInputs()).c_str(), Connectors(s->GetOutputs()).c_str(),
                    tags.c_str());
    }
    std::printf("ids with a row: %d (1-295: %d, 303-661: %d, 1000-1199: %d)\n", rows, part1, part2,
                part3);
    std::printf("ids with a class: %d of %zu\n", CountFactoryIdsWithClass(),
                GetFactoryTableEntries().size());
    return 0;
}
struct RenderArguments
{
    std::string plugin, in, out, midi;
    int32_t block = 512;
    double rate = 0;
};

// A whole positive number; throws on anything else.
long PositiveNumber(const char* option, const char* text)
{
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno || end == text || *end || value <= 0 || value > 0x7fffffff)
        throw std::runtime_error(std::string(option) + " wants a positive whole number, not '" +
                                 text + "'");
    return value;
}

RenderArguments ParseRenderArguments(int argc, char** argv)
{
    RenderArguments args;
    for (int i = 2; i < argc; ++i)
    {
        const std::string option = argv[i];
        auto value = [&]() -> const char*
        {
            if (i + 1 >= argc)
                throw std::runtime_error(option + " wants a value");
            return argv[++i];
        };
        if (option == "--in")
            args.in = value();
        else if (option == "--out")
            args.out = value();
        else if (option == "--midi")
            args.midi = value();
        else if (option == "--block")
            args.block = static_cast<int32_t>(PositiveNumber("--block", value()));
        else if (option == "--rate")
            args.rate = static_cast<double>(PositiveNumber("--rate", value()));
        else if (option.size() > 1 && option[0] == '-')
            throw std::runtime_error("unknown option '" + option + "'");
        else if (args.plugin.empty())
            args.plugin = option;
        else
            throw std::runtime_error("more than one plugin given ('" + option + "')");
    }
    if (args.plugin.empty())
        throw std::runtime_error("no plugin given");
    if (args.out.empty())
        throw std::runtime_error("no output given (--out OUT.wav)");
    if (args.in.empty() && args.midi.empty())
        throw std::runtime_error("nothing to render: give --in, --midi or both");
    return args;
}

// What a plugin of this run-time found wrong at its load (platform/vst/LoadReportCall.h);
// empty for every other plugin.
std::string LoadReport(kestrune::VstPlugin& plugin)
{
    const intptr_t length = plugin.Dispatch(effVendorSpecific, kLoadReportCall);
    if (length <= 0 || length > (1 << 20))
        return std::string();
    std::string text(static_cast<size_t>(length) + 1, '\0');
    plugin.Dispatch(effVendorSpecific, kLoadReportCall, length + 1, text.data());
    text.resize(std::strlen(text.c_str()));
    return text;
}

const char* CanDoText(int32_t answer)
{
    return answer > 0 ? "yes" : answer < 0 ? "no" : "don't know";
}

// Progress on stderr for renders of more than a few seconds of audio: one line updated in
// place on a terminal, else a line at every quarter.
class Progress
{
  public:
    Progress(int64_t frames, double rate)
        : m_active(static_cast<double>(frames) / rate > 5), m_terminal(isatty(STDERR_FILENO) != 0)
    {
    }
    void operator()(int64_t done, int64_t total)
    {
        if (!m_active || total <= 0)
            return;
        const int percent = static_cast<int>(done * 100 / total);
        if (m_terminal)
        {
            if (percent != m_last)
                std::fprintf(stderr, "\rrendering: %3d%%", percent);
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
    int m_last = -1;
};

int Render(int argc, char** argv)
{
    using namespace kestrune;
    const RenderArguments args = ParseRenderArguments(argc, argv);

    WavAudio input;
    if (!args.in.empty())
        input = ReadWavFile(args.in);
    double rate = args.rate;
    if (rate <= 0)
        rate = args.in.empty() ? 44100 : input.sampleRate;
    else if (!args.in.empty() && rate != input.sampleRate)
        throw std::runtime_error("the input is at " + std::to_string(input.sampleRate) +
                                 " Hz and --rate asks for " + FormatC("%g", rate) +
                                 ": render does not resample");

    MidiFileContents midi;
    if (!args.midi.empty())
        midi = ReadMidiFile(args.midi, rate);
    const int64_t frames = args.in.empty() ? midi.lengthFrames + static_cast<int64_t>(rate)
                                           : static_cast<int64_t>(input.GetFrames());

    VstHostOptions options;
    options.sampleRate = rate;
    options.blockSize = args.block;
    VstPlugin plugin(args.plugin, options);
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
    std::printf("parameters: %d\n", plugin.GetNumParams());
    for (int32_t i = 0; i < plugin.GetNumParams(); ++i)
        std::printf("  %3d  %s = %s %s\n", i, plugin.GetParameterName(i).c_str(),
                    plugin.GetParameterDisplay(i).c_str(), plugin.GetParameterLabel(i).c_str());
    if (plugin.GetNumOutputs() <= 0)
        throw std::runtime_error("the plugin has no outputs");
    if (const std::string report = LoadReport(plugin); !report.empty())
        throw std::runtime_error("the plugin's code does not compile, so it would render "
                                 "silence in its place:\n" +
                                 report);

    VstRenderRequest request;
    request.input = &input.channels;
    request.midi = &midi.events;
    request.frames = frames;
    Progress progress(frames, rate);
    request.progress = [&progress](int64_t done, int64_t total) { progress(done, total); };
    const auto start = std::chrono::steady_clock::now();
    WavAudio output;
    output.sampleRate = static_cast<int32_t>(rate);
    output.channels = RenderOffline(plugin, request);
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double audioSeconds = static_cast<double>(frames) / rate;
    std::printf("rendered:   %.3f s of audio in %.3f s (%.1fx real time), %d-frame blocks\n",
                audioSeconds, elapsed, elapsed > 0 ? audioSeconds / elapsed : 0.0, args.block);
    if (!midi.events.empty())
        std::printf("MIDI:       %zu events in, %zu out\n", midi.events.size(),
                    plugin.GetMidiOut().size());

    WriteWavFile(args.out, output, WavSampleFormat::Float32);
    std::printf("wrote:      %s (%zu channels, float32, %g Hz, %lld frames)\n", args.out.c_str(),
                output.channels.size(), rate, static_cast<long long>(frames));
    return 0;
}
} // namespace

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
            return ListCatalogue();
        }
        catch (const CString& error)
        {
            std::fprintf(stderr, "kestrune: catalogue: %s\n",
                         kestrune::Win1252ToUtf8(error.Str()).c_str());
            return 1;
        }
    }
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
            return Render(argc, argv);
        }
        catch (const std::exception& error)
        {
            std::fprintf(stderr, "kestrune: render: %s\n", error.what());
            return 1;
        }
    }
    std::fprintf(stderr, "kestrune: unknown command '%s'\n\n", cmd);
    return Usage(stderr);
}

// kestrune: the command-line front of the run-time library. Each command calls the library;
// none re-implements what the library does.
#include "catalogue/ComponentFactory.h"
#include "engine/CInOutSymbol.h"
#include "engine/CPrimitiveSymbol.h"
#include "platform/app/RunMode.h"
#include "platform/text/Numbers.h"
#include "platform/text/Win1252.h"
#include "tools/PluginCommands.h"

#include <cstdio>
#include <cstring>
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
        "  info        list what a plugin file holds: its archive and its plugin header\n"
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
    if (!std::strcmp(cmd, "info"))
        return RunInfoCommand(argc - 2, argv + 2);
    std::fprintf(stderr, "kestrune: unknown command '%s'\n\n", cmd);
    return Usage(stderr);
}

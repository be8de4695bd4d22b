// kestrune: the command-line front of the run-time library. Each command calls the library;
// none re-implements what the library does.
#include <cstdio>
#include <cstring>

namespace
{
int Usage(FILE* out)
{
    std::fprintf(out,
                 "usage: kestrune <command> [options]\n"
                 "\n"
                 "options:\n"
                 "  --help      show this text\n"
                 "  --version   show the version of the run-time\n");
    return out == stdout ? 0 : 2;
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
    std::fprintf(stderr, "kestrune: unknown command '%s'\n\n", cmd);
    return Usage(stderr);
}

// Reading an SFZ instrument: the text cut into tokens, <group> defaults and <region> records
// of opcodes, sample paths resolved against the instrument's folder, and the loop points of a
// sample's RIFF "smpl" chunk. No part of this opens anything but the files it names.
//
// Files above kMaxSfzBytes are not read (they are not instruments, and the whole text is held
// at once). The "smpl" scan walks the chunks with 64-bit offsets, honours RIFF pad bytes,
// stops at the end of the file and takes no more loops than the chunk holds.
#pragma once

#include "platform/mfc/CString.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace sfz
{
constexpr int64_t kMaxSfzBytes = 4 * 1024 * 1024;

struct Region
{
    int32_t unset = 1;
    CString sample;
#define SFZ_INT(field, opcode, kind, def, bus) int32_t field = def;
#define SFZ_FLOAT(field, opcode, def, bus) float field = def;
#include "components/samples/SfzOpcodes.def"
#undef SFZ_INT
#undef SFZ_FLOAT
};

// A note value: a non-zero leading integer, else a name such as "c4", "C#4", "db4" (C4 = 60).
int ParseNote(const std::string& value);

// Tokens: cut at blanks and line breaks (not at tabs), trimmed, "//" comments to the line end.
std::vector<std::string> Tokenize(const std::string& text);

// The first loop of the last "smpl" chunk of the RIFF/WAVE stream: false when there is none.
bool FindSampleLoop(std::FILE* file, uint32_t& start, uint32_t& end);

// Resolves a sample value against the instrument folder ('\' form): a relative value below
// the folder (a bare name in it), an absolute one as it is.
CString ResolveSamplePath(const CString& value, const CString& folder);

enum class Status
{
    Ok = 0,
    NoFile = 1,
    ParseFailed = 2
};

// Parses the text into regions. `openSample` answers the loop of a resolved sample path
// (true when it found one); null reads the files themselves.
using SampleLoopReader = bool (*)(const CString& path, uint32_t& start, uint32_t& end);
Status Parse(const std::string& text, const CString& folder, std::vector<Region>& regions,
             SampleLoopReader readLoop = nullptr);

// Reads and parses the instrument at a stored path.
Status Load(const CString& path, std::vector<Region>& regions);
} // namespace sfz

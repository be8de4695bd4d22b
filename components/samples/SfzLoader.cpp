// Reading an SFZ instrument (see SfzLoader.h).
#include "components/samples/SfzLoader.h"

#include "platform/files/CParsePath.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace sfz
{
namespace
{
// The cast matters because std::isspace is undefined for a negative char, which bytes above 127
// become where char is signed.
bool IsBlank(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Moves two indices inwards; b stops at a, so a text of blanks gives an empty string. Unlike the
// cut in Tokenize, this also removes tabs.
std::string Trimmed(const std::string& s)
{
    size_t a = 0, b = s.size();
    while (a < b && IsBlank(s[a]))
        ++a;
    while (b > a && IsBlank(s[b - 1]))
        --b;
    return s.substr(a, b - a);
}

// Reads as far as the digits go, so "12abc" gives 12; text with no leading number gives 0, which
// ParseNote uses to tell a name from a number.
int32_t LeadingInt(const std::string& value)
{
    return static_cast<int32_t>(std::strtol(value.c_str(), nullptr, 10));
}

float LeadingFloat(const std::string& value)
{
    return std::strtof(value.c_str(), nullptr);
}

// Tells SetInt how the text of an integer opcode is to be read; the rows of SfzOpcodes.def choose
// the value.
enum class Kind
{
    Number,
    Note,
    LoopMode,
    Count
};

void SetInt(int32_t& field, Kind kind, const std::string& value, Region& r)
{
    switch (kind)
    {
    case Kind::Number:
        field = LeadingInt(value);
        break;
    case Kind::Note:
        field = ParseNote(value);
        break;
    case Kind::LoopMode:
        // A word not listed here leaves the field as it was, so a mode inherited from the group
        // stays in force.
        if (value == "one_shot")
            field = 1;
        else if (value == "loop_continuous")
            field = 2;
        else if (value == "loop_sustain")
            field = 3;
        break;
    case Kind::Count:
        field = LeadingInt(value);
        // A count also switches the region to the one_shot value, replacing a mode set earlier.
        // Opcodes are applied in text order, so a mode given later replaces this one again.
        r.loopMode = 1;
        break;
    }
}

// Applies one opcode other than "sample"; false when the name is not an opcode.
bool ApplyOpcode(Region& r, const std::string& name, const std::string& value)
{
    if (name == "key")
    {
        // "key" is shorthand for three fields: "key=c4" makes lokey, hikey and pitchKeycenter all
        // 60. A later opcode for one of them can still change it alone.
        r.lokey = r.hikey = r.pitchKeycenter = ParseNote(value);
        return true;
    }
// The two macros turn the rows of SfzOpcodes.def into a chain of name comparisons, each returning
// once its field is set. SfzLoader.h expands the same rows into the members of Region, so a row
// must suit both expansions. Names are matched exactly, including case.
#define SFZ_INT(field, opcode, kind, def, bus)                                                     \
    if (name == opcode)                                                                            \
    {                                                                                              \
        SetInt(r.field, Kind::kind, value, r);                                                     \
        return true;                                                                               \
    }
#define SFZ_FLOAT(field, opcode, def, bus)                                                         \
    if (name == opcode)                                                                            \
    {                                                                                              \
        r.field = LeadingFloat(value);                                                             \
        return true;                                                                               \
    }
#include "components/samples/SfzOpcodes.def"
#undef SFZ_INT
#undef SFZ_FLOAT
    // The region is untouched here, so the caller must not mark it as set.
    return false;
}

// The default SampleLoopReader. A path that cannot be turned into a native one, or a file that
// does not open, counts as having no loop, and Parse carries on. The unique_ptr closes the file on
// return.
bool ReadLoopFromFile(const CString& path, uint32_t& start, uint32_t& end)
{
    const std::string native = kestrune::StoredPathToNative(path);
    if (native.empty())
        return false;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(native.c_str(), "rb"),
                                                         &std::fclose);
    return file && FindSampleLoop(file.get(), start, end);
}

bool ReadAt(std::FILE* file, uint64_t offset, void* out, size_t n)
{
    // FindSampleLoop passes offsets no greater than the file length, itself a long, so the cast
    // loses nothing. A short read counts as a failure.
    return std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0 &&
           std::fread(out, 1, n, file) == n;
}

uint32_t U32(const uint8_t* p)
{
    // Builds the value from single bytes, lowest first, so the result does not depend on the
    // host's byte order or on alignment.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
} // namespace

int ParseNote(const std::string& value)
{
    if (const int n = LeadingInt(value); n != 0)
        return n;
    const std::string t = Trimmed(value).substr(0, 3);
    if (t.size() < 2)
        return 0;
    // Semitones above C, indexed by letter from A. "C#4" gives 0 + 1 + 12 * 5 = 61, and "db4"
    // gives 2 - 1 + 60 = 61 as well.
    static const int kClass[7] = {9, 11, 0, 2, 4, 5, 7}; // A B C D E F G
    const char first = static_cast<char>(std::toupper(static_cast<unsigned char>(t[0])));
    int note = first >= 'A' && first <= 'G' ? kClass[first - 'A'] : 0;
    const char second = t[1];
    if (second == '#')
        ++note;
    else if (second == 'b')
        --note;
    else if (second >= '0' && second <= '8')
        note += 12 * (second - '0' + 1);
    if (t.size() > 2 && t[2] >= '0' && t[2] <= '8')
        note += 12 * (t[2] - '0' + 1);
    return note;
}

std::vector<std::string> Tokenize(const std::string& text)
{
    std::vector<std::string> tokens;
    size_t i = 0;
    const size_t n = text.size();
    while (i < n)
    {
        // One token up to a blank or a line break.
        size_t j = i;
        // Only a space or a line break ends a token, so a path containing spaces arrives in
        // pieces, which Parse joins again.
        while (j < n && text[j] != ' ' && text[j] != '\n' && text[j] != '\r')
            ++j;
        std::string token = Trimmed(text.substr(i, j - i));
        if (token.rfind("//", 0) == 0)
        {
            // Moves j to the line end so that the rest of the comment is skipped with the token.
            // Only a token that begins with "//" counts; slashes inside a value are kept.
            while (j < n && text[j] != '\n' && text[j] != '\r')
                ++j;
        }
        else if (!token.empty())
            tokens.push_back(std::move(token));
        i = j + 1;
    }
    return tokens;
}

bool FindSampleLoop(std::FILE* file, uint32_t& start, uint32_t& end)
{
    uint8_t head[12];
    if (std::fseek(file, 0, SEEK_END) != 0)
        return false;
    const long length = std::ftell(file);
    if (length < 12 || !ReadAt(file, 0, head, 12) || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0)
        return false;
    // The scan ends at the size the RIFF header states or at the real file length, whichever is
    // smaller, so a wrong header cannot lead it past the end.
    const uint64_t stop = std::min<uint64_t>(uint64_t(U32(head + 4)) + 8, uint64_t(length));
    bool found = false;
    for (uint64_t pos = 12; pos + 8 <= stop;)
    {
        uint8_t chunk[8];
        if (!ReadAt(file, pos, chunk, 8))
            break;
        const uint64_t size = U32(chunk + 4);
        const uint64_t body = pos + 8;
        // The fixed part of the chunk is 36 bytes. Checking both the stated size and the bytes up
        // to stop keeps the subtraction for room from wrapping below zero.
        if (std::memcmp(chunk, "smpl", 4) == 0 && size >= 36 && body + 36 <= stop)
        {
            uint8_t fields[36];
            if (ReadAt(file, body, fields, 36))
            {
                // Each loop record takes 24 bytes: a 60-byte chunk has room for (60 - 36) / 24 =
                // 1, a 59-byte one for none, whatever count the chunk states.
                const uint64_t room = (std::min(body + size, stop) - (body + 36)) / 24;
                const uint64_t loops = std::min<uint64_t>(U32(fields + 28), room);
                uint8_t loop[24];
                if (loops >= 1 && ReadAt(file, body + 36, loop, 24))
                {
                    start = U32(loop + 8);
                    end = U32(loop + 12);
                    found = true;
                }
            }
        }
        // Chunks start on even offsets, so a body of 5 bytes is followed by one pad byte. The
        // position grows by at least 8 each time, which ends the loop even for empty chunks. The
        // scan goes on after a find, so a later loop replaces an earlier one.
        pos = body + size + (size & 1);
    }
    return found;
}

CString ResolveSamplePath(const CString& value, const CString& folder)
{
    CParsePath parsed(value);
    if (parsed.IsRelative())
        return parsed.GetAbsolutePath(folder);
    // A bare file name lies in the instrument's folder; an absolute path is used as it is.
    if (parsed.GetFolder().IsEmpty())
        return folder + value;
    return value;
}

Status Parse(const std::string& text, const CString& folder, std::vector<Region>& regions,
             SampleLoopReader readLoop)
{
    if (!readLoop)
        readLoop = &ReadLoopFromFile;
    regions.clear();
    const std::vector<std::string> tokens = Tokenize(text);
    Region group;
    Region region;
    enum
    {
        None,
        InGroup,
        InRegion
    } where = None;
    auto finishRegion = [&]
    {
        // A region is kept only if something was set in it or inherited: region = group copies
        // unset too, so an empty <region> below a group with opcodes still counts.
        if (where == InRegion && region.unset == 0)
            regions.push_back(region);
    };
    for (size_t t = 0; t < tokens.size(); ++t)
    {
        const std::string& token = tokens[t];
        if (token == "<group>" || token == "<region>")
        {
            // Must run before where changes, because it looks at where to know whether a region
            // was open.
            finishRegion();
            where = token == "<group>" ? InGroup : InRegion;
            if (where == InRegion)
                region = group;
            continue;
        }
        const size_t eq = token.find('=');
        if (where == None || eq == std::string::npos ||
            (token.front() == '<' && token.back() == '>'))
            continue;
        Region& target = where == InGroup ? group : region;
        const std::string name = token.substr(0, eq);
        std::string value = token.substr(eq + 1);
        if (name == "sample")
        {
            auto upper = [](std::string s)
            {
                for (char& c : s)
                    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                return s;
            };
            // Rejoins a name cut at its spaces: "sample=My Kick.wav" arrives as "sample=My" and
            // "Kick.wav", and words are added until ".wav" appears in any case. Advancing t
            // consumes them, so the outer loop does not see them as opcodes.
            while (upper(value).find(".WAV") == std::string::npos)
            {
                if (++t >= tokens.size())
                {
                    // The text ended before any ".wav" was found; regions already collected are
                    // dropped, so a failed parse leaves the list empty.
                    regions.clear();
                    return Status::ParseFailed;
                }
                value += " " + tokens[t];
            }
            target.sample = ResolveSamplePath(CString(value), folder);
            target.unset = 0;
            uint32_t start = 0, end = 0;
            if (readLoop(target.sample, start, end))
            {
                // Loop points already given in the text win over the file's; zero means not given.
                if (target.loopStart == 0)
                    target.loopStart = static_cast<int32_t>(start);
                if (target.loopEnd == 0)
                    target.loopEnd = static_cast<int32_t>(end + 1);
                target.loopMode = 2;
            }
        }
        else if (ApplyOpcode(target, name, value))
            target.unset = 0;
    }
    // No header follows the last region, so it is closed here.
    finishRegion();
    return Status::Ok;
}

Status Load(const CString& path, std::vector<Region>& regions)
{
    regions.clear();
    std::string native = kestrune::StoredPathToNative(path);
    if (native.empty())
    {
        // A relative path is left to the system to resolve.
        native = path.Str();
        for (char& c : native)
            if (c == '\\')
                c = '/';
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(native.c_str(), "rb"),
                                                         &std::fclose);
    if (!file)
        return Status::NoFile;
    std::string text;
    char block[100];
    for (size_t got; (got = std::fread(block, 1, sizeof block, file.get())) > 0;)
    {
        // Checked before appending, so the text never grows past the limit; a file of exactly
        // kMaxSfzBytes is accepted.
        if (int64_t(text.size() + got) > kMaxSfzBytes)
            return Status::NoFile;
        text.append(block, got);
    }
    // The folder comes from the stored path, not the native one, because sample paths are resolved
    // in stored form.
    return Parse(text, CParsePath(path).GetFolder(), regions);
}
} // namespace sfz

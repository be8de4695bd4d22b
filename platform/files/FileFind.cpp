// The Windows-rules file finder (see FileFind.h).
#include "platform/files/FileFind.h"

#include "platform/files/CParsePath.h"
#include "platform/text/Win1252.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>

namespace kestrune
{
namespace
{
bool SameLetter(char a, char b)
{
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
}

// Iterative wildcard match with one backtrack point, so long names cost linear time per star.
bool Match(const std::string& name, const std::string& pattern)
{
    size_t n = 0, p = 0, starP = std::string::npos, starN = 0;
    while (n < name.size())
    {
        if (p < pattern.size() && (pattern[p] == '?' || SameLetter(pattern[p], name[n])))
        {
            ++n;
            ++p;
        }
        else if (p < pattern.size() && pattern[p] == '*')
        {
            starP = p++;
            starN = n;
        }
        else if (starP != std::string::npos)
        {
            p = starP + 1;
            n = ++starN;
        }
        else
            return false;
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}
} // namespace

bool MatchesWindowsPattern(const CString& name, const CString& pattern)
{
    const std::string& p = pattern.Str();
    if (Match(name.Str(), p))
        return true;
    // "name.*" stands for "name" with any extension, none included.
    return p.size() >= 2 && p.compare(p.size() - 2, 2, ".*") == 0 && name.Find('.') < 0 &&
           Match(name.Str(), p.substr(0, p.size() - 2));
}

std::vector<CString> FindMatchingFiles(const CString& pattern)
{
    std::vector<CString> names;
    const int cut = std::max(pattern.ReverseFind('/'), pattern.ReverseFind('\\'));
    if (cut < 0)
        return names;
    const std::string folder = StoredPathToNative(pattern.Left(cut + 1));
    const CString filePattern = pattern.Mid(cut + 1);
    if (folder.empty() || filePattern.IsEmpty())
        return names;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return names;
    while (const dirent* entry = readdir(dir))
    {
        const CString name(Utf8ToWin1252(entry->d_name));
        if (MatchesWindowsPattern(name, filePattern))
            names.push_back(name);
    }
    closedir(dir);
    return names;
}
} // namespace kestrune

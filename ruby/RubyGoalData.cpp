#include "ruby/RubyGoalData.h"

#include "engine/CSynth.h"
#include "platform/files/PathUtils.h"
#include "platform/text/Numbers.h"
#include "platform/text/Win1252.h"

#include <filesystem>
#include <string>

namespace
{
constexpr std::string_view kSchematicExtension = ".ktm";

// The files of the folder (not folders) whose names end in ".ktm", as the file system lists
// them.
std::vector<CString> SchematicFilesIn(const CString& folder)
{
    std::vector<CString> files;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(kestrune::Win1252ToUtf8(folder.View()), ec), end;
         !ec && it != end; it.increment(ec))
    {
        std::error_code typeError;
        if (it->is_directory(typeError))
            continue;
        const std::string name = kestrune::Utf8ToWin1252(it->path().filename().string());
        if (name.size() > kSchematicExtension.size() && name.ends_with(kSchematicExtension))
            files.push_back(folder + "/" + CString(name));
    }
    return files;
}

RubyGoalFile ReadGoalFile(const CString& path)
{
    RubyGoalFile file;
    file.name = GetFileNameOfPath(path);
    CutFileExtension(file.name);
    std::pair<CString, int32_t> goal;
    for (const CString& text : CSynth::ReadGoalDataFromFile(path))
        if (ParseRubyGoalText(text, &goal))
            file.goals.push_back(goal);
    return file;
}
} // namespace

bool ParseRubyGoalText(const CString& text, std::pair<CString, int32_t>* goal)
{
    const int comma = text.Find(',');
    if (comma < 0)
        return false;
    goal->first = text.Left(comma);
    // "name,1,value": the value follows the kind's own comma. Any other kind has no value.
    const CString kind = text.Mid(comma + 1);
    goal->second = kind.Find("1,") == 0 ? kestrune::Atol32(kind.Mid(2).GetString()) : -1;
    return true;
}

std::vector<RubyGoalFolder> ReadRubyGoalFolders(const CString& folder)
{
    CStringArray paths{folder};
    std::vector<int> depths{0};
    int depth = 0;
    ListSubfoldersRecursive(folder, paths, depths, depth);
    std::vector<RubyGoalFolder> folders(paths.size());
    for (size_t i = 0; i < paths.size(); ++i)
    {
        RubyGoalFolder& f = folders[i];
        f.name = GetFileNameOfPath(paths[i]);
        f.depth = depths[i];
        f.hasSubfolders = i + 1 < paths.size() && depths[i + 1] > depths[i];
        if (!f.hasSubfolders)
            for (const CString& path : SchematicFilesIn(paths[i]))
                f.files.push_back(ReadGoalFile(path));
    }
    return folders;
}

// Paths, files and the toolbox module folders. Paths are Windows-1252 CStrings and go to the
// system as UTF-8. At run time they are POSIX paths; the splitting functions also take '\'
// as a separator, so paths stored by the Windows program still split, while everything this
// file joins uses '/' ("folder/name.hom"). Nothing here maps drive letters or backslashes to
// POSIX: that is one function of its own. None of these functions takes a lock.
#pragma once

#include "platform/mfc/CStringArray.h"

#include <cstdint>
#include <vector>

// ---- paths ----------------------------------------------------------------------------------

// The part before the last separator; empty when there is none.
CString GetFolderOfPath(const CString& path);
// The part after the last separator, the whole path when there is none; empty for a path that
// ends in a separator.
CString GetFileNameOfPath(const CString& path);
// Cuts `path` before its last '.' (wherever it lies, also in a folder name) and returns the
// text from the dot on; without a dot returns empty and leaves `path` alone.
CString CutFileExtension(CString& path);
// A copy with '/' appended, unless empty or already ending in '\' or '/'.
CString AddTrailingBackslash(const CString& path);
// Removes the file-name characters from `name`; while folder/name+extension exists, tries the
// cleaned name with "-1", "-2", ... appended, and leaves the first free form in `name`.
void MakeUniqueFilePath(const CString& folder, CString& name, const CString& extension);

// ---- files ----------------------------------------------------------------------------------

// True when anything (file, folder, link) exists at the path; '*' and '?' match as wildcards
// when no entry has the literal name.
bool FileExists(const CString& path);
// Answers whether the folder existed already; otherwise creates it with every missing level.
bool CreateFolderPath(const CString& path);
// Copies every file and folder of `source` into the existing folder `destination`; an
// existing file is kept unless `overwrite` (keeping it is no failure). Links to folders are
// not followed. Answers false when the source cannot be read or anything failed to copy.
bool CopyFolderRecursive(const CString& source, const CString& destination, bool overwrite);
// Throws CString("Assumed existing file, actually doesn't exist") when nothing exists at the
// path; otherwise answers whether it is a file that can be opened for reading (a folder or a
// named pipe is not).
bool CanOpenFileDenyWrite(const CString& path);
// With a buffer and a positive `length`: reads up to `length` bytes of the file and sets
// `length` to the number read. Without, or when the file cannot be opened: `length` = -1.
void ReadFileToBuffer(const CString& path, char* buffer, int32_t& length);
// Writes the bytes to a new file beside `nativeTarget` (a UTF-8 file-system path) and renames
// it over the target, so the target holds either its old or its new contents, never a part;
// an existing file keeps its permissions. False (the target untouched, the temporary file
// gone) when any step fails.
bool ReplaceFileContents(const std::string& nativeTarget, const void* data, size_t size);
// The space free to this user on the file system holding `path` (see FreeSpaceToUnits);
// false when the query fails.
bool GetFreeDiskSpace(const CString& path, int32_t& kib, int32_t& mib, float& gib);
// kib = min(bytes / 1024, 2147483647), mib = kib / 1024, gib = kib / 1048576.
void FreeSpaceToUnits(uint64_t bytes, int32_t& kib, int32_t& mib, float& gib);

// ---- folders --------------------------------------------------------------------------------

// Depth-first walk of the subfolders of `folder` in the order the file system lists them:
// each subfolder appends its path and, after `depth` is raised by one, `depth`. Every call
// lowers `depth` by one when it ends, so the caller's count is restored after each child and
// the top-level call leaves it one below where it started. Folders that cannot be read give
// nothing; links to folders are neither listed nor followed (a cycle of links would never end).
void ListSubfoldersRecursive(const CString& folder, CStringArray& paths, std::vector<int>& depths,
                             int& depth);

// A folder of the toolbox modules. Its folder name may begin with a sort prefix "(N)": then
// `order` is N and `name` the rest without leading white space; otherwise `order` is 9999.
inline constexpr int kModuleCategoryNoOrder = 9999;

struct ModuleSubcategory
{
    CString path;
    CString name;
    int order = kModuleCategoryNoOrder;
};

struct ModuleCategory : ModuleSubcategory
{
    std::vector<ModuleSubcategory> subcategories;
};

// The folders of `modulesFolder` except "Deleted Modules", each with its subfolders; both
// levels sorted by order, then by name (byte comparison).
std::vector<ModuleCategory> ListModuleCategories(const CString& modulesFolder);
// The path of the first subcategory, in list order, named `name`; empty when there is none.
CString FindModuleCategoryFolder(const CString& name, const CString& modulesFolder);
// A free path "<folder>/<safe name>.hom" for saving a toolbox module of `category`: the
// category's folder (the modules folder when not found), or the user's "Deleted Modules" or
// "User" folder, or the modules' "System" folder. A name that is empty once the file-name
// characters are removed becomes "noname".
CString MakeToolboxModulePath(const CString& name, const CString& category,
                              const CString& modulesFolder, const CString& userModulesFolder);

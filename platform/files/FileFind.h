// The file finder of the file-search component: the names of the entries of one folder that
// match a pattern with the Windows rules, in the order the file system gives them. '*' matches
// any run of characters, '?' any one character, letters match in either case, and a pattern
// ending in ".*" also matches names without a dot ("*.*" matches every name). "." and ".."
// are listed like any other entry when they match.
#pragma once

#include "platform/mfc/CString.h"

#include <vector>

namespace kestrune
{
bool MatchesWindowsPattern(const CString& name, const CString& pattern);

// `pattern` is a stored path whose last part may hold wildcards ("/data/*.wav", "\tmp\a?c");
// the folder goes through StoredPathToNative, so a relative or drive-letter folder finds
// nothing. Names are those of the entries, without their folder.
std::vector<CString> FindMatchingFiles(const CString& pattern);
} // namespace kestrune

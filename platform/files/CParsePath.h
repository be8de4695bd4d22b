// A stored file or folder path split the Windows way: drive ("C:"), directory (with '\'
// between and after its folders), file title and extension; relative paths resolved against a
// base folder; command-line arguments cut off and split into switch, name and value. Stored
// paths come from schematics written on Windows, so '/' and '\' both separate and every
// result uses '\'. Texts of any length parse whole (no fixed path buffer). Nothing here
// touches the file system: StoredPathToNative is the one way such a path reaches the OS.
#pragma once

#include "platform/mfc/CString.h"

#include <string>
#include <vector>

class CParsePath
{
  public:
    class CArgument
    {
      public:
        CArgument() = default;
        virtual ~CArgument() = default;
        // " /name" (when there is a name), then " value" (quoted when it holds a blank).
        CString GetText() const;
        // Every '/', '-' and blank removed; the switch becomes '/' when a '/' was removed,
        // then '-' when a '-' was removed.
        void SetName(const CString& text);

        char m_switch = '/';
        CString m_name;
        CString m_value;
    };

    CParsePath() = default;
    explicit CParsePath(const CString& text, bool folder = false, bool arguments = false);
    virtual ~CParsePath() = default;

    void Parse(const CString& text, bool folder = false, bool arguments = false);

    bool IsRelative() const { return m_relative != 0; }
    CString GetFolder() const { return m_drive + m_directory; }
    CString GetExtension() const;
    CString GetFileName() const { return m_title + GetExtension(); }
    CString GetPath(bool arguments = false, bool source = false);
    // Empty when the path is not relative or the base is empty.
    CString GetAbsolutePath(const CString& baseFolder);
    CString GetFolderPart(int index);
    CString GetArgument(int index, bool name = false);

    const CString& GetSource() const { return m_source; }
    const CString& GetDrive() const { return m_drive; }
    const CString& GetDirectory() const { return m_directory; }
    const CString& GetTitle() const { return m_title; }
    const CString& GetRawExtension() const { return m_extension; }
    const std::vector<CString>& GetFolderParts()
    {
        SplitFolders();
        return m_folderParts;
    }
    const std::vector<CArgument>& GetArguments()
    {
        SplitArguments();
        return m_arguments;
    }

    void SplitFolders();
    void SplitArguments();

  private:
    CString m_source;
    CString m_drive;
    CString m_directory;
    std::vector<CString> m_folderParts;
    CString m_title;
    CString m_extension;
    CString m_argumentText;
    std::vector<CArgument> m_arguments;
    int m_relative = 0;
};

namespace kestrune
{
// The shell's path helpers, on text of any length.
// The text after the first blank outside double quotes; empty when there is none.
CString PathArguments(const CString& path);
// Cuts the arguments and the blank before them (or a last blank) off `path`.
void RemovePathArguments(CString& path);
// Removes one pair of enclosing double quotes.
void UnquotePath(CString& path);
// Resolves "." and ".." components ('\' separated; ".." never climbs above the root or the
// drive). A trailing '\' stays.
CString CanonicalizePath(const CString& path);

// The one mapping of a stored path to the file system: an absolute POSIX path ("/home/x" or,
// as split above, "\home\x") becomes its UTF-8 name with '/' separators. A drive-letter path, a
// network path ("\\server\share") and a relative path answer empty: they open nothing.
std::string StoredPathToNative(const CString& path);
// The same path as CString text ('/' separators, Windows-1252), for the functions of
// platform/files/PathUtils.h; empty when it opens nothing.
CString StoredPathToPosix(const CString& path);
} // namespace kestrune

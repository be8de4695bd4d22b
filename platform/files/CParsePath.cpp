#include "platform/files/CParsePath.h"

#include "platform/text/Win1252.h"

namespace
{
bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

// Appends '\' unless the text is empty or already ends in a separator.
CString WithTrailingBackslash(const CString& text)
{
    if (text.IsEmpty() || IsSeparator(text.Str().back()))
        return text;
    return text + '\\';
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string TrimLeftBlanks(const std::string& s)
{
    size_t i = 0;
    while (i < s.size() && IsBlank(s[i]))
        ++i;
    return s.substr(i);
}

std::string TrimBlanks(const std::string& s)
{
    std::string t = TrimLeftBlanks(s);
    while (!t.empty() && IsBlank(t.back()))
        t.pop_back();
    return t;
}
} // namespace

namespace kestrune
{
CString PathArguments(const CString& path)
{
    bool quoted = false;
    const std::string& s = path.Str();
    for (size_t i = 0; i < s.size(); ++i)
    {
        if (s[i] == ' ' && !quoted)
            return CString(s.substr(i + 1));
        if (s[i] == '"')
            quoted = !quoted;
    }
    return CString();
}

void RemovePathArguments(CString& path)
{
    bool quoted = false;
    std::string& s = path.Str();
    for (size_t i = 0; i < s.size(); ++i)
    {
        if (s[i] == ' ' && !quoted)
        {
            s.resize(i);
            return;
        }
        if (s[i] == '"')
            quoted = !quoted;
    }
}

void UnquotePath(CString& path)
{
    std::string& s = path.Str();
    if (!s.empty() && s.front() == '"')
    {
        if (s.size() == 1)
            s.clear();
        else if (s.back() == '"')
            s = s.substr(1, s.size() - 2);
    }
}

CString CanonicalizePath(const CString& path)
{
    const std::string& s = path.Str();
    std::string root;
    size_t i = 0;
    if (s.size() >= 2 && s[1] == ':')
    {
        root = s.substr(0, 2);
        i = 2;
    }
    if (i < s.size() && IsSeparator(s[i]))
    {
        const bool network = root.empty() && i + 1 < s.size() && IsSeparator(s[i + 1]);
        root += network ? "\\\\" : "\\";
        i += network ? 2 : 1;
    }
    const bool rooted = !root.empty() && root.back() == '\\';
    std::vector<std::string> parts;
    std::string part;
    bool trailing = false;
    for (; i <= s.size(); ++i)
    {
        if (i < s.size() && !IsSeparator(s[i]))
        {
            part += s[i];
            continue;
        }
        trailing = i < s.size() && i + 1 == s.size();
        if (part == ".")
        {
        }
        else if (part == "..")
        {
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!rooted)
                parts.push_back(part);
        }
        else if (!part.empty() || i < s.size())
            parts.push_back(part);
        part.clear();
    }
    std::string out = root;
    for (size_t k = 0; k < parts.size(); ++k)
    {
        if (k)
            out += '\\';
        out += parts[k];
    }
    if (trailing && !parts.empty())
        out += '\\';
    return CString(out);
}

CString StoredPathToPosix(const CString& path)
{
    const std::string& s = path.Str();
    if (s.empty() || !IsSeparator(s[0]) || (s.size() > 1 && IsSeparator(s[1])))
        return CString();
    CString posix = path;
    posix.Replace('\\', '/');
    return posix;
}

std::string StoredPathToNative(const CString& path)
{
    return Win1252ToUtf8(StoredPathToPosix(path).View());
}
} // namespace kestrune

CParsePath::CParsePath(const CString& text, bool folder, bool arguments)
{
    Parse(text, folder, arguments);
}

void CParsePath::Parse(const CString& text, bool folder, bool arguments)
{
    m_source = text;
    m_drive.Empty();
    m_directory.Empty();
    m_folderParts.clear();
    m_title.Empty();
    m_extension.Empty();
    m_argumentText.Empty();
    m_arguments.clear();
    m_relative = 0;

    CString buffer = text;
    if (arguments)
    {
        m_argumentText = kestrune::PathArguments(buffer);
        kestrune::RemovePathArguments(buffer);
    }
    kestrune::UnquotePath(buffer);
    const std::string& s = buffer.Str();
    if (s.empty())
        return;

    size_t start = 0;
    if (s.size() >= 2 && s[1] == ':')
    {
        m_drive = CString(s.substr(0, 2));
        start = 2;
    }
    size_t lastSeparator = s.find_last_of("\\/");
    size_t nameStart = start;
    if (lastSeparator != std::string::npos && lastSeparator >= start)
    {
        m_directory = CString(s.substr(start, lastSeparator + 1 - start));
        nameStart = lastSeparator + 1;
    }
    std::string rest = s.substr(nameStart);
    size_t dot = rest.rfind('.');
    std::string name = dot == std::string::npos ? rest : rest.substr(0, dot);
    std::string extension = dot == std::string::npos ? std::string() : rest.substr(dot);

    m_directory.Replace('/', '\\');
    if (!m_directory.IsEmpty())
        m_relative = m_directory[0] != '\\';
    if (folder)
    {
        m_directory = WithTrailingBackslash(WithTrailingBackslash(m_directory) + CString(name) +
                                            CString(extension));
        return;
    }
    m_title = CString(name);
    if (!m_title.IsEmpty())
    {
        m_extension = CString(extension);
        m_extension.Remove('.');
    }
}

CString CParsePath::GetExtension() const
{
    return m_extension.IsEmpty() ? CString() : "." + m_extension;
}

CString CParsePath::GetPath(bool arguments, bool source)
{
    CString path = source ? m_source : GetFolder() + GetFileName();
    if (arguments)
        path += GetArgument(-1);
    return path;
}

CString CParsePath::GetAbsolutePath(const CString& baseFolder)
{
    if (!m_relative || baseFolder.IsEmpty())
        return CString();
    return kestrune::CanonicalizePath(WithTrailingBackslash(baseFolder) + GetPath());
}

CString CParsePath::GetFolderPart(int index)
{
    if (index < 0)
        return m_directory;
    SplitFolders();
    return size_t(index) < m_folderParts.size() ? m_folderParts[size_t(index)] : CString();
}

void CParsePath::SplitFolders()
{
    if (m_directory.IsEmpty() || !m_folderParts.empty())
        return;
    const std::string& d = m_directory.Str();
    // An absolute directory starts after its leading backslashes: one after a drive or for a
    // rooted path ("\home\"), two for a network path ("\\server\").
    size_t pos = 0;
    if (!m_relative)
    {
        pos = 1;
        if (m_drive.IsEmpty() && d.size() > 1 && d[1] == '\\')
            pos = 2;
    }
    for (size_t next; pos <= d.size() && (next = d.find('\\', pos)) != std::string::npos;
         pos = next + 1)
        m_folderParts.emplace_back(d.substr(pos, next - pos));
}

CString CParsePath::GetArgument(int index, bool name)
{
    if (index < 0)
    {
        if (m_argumentText.IsEmpty())
        {
            std::string text;
            for (const CArgument& a : m_arguments)
                text += a.GetText().Str();
            m_argumentText = CString(TrimLeftBlanks(text));
        }
        return m_argumentText;
    }
    SplitArguments();
    if (size_t(index) >= m_arguments.size())
        return CString();
    const CArgument& a = m_arguments[size_t(index)];
    return name ? a.m_name : a.m_value;
}

void CParsePath::SplitArguments()
{
    if (m_argumentText.IsEmpty() || !m_arguments.empty())
        return;
    std::string t = TrimBlanks(m_argumentText.Str()) + " ";
    CArgument record;
    CString pendingName;
    auto complete = [&](const CString& value)
    {
        record.SetName(pendingName);
        record.m_value = value;
        m_arguments.push_back(record);
        pendingName.Empty();
    };
    for (;;)
    {
        size_t i = t.find_first_of(" \"");
        if (i == std::string::npos)
            break;
        CString value;
        size_t pos = i;
        if (t[i] == '"')
        {
            if (i + 1 == t.size())
                break;
            size_t close = t.find('"', i + 1);
            if (close == std::string::npos)
                break;
            value = CString(t.substr(i + 1, close - i - 1));
            pos = close;
        }
        else
        {
            std::string token = t.substr(0, i);
            if (!token.empty() && (token[0] == '/' || token[0] == '-'))
            {
                if (!pendingName.IsEmpty())
                    complete(CString());
                pendingName = CString(token);
            }
            else
                value = CString(token);
        }
        if (!value.IsEmpty())
            complete(value);
        t = TrimLeftBlanks(t.substr(pos + 1));
    }
    if (!pendingName.IsEmpty())
        complete(CString());
}

CString CParsePath::CArgument::GetText() const
{
    CString text;
    if (!m_name.IsEmpty())
        text = CString(" ") + m_switch + m_name;
    if (!m_value.IsEmpty())
        text += m_value.Find(' ') >= 0 ? " \"" + m_value + "\"" : " " + m_value;
    return text;
}

void CParsePath::CArgument::SetName(const CString& text)
{
    m_name = text;
    bool slash = m_name.Remove('/') > 0;
    bool dash = m_name.Remove('-') > 0;
    m_name.Remove(' ');
    if (slash)
        m_switch = '/';
    if (dash)
        m_switch = '-';
}

// CString: the framework's byte string. It holds Windows-1252 bytes (never UTF-8); conversion
// happens only at the edges (platform/text/Win1252.h). Lengths are int, as the framework's are,
// and every index is checked: out-of-range arguments clamp instead of reading past the end.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

class CString
{
  public:
    CString() = default;
    CString(const char* text) : m_s(text ? text : "") {}
    CString(const char* text, int length);
    CString(std::string_view text) : m_s(text) {}
    CString(std::string text) : m_s(std::move(text)) {}
    CString(char ch, int repeat);

    int GetLength() const { return static_cast<int>(m_s.size()); }
    bool IsEmpty() const { return m_s.empty(); }
    void Empty() { m_s.clear(); }
    const char* GetString() const { return m_s.c_str(); }
    operator const char*() const { return m_s.c_str(); }
    const std::string& Str() const { return m_s; }
    std::string& Str() { return m_s; }
    std::string_view View() const { return m_s; }

    char GetAt(int index) const;
    void SetAt(int index, char ch);
    char operator[](int index) const { return GetAt(index); }

    CString& operator+=(const CString& other)
    {
        m_s += other.m_s;
        return *this;
    }
    CString& operator+=(const char* text)
    {
        if (text)
            m_s += text;
        return *this;
    }
    CString& operator+=(char ch)
    {
        m_s += ch;
        return *this;
    }

    int Compare(const char* other) const;       // byte-wise: <0, 0, >0
    int CompareNoCase(const char* other) const; // ASCII letters folded

    int Find(char ch, int start = 0) const;
    int Find(const char* sub, int start = 0) const;
    int ReverseFind(char ch) const;
    int FindOneOf(const char* chars) const;

    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    CString Left(int count) const;
    CString Right(int count) const;

    int Replace(const char* oldText, const char* newText); // number of replacements
    int Replace(char oldCh, char newCh);
    int Remove(char ch);
    int Insert(int index, const char* text);
    int Delete(int index, int count = 1);

    CString& MakeUpper(); // ASCII only, as in the C locale
    CString& MakeLower();
    CString& Trim();
    CString& TrimLeft();
    CString& TrimRight();
    CString& Trim(const char* chars);
    CString& TrimLeft(const char* chars);
    CString& TrimRight(const char* chars);

    // printf-style, always in the C locale whatever the host set (see platform/text/Numbers.h).
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void FormatV(const char* format, va_list args);

    friend bool operator==(const CString& a, const CString& b) { return a.m_s == b.m_s; }
    friend bool operator==(const CString& a, const char* b) { return a.m_s == (b ? b : ""); }
    friend auto operator<=>(const CString& a, const CString& b) { return a.m_s <=> b.m_s; }
    friend CString operator+(CString a, const CString& b)
    {
        a += b;
        return a;
    }
    friend CString operator+(CString a, const char* b)
    {
        a += b;
        return a;
    }
    friend CString operator+(const char* a, const CString& b)
    {
        CString r(a);
        r += b;
        return r;
    }
    friend CString operator+(CString a, char b)
    {
        a += b;
        return a;
    }

  private:
    std::string m_s;
};

// For test and log output only; the bytes go out unconverted.
std::ostream& operator<<(std::ostream& os, const CString& s);

template <> struct std::hash<CString>
{
    size_t operator()(const CString& s) const noexcept { return std::hash<std::string>()(s.Str()); }
};

// Build-time generator of the string resource table: reads resources/strings.tsv (UTF-8, a
// header line "id<TAB>text", then one "id<TAB>text" line per string) and writes the two
// arrays that StringResources.cpp compiles in: the texts, converted to Windows-1252, one after
// the other, and one row per string sorted by id with its offset and length in them.
//
// In a text, \n, \r, \t and \\ stand for a line feed, a carriage return, a tab and a
// backslash; any other backslash, a character Windows-1252 cannot hold, malformed UTF-8, a
// duplicate id or id 0 stops the build with the line at fault.
//
// This is a host program built beside the library (hence the .cc extension, which the
// library's source glob leaves out); it shares the code page table of platform/text.
#include "platform/text/Win1252.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

namespace
{
[[noreturn]] void Fail(const std::string& where, const std::string& what)
{
    std::cerr << where << ": " << what << "\n";
    std::exit(1);
}

std::string Unescape(const std::string& text, const std::string& where)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
    {
        char c = text[i];
        if (c == '\t')
            Fail(where, "a tab in a text must be written \\t");
        if (c != '\\')
        {
            out += c;
            continue;
        }
        char next = i + 1 < text.size() ? text[i + 1] : '\0';
        switch (next)
        {
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case '\\':
            out += '\\';
            break;
        default:
            Fail(where, "unknown escape (use \\n, \\r, \\t or \\\\)");
        }
        ++i;
    }
    return out;
}

std::string ToWin1252(const std::string& utf8, const std::string& where)
{
    // The converter writes '?' for what it cannot convert; any '?' it added is an error.
    std::string bytes = kestrune::Utf8ToWin1252(utf8);
    if (std::count(bytes.begin(), bytes.end(), '?') != std::count(utf8.begin(), utf8.end(), '?'))
        Fail(where, "malformed UTF-8 or a character that Windows-1252 has no byte for");
    if (bytes.find('\0') != std::string::npos)
        Fail(where, "a text cannot hold a NUL character");
    return bytes;
}

// A C string literal of the bytes; octal escapes (never more than three digits) keep every
// byte exact whatever follows it.
std::string Literal(const std::string& bytes)
{
    std::string out = "\"";
    for (unsigned char b : bytes)
    {
        if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\' && b != '?')
        {
            out += static_cast<char>(b);
        }
        else
        {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", b);
            out += buf;
        }
    }
    return out + "\"";
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: MakeStringTable strings.tsv StringTable.inc\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in)
        Fail(argv[1], "cannot open");

    std::map<unsigned, std::string> strings;
    std::string line;
    int lineNumber = 0;
    while (std::getline(in, line))
    {
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::string where = std::string(argv[1]) + ":" + std::to_string(lineNumber);
        if (lineNumber == 1)
        {
            if (line != "id\ttext")
                Fail(where, "the first line must be the header \"id<TAB>text\"");
            continue;
        }
        if (line.empty())
            continue;
        size_t tab = line.find('\t');
        if (tab == std::string::npos)
            Fail(where, "expected an id, a tab and the text");
        unsigned id = 0;
        auto [end, ec] = std::from_chars(line.data(), line.data() + tab, id);
        if (ec != std::errc() || end != line.data() + tab || id == 0)
            Fail(where, "the id must be a number from 1 to 4294967295");
        if (!strings.emplace(id, ToWin1252(Unescape(line.substr(tab + 1), where), where)).second)
            Fail(where, "duplicate id " + std::to_string(id));
    }

    // All texts in one array and rows of (id, offset, length) into it: rows holding pointers
    // would need one load-time relocation each in the plugin every export copies.
    std::ostringstream text, rows;
    size_t offset = 0;
    for (const auto& [id, bytes] : strings)
    {
        text << "    " << Literal(bytes) << "\n";
        rows << "    {" << id << "u, " << offset << "u, " << bytes.size() << "u},\n";
        offset += bytes.size();
    }
    if (offset > 0xFFFFFFFFu)
        Fail(argv[1], "the texts exceed 4 GB");
    std::ostringstream out;
    out << "// Generated from strings.tsv by MakeStringTable; do not edit.\n"
        << "constexpr char kStringText[] =\n"
        << text.str() << "    \"\";\n"
        << "// A leading row with id 0 (never looked up) keeps the array valid while the table is "
           "empty.\n"
        << "constexpr StringEntry kStrings[] = {\n"
        << "    {0u, 0u, 0u},\n"
        << rows.str() << "};\n";
    std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
    file << out.str();
    if (!file.flush())
        Fail(argv[2], "cannot write");
    return 0;
}

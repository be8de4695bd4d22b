// TextSearch: the find, replace and go-to logic of the code editor's dialogs, over a TextBuffer
// and without a window. A search text lies within one line (a line break in it finds nothing);
// "match case" off compares ASCII letters without case, every other byte exactly.
#pragma once

#include "code/editor/TextBuffer.h"

#include <string>
#include <string_view>

namespace textsearch
{
using Position = TextBuffer::Position;

struct Match
{
    Position start;
    Position end;
};

// Whether `text` equals `what` under the case rule.
bool Equal(std::string_view text, std::string_view what, bool matchCase);

// The first match starting at or after `from`; with `wrap`, else the first from the top. False
// for none, an empty text or one with a line break.
bool FindNext(const TextBuffer& buffer, Position from, std::string_view what, bool matchCase,
              bool wrap, Match* match);

// Replaces every match, top to bottom, left to right, none overlapping and none inside a
// replacement, as one undo step of the buffer (none when nothing matches). Answers how many,
// and in `last` where the last replacement ends.
int ReplaceAll(TextBuffer& buffer, std::string_view what, std::string_view with, bool matchCase,
               Position* last = nullptr);

// The start of 1-based `line`, clamped into the text.
Position LineStart(const TextBuffer& buffer, long long line);
} // namespace textsearch

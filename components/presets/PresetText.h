// The text cursor of the plain-text preset table: each reader works on the front of the
// remaining text and removes what it consumes; the writers append fields ("%.6f" floats,
// escaped strings, TAB between fields).
#pragma once

#include "platform/mfc/CString.h"

#include <vector>

void SkipSpacesAndTabs(CString& text);
// Removes leading white space (spaces, TABs, CR, LF).
void SkipBlanks(CString& text);
// Removes `prefix` (exact case) when the text starts with it.
bool ConsumePrefix(CString& text, const char* prefix);
// Removes `word` when the text starts with it in any case.
bool ConsumeWordNoCase(CString& text, const char* word);
// A field ends before the first TAB, CR or LF, which stays; an empty field gives `fallback`.
void ReadTextField(CString& text, CString& out, const CString& fallback);
void ReadTextInt(CString& text, int& out, int fallback);
void ReadTextFloat(CString& text, float& out, float fallback);
// Removes everything up to, not including, the next CR or LF.
void ReadTextLine(CString& text);

void AppendTextFloat(CString& text, float value);
void AppendTextFloats(CString& text, const std::vector<float>& values);
void AppendTextString(CString& text, const CString& value);
void AppendTextStrings(CString& text, const std::vector<CString>& values);

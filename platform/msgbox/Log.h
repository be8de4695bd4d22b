// Quiet diagnostics: things the user may want to know about later, but that need no answer and
// must not pop up a message box (a setting that could not be stored, a damaged settings file
// that was set aside). They go to stderr, or to a LogCapture while one lives, so tests can
// check the exact text.
#pragma once

#include "platform/mfc/CString.h"

#include <vector>

namespace kestrune
{
// Writes "kestrune: warning: <text>" to stderr, or hands the text to the current capture.
void LogWarning(const CString& text);

// Collects every warning while it lives (nested captures: the innermost one collects).
class LogCapture
{
  public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<CString> Texts() const;

  private:
    friend void LogWarning(const CString& text);
    LogCapture* m_previous;
    std::vector<CString> m_texts;
};
} // namespace kestrune

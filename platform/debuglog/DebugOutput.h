// The debugger-output channel (OutputDebugString on Windows). Assembler errors and stream-code
// crashes write one line here. Nobody watches it in a plugin, so by default lines are dropped;
// with KESTRUNE_DEBUG_OUTPUT set in the environment they go to stderr, and tests capture them
// to check the exact text. Safe to call from any thread.
#pragma once

#include "platform/mfc/CString.h"

#include <vector>

namespace kestrune
{
class IDebugOutputSink
{
  public:
    virtual ~IDebugOutputSink() = default;
    virtual void Write(const CString& text) = 0;
};

void OutputDebugString(const CString& text);

// Replaces the sink; answers the previous one (null means the default).
IDebugOutputSink* SetDebugOutputSink(IDebugOutputSink* sink);

// Collects every line while it lives, for tests.
class DebugOutputCapture : public IDebugOutputSink
{
  public:
    DebugOutputCapture();
    ~DebugOutputCapture() override;
    DebugOutputCapture(const DebugOutputCapture&) = delete;
    DebugOutputCapture& operator=(const DebugOutputCapture&) = delete;

    void Write(const CString& text) override;
    std::vector<CString> Texts() const;

  private:
    IDebugOutputSink* m_previous;
    std::vector<CString> m_texts;
};
} // namespace kestrune

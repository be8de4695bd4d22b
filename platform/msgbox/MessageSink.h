// The one place message boxes go. The plugin has no dialog to block on: a message is written
// to stderr (and shown by the editor when one is open), and tests capture messages to check
// their exact text. Never call this from the audio thread.
#pragma once

#include "platform/mfc/CString.h"

#include <vector>

namespace kestrune
{
class IMessageSink
{
  public:
    virtual ~IMessageSink() = default;
    virtual void ShowMessage(const CString& text, const CString& caption) = 0;
};

// Routes one message to the current sink (stderr when none was set).
void ShowMessage(const CString& text, const CString& caption = CString());

// Replaces the sink; answers the previous one (null means stderr).
IMessageSink* SetMessageSink(IMessageSink* sink);

// Collects every message while it lives, for tests.
class MessageCapture : public IMessageSink
{
  public:
    MessageCapture();
    ~MessageCapture() override;
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;

    void ShowMessage(const CString& text, const CString& caption) override;
    std::vector<CString> Texts() const;
    void Clear();

  private:
    IMessageSink* m_previous;
    std::vector<CString> m_texts;
};
} // namespace kestrune

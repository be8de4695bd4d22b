#include "platform/msgbox/MessageSink.h"

#include "platform/text/Win1252.h"

#include <cstdio>
#include <mutex>

namespace kestrune
{
namespace
{
std::recursive_mutex& SinkMutex()
{
    static std::recursive_mutex m;
    return m;
}
IMessageSink* g_sink = nullptr;
} // namespace

void ShowMessage(const CString& text, const CString& caption)
{
    std::lock_guard lock(SinkMutex());
    if (g_sink)
    {
        g_sink->ShowMessage(text, caption);
        return;
    }
    std::string line = Win1252ToUtf8(text.View());
    if (!caption.IsEmpty())
        line = Win1252ToUtf8(caption.View()) + ": " + line;
    std::fprintf(stderr, "kestrune: %s\n", line.c_str());
}

IMessageSink* SetMessageSink(IMessageSink* sink)
{
    std::lock_guard lock(SinkMutex());
    IMessageSink* previous = g_sink;
    g_sink = sink;
    return previous;
}

MessageCapture::MessageCapture() : m_previous(SetMessageSink(this)) {}

MessageCapture::~MessageCapture()
{
    SetMessageSink(m_previous);
}

void MessageCapture::ShowMessage(const CString& text, const CString&)
{
    std::lock_guard lock(SinkMutex());
    m_texts.push_back(text);
}

std::vector<CString> MessageCapture::Texts() const
{
    std::lock_guard lock(SinkMutex());
    return m_texts;
}

void MessageCapture::Clear()
{
    std::lock_guard lock(SinkMutex());
    m_texts.clear();
}
} // namespace kestrune

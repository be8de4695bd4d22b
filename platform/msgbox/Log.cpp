#include "platform/msgbox/Log.h"

#include "platform/text/Win1252.h"

#include <cstdio>
#include <mutex>

namespace kestrune
{
namespace
{
std::mutex& LogMutex()
{
    static std::mutex m;
    return m;
}
LogCapture* g_capture = nullptr;
} // namespace

void LogWarning(const CString& text)
{
    std::lock_guard lock(LogMutex());
    if (g_capture)
    {
        g_capture->m_texts.push_back(text);
        return;
    }
    std::fprintf(stderr, "kestrune: warning: %s\n", Win1252ToUtf8(text.View()).c_str());
}

LogCapture::LogCapture()
{
    std::lock_guard lock(LogMutex());
    m_previous = g_capture;
    g_capture = this;
}

LogCapture::~LogCapture()
{
    std::lock_guard lock(LogMutex());
    g_capture = m_previous;
}

std::vector<CString> LogCapture::Texts() const
{
    std::lock_guard lock(LogMutex());
    return m_texts;
}
} // namespace kestrune

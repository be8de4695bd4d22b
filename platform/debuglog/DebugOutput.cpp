// Debugger output: one process-wide sink behind a mutex (see DebugOutput.h).
#include "platform/debuglog/DebugOutput.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace kestrune
{
namespace
{
// Hands each line to the installed sink, else to stderr or nowhere; captures nest by remembering
// the sink they replaced, so they must end in reverse order.
std::mutex g_mutex;
IDebugOutputSink* g_sink = nullptr;
} // namespace

void OutputDebugString(const CString& text)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_sink)
    {
        g_sink->Write(text);
        return;
    }
    // Read once, at the first line that finds no sink; later changes to the environment have no
    // effect.
    static const bool toStderr = std::getenv("KESTRUNE_DEBUG_OUTPUT") != nullptr;
    if (toStderr)
        std::fwrite(text.GetString(), 1, static_cast<size_t>(text.GetLength()), stderr);
}

IDebugOutputSink* SetDebugOutputSink(IDebugOutputSink* sink)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    IDebugOutputSink* previous = g_sink;
    g_sink = sink;
    return previous;
}

DebugOutputCapture::DebugOutputCapture() : m_previous(SetDebugOutputSink(this)) {}

DebugOutputCapture::~DebugOutputCapture()
{
    SetDebugOutputSink(m_previous);
}

void DebugOutputCapture::Write(const CString& text)
{
    // OutputDebugString holds g_mutex during this call, so locking it here would deadlock.
    m_texts.push_back(text);
}

std::vector<CString> DebugOutputCapture::Texts() const
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return m_texts;
}
} // namespace kestrune

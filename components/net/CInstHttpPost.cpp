// The form post (see CInstHttpPost.h).
#include "components/net/CInstHttpPost.h"

#include "components/net/HttpTransfer.h"
#include "components/values/ComponentTexts.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"

#include <algorithm>
#include <cctype>
#include <cstring>

KESTRUNE_COMPONENT_TEXTS(CInstHttpPost, 22484, 22483)

namespace
{
enum EventCode
{
    kFailed = 0,
    kSucceeded = 1,
};
constexpr long kDefaultPhaseMs = 30000;
std::atomic<long> g_phaseMs{kDefaultPhaseMs};

bool IsHostCharacter(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
}

// The body in pieces of 255 bytes, each up to its first zero byte.
CString PiecesUpToNul(const std::string& body)
{
    CString text;
    for (size_t at = 0; at < body.size(); at += 255)
    {
        const size_t n = std::min<size_t>(255, body.size() - at);
        const void* nul = std::memchr(body.data() + at, 0, n);
        text.Str().append(body.data() + at,
                          nul ? static_cast<const char*>(nul) - (body.data() + at) : n);
    }
    return text;
}
} // namespace

std::string BuildPostUrl(const CString& serverText, const CString& pathText)
{
    std::string server = serverText.Str();
    std::string path = pathText.Str();
    if (server.empty() || path.empty())
        return {};
    if (server.compare(0, 7, "http://") == 0)
        server.erase(0, 7);
    if (path[0] != '/')
        path.insert(0, "/");
    if (path.find_first_of("\r\n ") != std::string::npos)
        return {};
    std::string host = server, port = "80";
    if (const size_t colon = server.find(':'); colon != std::string::npos)
    {
        host = server.substr(0, colon);
        port = server.substr(colon + 1);
    }
    if (host.empty() || !std::all_of(host.begin(), host.end(), IsHostCharacter) || port.empty() ||
        port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        std::stoi(port) < 1 || std::stoi(port) > 65535)
        return {};
    return "http://" + host + ":" + port + path;
}

void CInstHttpPost::SetPhaseTimeoutMs(long ms)
{
    g_phaseMs = ms > 0 ? ms : kDefaultPhaseMs;
}

CInstHttpPost::CInstHttpPost(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CSyncInst(typeId, engine, parent, x, y)
{
}

CInstHttpPost::~CInstHttpPost()
{
    m_abort = true;
    JoinWorker();
}

void CInstHttpPost::JoinWorker()
{
    if (m_worker.joinable())
        m_worker.join();
}

bool CInstHttpPost::R2L_GetBoolean(uint32_t, int outIndex)
{
    return outIndex == 0 && m_success;
}

CString CInstHttpPost::R2L_GetString(uint32_t, int outIndex)
{
    return outIndex == 1 ? m_response : CString();
}

void CInstHttpPost::L2R_TriggerId(uint32_t, int inIndex)
{
    if (inIndex == 4 && !m_busy)
        Post();
}

void CInstHttpPost::Finish(bool success, const CString& response)
{
    m_success = success;
    m_response = response;
    const uint32_t stamp = NewStamp();
    for (int out = 0; out < 2; ++out)
        if (CInstOutput* o = GetOutput(out))
            o->L2R_TriggerId(stamp);
}

void CInstHttpPost::Post()
{
    m_success = false;
    m_response.Empty();
    const uint32_t stamp = NewStamp();
    auto pullString = [&](int in)
    {
        CInstInput* i = GetInput(in);
        return i ? i->R2L_GetString(stamp) : CString();
    };
    auto pullArray = [&](int in)
    {
        CInstInput* i = GetInput(in);
        return i ? i->R2L_GetStringArray(stamp) : nullptr;
    };
    const CString server = pullString(0), path = pullString(1);
    const std::vector<CString>* names = pullArray(2);
    const std::vector<CString>* values = pullArray(3);
    const std::string url = BuildPostUrl(server, path);
    if (url.empty())
        return Finish(false, CString());
    std::string body;
    const size_t n = names && values ? std::min(names->size(), values->size()) : 0;
    for (size_t i = 0; i < n; ++i)
        body += (i ? "&" : "") + (*names)[i].Str() + "=" + (*values)[i].Str();

    JoinWorker(); // the last worker has posted its result already
    m_busy = true;
    kestrune::HttpRequest request;
    request.url = url;
    request.userAgent = "Posting";
    request.headers = {"Content-Type: application/x-www-form-urlencoded"};
    request.post = true;
    request.body = std::move(body);
    request.connectTimeoutMs = request.idleTimeoutMs = g_phaseMs.load();
    request.abort = &m_abort;
    SyncInstHandle* handle = m_handle->AddRef(); // the worker posts through it
    m_worker = std::thread(
        [request = std::move(request), handle]
        {
            const kestrune::HttpResult result = kestrune::RunHttpTransfer(request);
            const bool ok = result.completed && result.status >= 200 && result.status < 300;
            PostSyncEventTo(
                handle, new SyncEventString(PiecesUpToNul(result.body), ok ? kSucceeded : kFailed));
            handle->Release();
        });
}

void CInstHttpPost::OnSyncEvent(SyncEvent* event)
{
    const CString* text = event->AsString();
    if (!text)
        return;
    m_busy = false;
    Finish(event->m_code == kSucceeded, *text);
}

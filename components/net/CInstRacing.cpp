// The telemetry component (see CInstRacing.h).
#include "components/net/CInstRacing.h"

#include "components/net/TelemetryReader.h"
#include "components/values/ComponentTexts.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"

#include <vector>

KESTRUNE_COMPONENT_TEXTS(CInstRacing, 36710, 36709)

namespace
{
enum EventCode
{
    kEventText = 2,
    kEventGone = 3,
};
constexpr int kPollMs = 16;

// One poll as the Part has it: new data with a buffer of the header's length formats the
// text; new data without one only sizes the buffer (the old text goes out again).
bool PollTelemetry(kestrune::TelemetryReader& reader, std::vector<uint8_t>& data, bool& sized,
                   CString& text)
{
    if (!reader.WaitForData(kPollMs, sized ? &data : nullptr))
        return false;
    kestrune::TelemetryHeader header;
    if (reader.GetHeader(&header))
    {
        if (sized && header.bufferLength >= 0 && size_t(header.bufferLength) == data.size())
            text = kestrune::FormatTelemetryText(reader, &header, &data);
        else if (header.bufferLength >= 0 && header.bufferLength <= (64 << 20))
        {
            data.assign(size_t(header.bufferLength), 0);
            sized = true;
        }
    }
    return true;
}
} // namespace

CInstRacing::CInstRacing(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CSyncInst(typeId, engine, parent, x, y)
{
    QueueForAfterLoad(); // nothing to do after a load, as the Part has it
}

CInstRacing::~CInstRacing()
{
    Stop();
}

void CInstRacing::UnregisterFromSynth()
{
    CInst::UnregisterFromSynth();
    Stop();
}

bool CInstRacing::R2L_GetBoolean(uint32_t, int outIndex)
{
    return outIndex == 0 && m_connected;
}

CString CInstRacing::R2L_GetString(uint32_t, int outIndex)
{
    return outIndex == 1 ? m_text : CString();
}

void CInstRacing::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (inIndex != 0)
        return;
    CInstInput* in = GetInput(0);
    if (in && in->R2L_GetBoolean(stamp))
        Start();
    else
        Stop();
}

bool CInstRacing::IsWorkerRunning()
{
    return !m_ended;
}

void CInstRacing::Start()
{
    std::lock_guard lock(m_mutex);
    if (!m_ended)
        return; // one worker
    if (m_worker.joinable())
        m_worker.join(); // it ended by itself: joined once, here
    m_stop = false;
    m_ended = false;
    SyncInstHandle* handle = m_handle->AddRef();
    m_worker = std::thread(
        [this, handle]
        {
            kestrune::TelemetryReader reader;
            std::vector<uint8_t> data;
            bool sized = false;
            CString text;
            while (!m_stop)
            {
                if (PollTelemetry(reader, data, sized, text))
                    PostSyncEventTo(handle, new SyncEventString(text, kEventText));
                else if (!reader.IsConnected())
                {
                    PostSyncEventTo(handle, new SyncEventBool(false, kEventGone));
                    break;
                }
            }
            reader.Shutdown();
            handle->Release();
            m_ended = true;
        });
}

void CInstRacing::Stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        if (m_worker.joinable())
            m_worker.join(); // it sees the flag within one poll
        m_ended = true;
    }
    if (m_connected)
    {
        m_connected = false;
        if (CInstOutput* out = GetOutput(0))
            out->L2R_TriggerId(NewStamp());
    }
}

void CInstRacing::OnSyncEvent(SyncEvent* event)
{
    if (event->m_code == kEventText)
    {
        const CString* text = event->AsString();
        if (!text)
            return;
        if (!m_connected)
        {
            m_connected = true;
            if (CInstOutput* out = GetOutput(0))
                out->L2R_TriggerId(NewStamp());
        }
        m_text = *text;
        if (CInstOutput* out = GetOutput(1))
            out->L2R_TriggerId(NewStamp());
    }
    else if (event->m_code == kEventGone)
        Stop();
}

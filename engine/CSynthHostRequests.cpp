// The engine's side of the requests that carry data to its host (engine/HostRequests.h): the
// automated parameters of the preset manager, the parameter edit gestures and the delay the
// plugin reports. The plugin's host callback serves only the VST plugin; the FL Studio
// callback serves run modes 3 and 4. A request goes out only when its callback and that
// callback's user data are both set.
#include "engine/CSynth.h"
#include "engine/HostRequests.h"
#include "platform/app/RunMode.h"

namespace
{
bool SendTo(intptr_t (*callback)(void*, int32_t, void*), void* user, int32_t request, void* data)
{
    if (!callback || !user)
        return false;
    callback(user, request, data);
    return true;
}
} // namespace

bool CSynth::SendPluginHostRequest(int32_t request, void* data)
{
    return GetRunMode() == kRunModePlugin &&
           SendTo(m_runner.m_pHostCallback, m_runner.m_pHostUserData, request, data);
}

bool CSynth::SendFLHostRequest(int32_t request, void* data)
{
    return IsFLStudioMode() &&
           SendTo(m_runner.m_pFLHostCallback, m_runner.m_pFLHostUserData, request, data);
}

void CSynth::AutomateHostParameter(int index, float value)
{
    HostParameterValue pair{&index, &value};
    if (!SendPluginHostRequest(host_request::kAutomateParameter, &pair))
        SendFLHostRequest(host_request::kFLAutomateParameter, &pair);
}

void CSynth::HostBeginEndEdit(int index, bool begin)
{
    HostParameterEdit pair{&index, &begin};
    SendPluginHostRequest(host_request::kBeginEndEdit, &pair);
}

void CSynth::SetHostInitialDelay(int samples)
{
    SendPluginHostRequest(host_request::kSetInitialDelay, &samples);
}

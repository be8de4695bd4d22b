// The settings the component model reads, answered by the process-wide settings object.
#include "engine/EngineSettings.h"

#include "platform/app/CAppSettings.h"

namespace engine_settings
{
int32_t GetTriggerLimit()
{
    return GetAppSettings()->m_triggerLimit;
}
void SetTriggerLimit(int32_t value)
{
    GetAppSettings()->m_triggerLimit = value;
}
bool GetDisplayExactFloats()
{
    return GetAppSettings()->m_displayExactFloats;
}
void SetDisplayExactFloats(bool on)
{
    GetAppSettings()->m_displayExactFloats = on;
}
bool GetSavePositionsAsBytes()
{
    return GetAppSettings()->m_savePositionsAsBytes;
}
void SetSavePositionsAsBytes(bool on)
{
    GetAppSettings()->m_savePositionsAsBytes = on;
}
} // namespace engine_settings

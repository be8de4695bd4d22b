// The device components' shared parts (see CInstDeviceSelector.h).
#include "components/stream/devices/CInstDeviceSelector.h"

#include "code/asm/CodeCache.h"
#include "code/asm/CompiledCode.h"
#include "code/asm/StreamCodeBuffer.h"
#include "components/stream/devices/DeviceParts.h"
#include "engine/CMouseEventInfo.h"
#include "engine/CSoundProcess.h"
#include "engine/CSynth.h"
#include "platform/app/CAppSettings.h"
#include "platform/app/RunMode.h"

CInstDeviceSelector::CInstDeviceSelector(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                         int y, bool roundRight)
    : CInstOptionSelector(typeId, engine, parent, x, y)
{
    m_roundRight = roundRight;
    m_showLink = false;
    m_outlineColour = 0xFF8080FF;
    m_selectedColour = 0xFF000080;
}

// Calls CInst::Detach directly, not the option selector's version, and then leaves the engine
// before the parent module. Reattach joins in the same order, again after the CInst part.
void CInstDeviceSelector::Detach()
{
    CInst::Detach();
    UnregisterFromSynth();
    UnregisterFromParentModule();
}

void CInstDeviceSelector::Reattach()
{
    CInst::Reattach();
    RegisterWithSynth();
    RegisterWithParentModule();
}

// Starts no driver and rebuilds no streams, so it suits a device that is already open. The
// channels follow after the selection is stored, and the list is redrawn only while its module is
// on view.
void CInstDeviceSelector::SelectDeviceAndUpdate(int index)
{
    StoreSelection(index);
    UpdateChannels();
    CSynth* engine = GetSynth();
    if (engine && engine->GetViewedModule() == m_pParent)
        RedrawOptionList();
}

// Takes coordinates relative to the component. Without a selection the button is still drawn, but
// it cannot be hit.
bool CInstDeviceSelector::InPanelButton(float x, float y)
{
    return m_showsPanelButton && GetSelectedIndex() >= 0 &&
           devices::InButton(devices::ButtonCorner(m_roundRight, m_width, GetListHeight()), x, y);
}

void CInstDeviceSelector::DrawAt(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom)
{
    CInstOptionSelector::DrawAt(g, pos, zoom);
    if (m_showsPanelButton)
        devices::DrawButton(g, pos, devices::ButtonCorner(m_roundRight, m_width, GetListHeight()),
                            zoom, GetSelectedIndex() >= 0);
}

HitRecord* CInstDeviceSelector::HitTest(Gdiplus::PointF point)
{
    if (InPanelButton(point.X, point.Y))
    {
        // The returned record is this component's own field: it must not be freed and is valid
        // only while the component lives.
        m_hitCode = -1;
        return reinterpret_cast<HitRecord*>(&m_hitCode);
    }
    return CInstOptionSelector::HitTest(point);
}

void CInstDeviceSelector::OnSchematicMouse(CMouseEventInfo& event)
{
    // The event has schematic coordinates, so the component's position is taken off first: with
    // m_x at 100, an event at 110 tests 10.
    if (event.m_kind == 0 &&
        InPanelButton(event.m_x - static_cast<float>(m_x), event.m_y - static_cast<float>(m_y)))
    {
        OnPanelButton(); // no option is toggled by the button
        return;
    }
    CInstOptionSelector::OnSchematicMouse(event);
}

// ---- the inputs' stream source ----

CInstDeviceInput::~CInstDeviceInput() = default;

// True means that this call made the clone, so the caller should now bind its names. A second call
// returns false and leaves the existing bindings alone.
bool CInstDeviceInput::TakeTemplate(const char* key, const char* text)
{
    if (m_pCode || !GetSynth())
        return false;
    EngineLock lock;
    const CompiledCode* cached = FindCachedCode(key);
    if (!cached)
        cached = CompileAndCacheCode(key, text);
    // The cached code stays with the cache. Each component needs its own clone because it resolves
    // the names to its own addresses.
    if (cached && !cached->HasError())
        m_pCode = cached->Clone();
    return m_pCode != nullptr;
}

// Each stage has its own stamp, so when several outputs are asked for stage 2 under one stamp, the
// code is appended once. The range test comes first because section indexes m_stageStamps.
void CInstDeviceInput::R2L_Compile(uint32_t stamp, StreamCodeBuffer* code, int section, uint8_t*,
                                   int* pos, int)
{
    if (section < 0 || section > 3 ||
        !SetIntIfChanged(static_cast<int32_t>(stamp), &m_stageStamps[section]))
        return;
    if (section != 0 && m_pCode && code)
        code->AppendSection(m_pCode.get(), section, pos);
}

// Once per stamp: only the first lane a compile binds (the source writes all four lanes).
void CInstDeviceInput::R2L_InitDataForProcess(uint32_t stamp, CSoundProcess* process, int channel,
                                              int)
{
    if (!SetIntIfChanged(static_cast<int32_t>(stamp), &m_initStamp))
        return;
    uint8_t* data = process ? process->GetDataMemory() : nullptr;
    if (data && m_pCode)
        for (const std::unique_ptr<CVar>& var : m_pCode->Variables())
            var->Bind(this, data, channel, process->GetDataSize());
}

// The run mode alone can refuse. Otherwise a choice is refused only while contents load with audio
// start disallowed; a null engine does not refuse.
bool devices::OutputSelectionRefused(CSynth* engine)
{
    const int mode = GetRunMode();
    if (mode == kRunModeFLStudio || mode == kRunModeFLStudioAlt)
        return true;
    return engine && engine->IsLoadingContents() && !GetAppSettings()->m_allowStartAudio;
}

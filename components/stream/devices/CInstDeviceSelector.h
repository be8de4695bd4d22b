// CInstDeviceSelector: what the four audio device components share over the option selector:
// their presentation (blue rows, "<no devices>"), their part of detaching and reattaching
// (they leave and rejoin the engine's device slots), the choice of a device without the
// component's reaction (SelectDeviceAndUpdate), and, for the driver's components, the round
// control-panel button in the bottom row.
//
// CInstDeviceInput adds the stream source of the two input components: a template of its own
// class assembled once per process, whose clone each component binds to its own buffers; its
// code is emitted for stages 1 to 3 once per stamp and stage and bound once per stamp.
#pragma once

#include "components/stream/CInstOptionSelector.h"

#include <memory>

class CompiledCode;

class CInstDeviceSelector : public CInstOptionSelector
{
  public:
    CInstDeviceSelector(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y,
                        bool roundRight);
    const char* GetRuntimeClassName() const override { return "CInstDeviceSelector"; }

    CString GetEmptyText() override { return kNoDevicesText; }
    void Detach() override;
    void Reattach() override;
    void DrawAt(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom) override;
    HitRecord* HitTest(Gdiplus::PointF point) override;
    void OnSchematicMouse(CMouseEventInfo& event) override;

    // The channel connectors follow the open device (nothing in the base).
    virtual void UpdateChannels() {}
    // Chooses the option without the component's reaction, then follows the device.
    void SelectDeviceAndUpdate(int index);

  protected:
    // The control-panel button was clicked (only components that show it).
    virtual void OnPanelButton() {}
    bool m_showsPanelButton = false;

  private:
    bool InPanelButton(float x, float y);
};

class CInstDeviceInput : public CInstDeviceSelector
{
  public:
    using CInstDeviceSelector::CInstDeviceSelector;
    ~CInstDeviceInput() override;
    const char* GetRuntimeClassName() const override { return "CInstDeviceInput"; }

    void R2L_Compile(uint32_t stamp, StreamCodeBuffer* code, int section, uint8_t* data, int* pos,
                     int outIndex) override;
    void R2L_InitDataForProcess(uint32_t stamp, CSoundProcess* process, int channel,
                                int outIndex) override;

  protected:
    // With an engine and no code yet: the code becomes a clone of the template cached under
    // `key` (assembled from `text` first); the caller then binds its names.
    bool TakeTemplate(const char* key, const char* text);

    std::unique_ptr<CompiledCode> m_pCode;
    int32_t m_allocationStamp = -1;

  private:
    int32_t m_initStamp = -1;
    int32_t m_stageStamps[4] = {-1, -1, -1, -1};
};

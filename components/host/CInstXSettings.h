// CInstXSettings (167): a list of engine settings; output 0 answers the value of the selected
// one (the default zoom level, the sample rate, the driver's preferred, smallest and largest
// buffer sizes and its size step; 0 with nothing selected) and fires when the user selects an
// option. Its record is the option selector's.
#pragma once

#include "components/stream/CInstOptionSelector.h"

class CInstXSettings : public CInstOptionSelector
{
  public:
    static constexpr int kTypeId = 167;
    CInstXSettings(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstXSettings"; }
    CString GetName() override;
    CString GetHelp() override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    void SetSelection(int pos, bool notify) override;
    CString GetEmptyText() override { return kNoDevicesText; }
    int GetListHeight() override { return ListHeightFor(GetOutputCount()); }

    // Clears the options and lists the settings.
    virtual void FillOptions();

  private:
    float SelectedValue();
};

// The settings selector (see CInstXSettings.h).
#include "components/host/CInstXSettings.h"

#include "engine/CInstOutput.h"
#include "engine/CSynth.h"
#include "platform/audio/AudioDevices.h"
#include "platform/text/IntegerConversion.h"
#include "resources/StringResources.h"

namespace
{
constexpr unsigned kNameId = 26233;
constexpr unsigned kHelpId = 26232;

constexpr const char* kOptionTexts[] = {
#define XSETTING(text, value) text,
#include "components/host/XSettingsOptions.def"
#undef XSETTING
};

float SettingValue(int index, CSynth* engine)
{
    int i = 0;
#define XSETTING(text, value)                                                                      \
    if (index == i++)                                                                              \
        return (value);
#include "components/host/XSettingsOptions.def"
#undef XSETTING
    (void)engine;
    return 0.0f;
}
} // namespace

CInstXSettings::CInstXSettings(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInstOptionSelector(typeId, engine, parent, x, y)
{
    m_singleSelection = true;
    m_showLink = false;
    m_outlineColour = 0xFF80C080;
    m_selectedColour = 0xFF004000;
    FillOptions();
}

CString CInstXSettings::GetName()
{
    return LoadResourceString(kNameId);
}

CString CInstXSettings::GetHelp()
{
    return LoadResourceString(kHelpId);
}

void CInstXSettings::FillOptions()
{
    m_options.clear();
    for (const char* text : kOptionTexts)
        m_options.emplace_back(text);
}

void CInstXSettings::SetSelection(int pos, bool notify)
{
    CInstOptionSelector::SetSelection(pos, notify);
    if (CInstOutput* out = GetOutput(0))
        out->L2R_TriggerId(NewStamp());
}

float CInstXSettings::SelectedValue()
{
    return SettingValue(GetSelectedIndex(), GetSynth());
}

float CInstXSettings::R2L_GetFloat(uint32_t, int outIndex)
{
    return outIndex == 0 ? SelectedValue() : 0.0f;
}

int CInstXSettings::R2L_GetInt(uint32_t, int outIndex)
{
    return outIndex == 0 ? TruncateToInt32(SelectedValue()) : 0;
}

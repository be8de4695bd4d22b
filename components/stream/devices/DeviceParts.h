// What the audio device components share: the options from the driver layer, the channel
// connectors that follow a driver's channel count, and the control-panel button.
#pragma once

#include "engine/CInOutSymbol.h"
#include "engine/CInst.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "platform/audio/AudioDevices.h"
#include "platform/gdiplus/Gdiplus.h"

#include <algorithm>
#include <string>
#include <vector>

namespace devices
{
inline constexpr const char kNotApplicable[] = "*not applicable";

// Selecting on an output component: refused in the hosted run modes, and while a schematic
// loads unless "ADV Allow Start Audio" is on.
bool OutputSelectionRefused(CSynth* engine);

inline std::vector<CString> ToOptions(const std::vector<std::string>& names)
{
    std::vector<CString> options;
    options.reserve(names.size());
    for (const std::string& name : names)
        options.emplace_back(name.c_str());
    return options;
}

inline std::vector<CString> DriverOptions()
{
    std::vector<std::string> names;
    if (IAudioDriverLayer* layer = GetAudioDriverLayer())
        layer->AppendAsioDriverNames(&names);
    return ToOptions(names);
}

// Makes `list` (the component's outputs or inputs) follow n channels: kept-aside connectors
// come back first (the last kept first), new ones are made while there are fewer than n,
// unlinked surplus ones at the end go aside; connectors below n are Mono and carry the
// channel's name, the others are Template and "*not applicable". `make` appends a new
// connector for position i to the list.
template <class Connector, class Make, class Name>
void FitChannels(std::vector<Connector*>& list, std::vector<Connector*>& spares, int n, Make make,
                 Name name)
{
    while (!spares.empty())
    {
        Connector* back = spares.back();
        spares.pop_back();
        back->SetType(kConnectorTypeMono);
        back->m_index = static_cast<uint8_t>(list.size());
        list.push_back(back);
    }
    while (static_cast<int>(list.size()) < n)
        make(static_cast<int>(list.size()));
    while (static_cast<int>(list.size()) > n && list.back()->GetLinkCount() == 0)
    {
        spares.push_back(list.back());
        list.pop_back();
    }
    for (size_t i = 0; i < list.size(); ++i)
    {
        const bool used = static_cast<int>(i) < n;
        list[i]->SetType(used ? kConnectorTypeMono : kConnectorTypeTemplate);
        list[i]->m_label = used ? CString(name(static_cast<int>(i)).c_str()) : kNotApplicable;
    }
}

template <class Connector> void DeleteSpares(std::vector<Connector*>& spares)
{
    for (Connector* c : spares)
        delete c;
    spares.clear();
}

// The round control-panel button: its box's left top corner relative to the component.
inline Gdiplus::PointF ButtonCorner(bool roundRight, float width, int listHeight)
{
    return {roundRight ? 0.5f : width - 2.1f, static_cast<float>(listHeight) - 2.0f};
}
inline constexpr float kButtonSize = 1.6f;

inline bool InButton(Gdiplus::PointF corner, float x, float y)
{
    return x >= corner.X && x < corner.X + kButtonSize && y >= corner.Y &&
           y < corner.Y + kButtonSize;
}

// A filled circle with a spanner.
inline void DrawButton(Gdiplus::Graphics* g, Gdiplus::PointF pos, Gdiplus::PointF corner,
                       float zoom, bool selected)
{
    if (!g)
        return;
    const float x = (pos.X + corner.X) * zoom;
    const float y = (pos.Y + corner.Y) * zoom;
    const float d = kButtonSize * zoom;
    Gdiplus::SolidBrush fill{Gdiplus::Color(selected ? 0xFF808080 : 0xFF737373)};
    g->FillEllipse(&fill, x, y, d, d);
    Gdiplus::Pen pen(Gdiplus::Color(selected ? 0xFFFFFFFF : 0xFFC0C0C0), 0.1f * zoom);
    const float u = 0.2f * zoom;
    g->DrawArc(&pen, x + 1.4f * u, y + 4.6f * u, 2 * u, 2 * u, 185, 240);
    g->DrawArc(&pen, x + 4.6f * u, y + 1.4f * u, 2 * u, 2 * u, 15, 240);
    g->DrawLine(&pen, x + 3 * u, y + 5 * u, x + 5 * u, y + 3 * u);
}
} // namespace devices

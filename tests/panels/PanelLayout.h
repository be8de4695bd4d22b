// The layout of a front panel as a musician builds one (tests/panels/export writes it as a
// plugin and an application; the tests show them under an X server of their own). The module is the
// parameter-gain example (its host parameter "Gain" sets the gain of both sides; its own panel,
// knob and audio devices taken out) with a front panel
// of 40 x 24 units at zoom 2, so window pixel p shows panel point p / 2:
//   knob   a filled ellipse in (2, 2, 8, 8), 0xC82828
//   meter  a filled rectangle (12, 2, 3, 10), 0x28B428
//   button a filled rectangle (18, 2, 8, 4), 0xA0A0A0, under a mouse area with the tip "Gain"
//   LED    a filled ellipse in (30, 2, 4, 4), 0xF0DC00
//   edit   a white field (2, 14, 16, 4) whose text sets the "Gain" parameter when it ends
//   mute   a mouse area (22, 14, 8, 6) with the tip "Mute" (it draws nothing)
//   and over the knob a Ruby component that answers the cross-hair cursor and the tip "Cutoff"
// and an application background colour of 0x2040A0. Everywhere else the panel draws nothing.
#pragma once

#include <cstdint>

namespace panels
{
constexpr float kZoom = 2.0f;
constexpr int kPanelWidth = 40, kPanelHeight = 24;
constexpr uint32_t kBackground = 0xFF2040A0u;
constexpr uint32_t kKnob = 0xFFC82828u, kMeter = 0xFF28B428u, kButton = 0xFFA0A0A0u,
                   kLed = 0xFFF0DC00u, kWhite = 0xFFFFFFFFu;
// Panel points (grid units) inside each control, away from its edges.
struct PanelPoint
{
    float x, y;
    uint32_t colour;
    const char* what;
};
constexpr PanelPoint kControls[] = {
    {6, 6, kKnob, "knob"}, {13.5f, 7, kMeter, "meter"}, {22, 4, kButton, "button"},
    {32, 4, kLed, "LED"},  {3, 17, kWhite, "edit box"},
};
// A point of the edit field and one of each tip's area.
constexpr PanelPoint kEditPoint = {10, 16, kWhite, "edit box"};
constexpr PanelPoint kGainTip = {22, 4, kButton, "Gain"};
constexpr PanelPoint kMuteTip = {26, 17, 0, "Mute"};
constexpr PanelPoint kRubyTip = {5, 5, kKnob, "Cutoff"};
constexpr PanelPoint kNothing = {37, 22, 0, ""};

constexpr int kStringEdit = 88, kModuleGui = 1191, kFillRect = 218, kFillEllipse = 220,
              kGuiEdit = 193, kMouseArea = 65, kAppBackground = 1055, kPresetFloat = 189,
              kRuby = 1110;

} // namespace panels

// What the in-place edit tests share: a host's top-level window at the screen's origin (from
// the schematic window rig), and a child window's rectangle as xwininfo -tree lists it under
// its parent.
#pragma once

#include "tests/editor_host/XInputSupport.h"
#include "tests/support/SchematicWindowRig.h"

// GoogleTest first: Xlib's macros (None, Bool, Status) would break its templates.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdio>
#include <regex>
#include <string>

namespace edittest
{
using xwindow::HostWindow;

// "WxH+X+Y" of the child, or empty when the parent has no such child.
inline std::string TreeGeometry(unsigned long parent, unsigned long child)
{
    const auto r = xinput::Run("xwininfo", {"-tree", "-id", std::to_string(parent)});
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", child);
    const std::regex line(std::string(id) + R"([^\n]*?(\d+x\d+\+-?\d+\+-?\d+))");
    std::smatch m;
    return std::regex_search(r.output, m, line) ? m[1].str() : "";
}
} // namespace edittest

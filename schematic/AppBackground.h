// The background colour of a schematic run as a standalone application: the colour of the
// first application-background component (type 1055) of the module, searched in list order
// with inner modules searched depth first when reached. The exported application's header
// ends with it, and the schematic view fills its background with it while it shows a running
// application. The component's class (a front-panel component) answers through this
// interface, so the model reads it without knowing the class.
#pragma once

#include <cstdint>

class CInstCustom;

class IAppBackground
{
  public:
    virtual ~IAppBackground() = default;
    // The colour as ARGB (always opaque once loaded).
    virtual uint32_t GetAppBackgroundColour() const = 0;
};

constexpr int kAppBackgroundTypeId = 1055;
constexpr uint32_t kDefaultAppBackground = 0xFFFFFFFFu;

// The colour of the first background component below `module`; opaque white without one.
uint32_t FindAppBackgroundColour(CInstCustom* module);

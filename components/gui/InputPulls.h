// Pulls of one input of a component by index, with the empty answer when the component has no
// such input: what the drawing elements read their settings with.
#pragma once

#include "engine/CInst.h"
#include "engine/CInstInput.h"

namespace inputpulls
{
inline bool Linked(CInst& c, int input)
{
    CInstInput* in = c.GetInput(input);
    return in && in->GetLinkCount() > 0;
}
inline bool Boolean(CInst& c, int input, uint32_t stamp)
{
    CInstInput* in = c.GetInput(input);
    return in && in->R2L_GetBoolean(stamp);
}
inline int Int(CInst& c, int input, uint32_t stamp)
{
    CInstInput* in = c.GetInput(input);
    return in ? in->R2L_GetInt(stamp) : 0;
}
inline float Float(CInst& c, int input, uint32_t stamp)
{
    CInstInput* in = c.GetInput(input);
    return in ? in->R2L_GetFloat(stamp) : 0.0f;
}
} // namespace inputpulls

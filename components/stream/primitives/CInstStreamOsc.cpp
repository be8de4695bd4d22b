// The oscillator and trigonometry classes (see CInstStreamOsc.h); their texts are in
// OscillatorTemplates.cpp.
#include "components/stream/primitives/CInstStreamOsc.h"

namespace
{
template <OscShape shape, bool isDouble> CString Osc()
{
    return OscillatorTemplateText(shape, isDouble);
}
template <TrigFunction function, bool isDouble> CString Trig()
{
    return TrigTemplateText(function, isDouble);
}
} // namespace

KESTRUNE_STREAM_FIXED_CONSTRUCTOR(CInstStreamOscSaw, 25178, 25177, (Osc<OscShape::Saw, false>))
KESTRUNE_STREAM_FIXED_CONSTRUCTOR(CInstStreamOscSawDouble, 25188, 25187, (Osc<OscShape::Saw, true>))
KESTRUNE_STREAM_FIXED_CONSTRUCTOR(CInstStreamOscTriangle, 24710, 24709,
                                  (Osc<OscShape::Triangle, false>))
KESTRUNE_STREAM_FIXED_CONSTRUCTOR(CInstStreamOscTriangleDouble, 24720, 24719,
                                  (Osc<OscShape::Triangle, true>))
KESTRUNE_STREAM_FIXED_CONSTRUCTOR(CInstStreamOscSine, 25308, 25307, (Osc<OscShape::Sine, false>))
KESTRUNE_STREAM_FIXED_CONSTRUCTOR(CInstStreamOscSineDouble, 25318, 25317,
                                  (Osc<OscShape::Sine, true>))
KESTRUNE_STREAM_FIXED_CONSTRUCTOR(CInstStreamSin1, 21538, 21537, (Trig<TrigFunction::Sin, false>))
KESTRUNE_STREAM_FIXED_CONSTRUCTOR(CInstStreamSin1Double, 21540, 21539,
                                  (Trig<TrigFunction::Sin, true>))
KESTRUNE_STREAM_FIXED_CONSTRUCTOR(CInstStreamCos1, 21542, 21541, (Trig<TrigFunction::Cos, false>))
KESTRUNE_STREAM_FIXED_CONSTRUCTOR(CInstStreamCos1Double, 21544, 21543,
                                  (Trig<TrigFunction::Cos, true>))
KESTRUNE_STREAM_FIXED_CONSTRUCTOR(CInstStreamTan1, 21546, 21545, (Trig<TrigFunction::Tan, false>))
KESTRUNE_STREAM_FIXED_CONSTRUCTOR(CInstStreamTan1Double, 21548, 21547,
                                  (Trig<TrigFunction::Tan, true>))

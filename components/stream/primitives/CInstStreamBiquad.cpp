// The biquad classes (see CInstStreamBiquad.h); their texts are in BiquadTemplates.cpp.
#include "components/stream/primitives/CInstStreamBiquad.h"

namespace
{
CString BiquadFloat()
{
    return BiquadTemplateText(false);
}
CString BiquadDouble()
{
    return BiquadTemplateText(true);
}
CString CoefsFloat()
{
    return BiquadCoefsTemplateText(false);
}
CString CoefsDouble()
{
    return BiquadCoefsTemplateText(true);
}
} // namespace

KESTRUNE_STREAM_FIXED_CONSTRUCTOR(CInstStreamBiquad, 20001, 20000, BiquadFloat)
KESTRUNE_STREAM_FIXED_CONSTRUCTOR(CInstStreamBiquadDouble, 20010, 20009, BiquadDouble)
KESTRUNE_STREAM_FIXED_CONSTRUCTOR(CInstStreamBiquadCoefs, 20886, 20885, CoefsFloat)
KESTRUNE_STREAM_FIXED_CONSTRUCTOR(CInstStreamBiquadCoefsDouble, 20898, 20897, CoefsDouble)

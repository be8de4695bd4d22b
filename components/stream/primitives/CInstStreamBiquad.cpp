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

KESTRUNE_SINGLE_KEY_PRIMITIVE_CONSTRUCTOR(CInstStreamBiquad, 20001, 20000, BiquadFloat)
KESTRUNE_SINGLE_KEY_PRIMITIVE_CONSTRUCTOR(CInstStreamBiquadDouble, 20010, 20009, BiquadDouble)
KESTRUNE_SINGLE_KEY_PRIMITIVE_CONSTRUCTOR(CInstStreamBiquadCoefs, 20886, 20885, CoefsFloat)
KESTRUNE_SINGLE_KEY_PRIMITIVE_CONSTRUCTOR(CInstStreamBiquadCoefsDouble, 20898, 20897, CoefsDouble)

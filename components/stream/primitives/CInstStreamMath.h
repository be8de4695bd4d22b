// The smallest stream primitives, one packed instruction or a few per sample, in a float form
// on Stream connectors and a double form on StreamDouble connectors (the double form works on
// lanes 0 and 1, then on lanes 2 and 3):
//   - CInstStreamMath(+Double): add, sub, mul, div, min, max, reciprocal, abs, negation and
//     square root, the operation chosen by type id (StreamOperations.def);
//   - CInstStreamCompare(+Double): the five comparisons, to StreamBoolean lane masks;
//   - CInstStreamRound(+Double): to a 32-bit integer and back, to nearest (ties to even) or
//     toward zero;
//   - CInstStreamSelect(+Double): in1 where the boolean input 2 is true (any pattern but 0
//     and the sign bit alone), else in0;
//   - CInstStreamPack / Unpack (+Double): four Mono streams into the lanes of one Mono4 and
//     back (lane 0 of each mono stream);
//   - CInstStreamToDouble, CInstStreamDoubleToStream: the precision conversions.
// No state beyond the declared constants: each output depends on the inputs of the same sample.
#pragma once

#include "components/stream/primitives/CInstStreamPrimitive.h"

// One row of the operations table: the operation's word and, per precision, its type id, its
// texts and its template text.
struct StreamOperation
{
    const char* word;
    int floatId;
    int doubleId;
    PrimitiveTexts floatTexts;
    PrimitiveTexts doubleTexts;
    CString (*floatText)(const StreamOperation&);
    CString (*doubleText)(const StreamOperation&);
    const char* floatInstruction;
    const char* doubleInstruction;
    int predicate;
};

// A primitive serving one row of an operations table; the key is "ClassName:word".
class CInstStreamOperation : public CInstStreamPrimitive
{
  public:
    CString TemplateKey() const override;
    const StreamOperation& GetOperation() const { return m_operation; }

  protected:
    CInstStreamOperation(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y,
                         const StreamOperation& operation, bool isDouble);
    CString TemplateText() const override;

  private:
    const StreamOperation& m_operation;
    bool m_double;
};

KESTRUNE_STREAM_FINAL_CLASS(CInstStreamMath, CInstStreamOperation)
KESTRUNE_STREAM_FINAL_CLASS(CInstStreamMathDouble, CInstStreamOperation)
KESTRUNE_STREAM_FINAL_CLASS(CInstStreamCompare, CInstStreamOperation)
KESTRUNE_STREAM_FINAL_CLASS(CInstStreamCompareDouble, CInstStreamOperation)
KESTRUNE_STREAM_FINAL_CLASS(CInstStreamRound, CInstStreamOperation)
KESTRUNE_STREAM_FINAL_CLASS(CInstStreamRoundDouble, CInstStreamOperation)
KESTRUNE_STREAM_FINAL_CLASS(CInstStreamSelect, CInstStreamFixed)
KESTRUNE_STREAM_FINAL_CLASS(CInstStreamSelectDouble, CInstStreamFixed)
KESTRUNE_STREAM_FINAL_CLASS(CInstStreamPack, CInstStreamFixed)
KESTRUNE_STREAM_FINAL_CLASS(CInstStreamPackDouble, CInstStreamFixed)
KESTRUNE_STREAM_FINAL_CLASS(CInstStreamUnpack, CInstStreamFixed)
KESTRUNE_STREAM_FINAL_CLASS(CInstStreamUnpackDouble, CInstStreamFixed)
KESTRUNE_STREAM_FINAL_CLASS(CInstStreamToDouble, CInstStreamFixed)
KESTRUNE_STREAM_FINAL_CLASS(CInstStreamDoubleToStream, CInstStreamFixed)

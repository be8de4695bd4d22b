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

// A primitive with one fixed template whose key is its class name.
class CInstStreamFixed : public CInstStreamPrimitive
{
  public:
    CString TemplateKey() const override { return GetRuntimeClassName(); }

  protected:
    CInstStreamFixed(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y,
                     PrimitiveTexts texts, const char* text);
    CString TemplateText() const override { return m_text; }

  private:
    const char* m_text;
};

#define KESTRUNE_STREAM_OPERATION_CLASS(Class)                                                     \
    class Class final : public CInstStreamOperation                                                \
    {                                                                                              \
      public:                                                                                      \
        Class(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);                  \
        const char* GetRuntimeClassName() const override { return #Class; }                        \
    };
KESTRUNE_STREAM_OPERATION_CLASS(CInstStreamMath)
KESTRUNE_STREAM_OPERATION_CLASS(CInstStreamMathDouble)
KESTRUNE_STREAM_OPERATION_CLASS(CInstStreamCompare)
KESTRUNE_STREAM_OPERATION_CLASS(CInstStreamCompareDouble)
KESTRUNE_STREAM_OPERATION_CLASS(CInstStreamRound)
KESTRUNE_STREAM_OPERATION_CLASS(CInstStreamRoundDouble)
#undef KESTRUNE_STREAM_OPERATION_CLASS

#define KESTRUNE_STREAM_FIXED_CLASS(Class)                                                         \
    class Class final : public CInstStreamFixed                                                    \
    {                                                                                              \
      public:                                                                                      \
        Class(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);                  \
        const char* GetRuntimeClassName() const override { return #Class; }                        \
    };
KESTRUNE_STREAM_FIXED_CLASS(CInstStreamSelect)
KESTRUNE_STREAM_FIXED_CLASS(CInstStreamSelectDouble)
KESTRUNE_STREAM_FIXED_CLASS(CInstStreamPack)
KESTRUNE_STREAM_FIXED_CLASS(CInstStreamPackDouble)
KESTRUNE_STREAM_FIXED_CLASS(CInstStreamUnpack)
KESTRUNE_STREAM_FIXED_CLASS(CInstStreamUnpackDouble)
KESTRUNE_STREAM_FIXED_CLASS(CInstStreamToDouble)
KESTRUNE_STREAM_FIXED_CLASS(CInstStreamDoubleToStream)
#undef KESTRUNE_STREAM_FIXED_CLASS

// The arithmetic, comparison, rounding, selection, packing and conversion primitives (see
// CInstStreamMath.h). Each template is a fixed literal per operation; the double forms repeat
// the float form's work on the slot's two 16-byte halves, at element 0 and 4 of a connector
// slot (4-byte units) and at element 0 and 2 of a declared double (8-byte units).
#include "components/stream/primitives/CInstStreamMath.h"

#include <string>

namespace
{
enum class Form
{
    Binary,
    Unary,
    Mask,
    Negate,
    FromOne,
};

// The text of one half of a double slot, or of a whole float slot: `$` is replaced by the
// connector element and `#` by the declared variable's element of the half.
std::string Half(const char* pattern, const char* slot, const char* variable)
{
    std::string text;
    for (const char* p = pattern; *p; ++p)
        text += *p == '$' ? slot : *p == '#' ? variable : std::string(1, *p);
    return text;
}

std::string Replace(std::string text, const char* op)
{
    for (size_t at; (at = text.find('@')) != std::string::npos;)
        text.replace(at, 1, op);
    return text;
}

template <Form form> CString MathFloat(const StreamOperation& op)
{
    const char* pattern = "";
    switch (form)
    {
    case Form::Binary:
        pattern = "movaps xmm0,in0;@ xmm0,in1;movaps out0,xmm0;";
        break;
    case Form::Unary:
        pattern = "@ xmm0,in0;movaps out0,xmm0;";
        break;
    case Form::Mask:
        pattern = "float mask=0x7fffffff;movaps xmm0,in0;@ xmm0,mask;movaps out0,xmm0;";
        break;
    case Form::Negate:
        pattern = "xorps xmm0,xmm0;@ xmm0,in0;movaps out0,xmm0;";
        break;
    case Form::FromOne:
        pattern = "float f1=1;movaps xmm0,f1;@ xmm0,in0;movaps out0,xmm0;";
        break;
    }
    return Replace(pattern, op.floatInstruction).c_str();
}

// Both halves of a double slot.
std::string BothHalves(const char* pattern)
{
    return Half(pattern, "0", "0") + Half(pattern, "4", "2");
}

template <Form form> CString MathDouble(const StreamOperation& op)
{
    std::string text;
    switch (form)
    {
    case Form::Binary:
        text = BothHalves("movapd xmm0,in0[$];@ xmm0,in1[$];movapd out0[$],xmm0;");
        break;
    case Form::Unary:
        text = BothHalves("@ xmm0,in0[$];movapd out0[$],xmm0;");
        break;
    case Form::Mask:
        text = "double mask=0x7fffffffffffffff;" +
               BothHalves("movapd xmm0,in0[$];@ xmm0,mask[#];movapd out0[$],xmm0;");
        break;
    case Form::Negate:
        text = BothHalves("xorpd xmm0,xmm0;@ xmm0,in0[$];movapd out0[$],xmm0;");
        break;
    case Form::FromOne:
        text = "double f1=1;" + BothHalves("movapd xmm0,f1[#];@ xmm0,in0[$];movapd out0[$],xmm0;");
        break;
    }
    return Replace(text, op.doubleInstruction).c_str();
}

CString CompareFloat(const StreamOperation& op)
{
    const std::string p = std::to_string(op.predicate);
    return ("movaps xmm0,in0;cmpps xmm0,in1," + p + ";movaps out0,xmm0;").c_str();
}

// The two halves compare as 64-bit masks; the low 32 bits of the four masks (dwords 0 and 2
// of each register) become the four boolean lanes.
CString CompareDouble(const StreamOperation& op)
{
    const std::string p = std::to_string(op.predicate);
    return ("movapd xmm0,in0[0];cmppd xmm0,in1[0]," + p + ";movapd xmm1,in0[4];cmppd xmm1,in1[4]," +
            p + ";shufps xmm0,xmm1,136;movaps out0,xmm0;")
        .c_str();
}

CString RoundFloat(const StreamOperation& op)
{
    return Replace("@ xmm0,in0;cvtdq2ps xmm0,xmm0;movaps out0,xmm0;", op.floatInstruction).c_str();
}

CString RoundDouble(const StreamOperation& op)
{
    return Replace(BothHalves("@ xmm0,in0[$];cvtdq2pd xmm0,xmm0;movapd out0[$],xmm0;"),
                   op.doubleInstruction)
        .c_str();
}

constexpr StreamOperation kMath[] = {
#define STREAM_MATH(word, fid, did, fform, fop, dform, dop, fname, fhelp, dname, dhelp)            \
    {#word,                                                                                        \
     fid,                                                                                          \
     did,                                                                                          \
     {fname, fhelp},                                                                               \
     {dname, dhelp},                                                                               \
     &MathFloat<Form::fform>,                                                                      \
     &MathDouble<Form::dform>,                                                                     \
     #fop,                                                                                         \
     #dop,                                                                                         \
     0},
#define STREAM_COMPARE(word, fid, did, predicate, fname, fhelp, dname, dhelp)
#define STREAM_ROUND(word, fid, did, fop, dop, fname, fhelp, dname, dhelp)
#include "components/stream/primitives/StreamOperations.def"
#undef STREAM_MATH
#undef STREAM_COMPARE
#undef STREAM_ROUND
};

constexpr StreamOperation kCompare[] = {
#define STREAM_MATH(word, fid, did, fform, fop, dform, dop, fname, fhelp, dname, dhelp)
#define STREAM_COMPARE(word, fid, did, predicate, fname, fhelp, dname, dhelp)                      \
    {#word,          fid, did, {fname, fhelp}, {dname, dhelp}, &CompareFloat,                      \
     &CompareDouble, "",  "",  predicate},
#define STREAM_ROUND(word, fid, did, fop, dop, fname, fhelp, dname, dhelp)
#include "components/stream/primitives/StreamOperations.def"
#undef STREAM_MATH
#undef STREAM_COMPARE
#undef STREAM_ROUND
};

constexpr StreamOperation kRound[] = {
#define STREAM_MATH(word, fid, did, fform, fop, dform, dop, fname, fhelp, dname, dhelp)
#define STREAM_COMPARE(word, fid, did, predicate, fname, fhelp, dname, dhelp)
#define STREAM_ROUND(word, fid, did, fop, dop, fname, fhelp, dname, dhelp)                         \
    {#word, fid, did, {fname, fhelp}, {dname, dhelp}, &RoundFloat, &RoundDouble, #fop, #dop, 0},
#include "components/stream/primitives/StreamOperations.def"
#undef STREAM_MATH
#undef STREAM_COMPARE
#undef STREAM_ROUND
};

// The row of a current type id; the first row for an id no row names.
template <size_t N>
const StreamOperation& Find(const StreamOperation (&rows)[N], int typeId, bool isDouble)
{
    const int current = CInstStreamPrimitive::CurrentTypeId(typeId);
    for (const StreamOperation& row : rows)
        if ((isDouble ? row.doubleId : row.floatId) == current)
            return row;
    return rows[0];
}

PrimitiveTexts TextsOf(const StreamOperation& row, bool isDouble)
{
    return isDouble ? row.doubleTexts : row.floatTexts;
}

// ---- the fixed templates ----

// Select: the test is true where lane 2 does not compare equal to 0.0 (so 0 and -0 are false,
// every other pattern, NaN masks included, true); in0 AND NOT test, OR in1 AND test.
constexpr const char kSelectText[] =
    "float mask=0xffffffff;"
    "xorps xmm2,xmm2;cmpeqps xmm2,in2;xorps xmm2,mask;"
    "movaps xmm0,xmm2;andnps xmm0,in0;movaps xmm1,in1;andps xmm1,xmm2;orps xmm0,xmm1;"
    "movaps out0,xmm0;";
// The double select widens two test lanes at a time to doubles and compares them with 0.0.
constexpr const char kSelectDoubleText[] =
    "xorpd xmm3,xmm3;"
    "cvtps2pd xmm2,in2[0];cmpneqpd xmm2,xmm3;"
    "movapd xmm0,xmm2;andnpd xmm0,in0[0];movapd xmm1,in1[0];andpd xmm1,xmm2;orpd xmm0,xmm1;"
    "movapd out0[0],xmm0;"
    "cvtps2pd xmm2,in2[2];cmpneqpd xmm2,xmm3;"
    "movapd xmm0,xmm2;andnpd xmm0,in0[4];movapd xmm1,in1[4];andpd xmm1,xmm2;orpd xmm0,xmm1;"
    "movapd out0[4],xmm0;";
// Lane k of the output is lane 0 of input k.
constexpr const char kPackText[] = "fld in0[0];fstp out0[0];fld in1[0];fstp out0[1];"
                                   "fld in2[0];fstp out0[2];fld in3[0];fstp out0[3];";
constexpr const char kPackDoubleText[] = "dfld in0[0];dfstp out0[0];dfld in1[0];dfstp out0[2];"
                                         "dfld in2[0];dfstp out0[4];dfld in3[0];dfstp out0[6];";
// Lane 0 of output k is input lane k; the outputs' other lanes keep the 0 of their binding.
constexpr const char kUnpackText[] = "fld in0[0];fstp out0[0];fld in0[1];fstp out1[0];"
                                     "fld in0[2];fstp out2[0];fld in0[3];fstp out3[0];";
constexpr const char kUnpackDoubleText[] = "dfld in0[0];dfstp out0[0];dfld in0[2];dfstp out1[0];"
                                           "dfld in0[4];dfstp out2[0];dfld in0[6];dfstp out3[0];";
// Widening is exact; narrowing rounds to the nearest float (the x87 store).
constexpr const char kToDoubleText[] = "fld in0[0];dfstp out0[0];fld in0[1];dfstp out0[2];"
                                       "fld in0[2];dfstp out0[4];fld in0[3];dfstp out0[6];";
constexpr const char kDoubleToStreamText[] = "dfld in0[0];fstp out0[0];dfld in0[2];fstp out0[1];"
                                             "dfld in0[4];fstp out0[2];dfld in0[6];fstp out0[3];";
} // namespace

// ---- the operation classes ----

CInstStreamOperation::CInstStreamOperation(int16_t typeId, CSynth* engine, CInstCustom* parent,
                                           int x, int y, const StreamOperation& operation,
                                           bool isDouble)
    : CInstStreamPrimitive(typeId, engine, parent, x, y, TextsOf(operation, isDouble)),
      m_operation(operation), m_double(isDouble)
{
}

CString CInstStreamOperation::TemplateKey() const
{
    return CString(GetRuntimeClassName()) + ":" + m_operation.word;
}

CString CInstStreamOperation::TemplateText() const
{
    return m_double ? m_operation.doubleText(m_operation) : m_operation.floatText(m_operation);
}

#define KESTRUNE_STREAM_OPERATION_CTOR(Class, rows, isDouble)                                      \
    Class::Class(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)                \
        : CInstStreamOperation(typeId, engine, parent, x, y, Find(rows, typeId, isDouble),         \
                               isDouble)                                                           \
    {                                                                                              \
        TakeCode();                                                                                \
    }
KESTRUNE_STREAM_OPERATION_CTOR(CInstStreamMath, kMath, false)
KESTRUNE_STREAM_OPERATION_CTOR(CInstStreamMathDouble, kMath, true)
KESTRUNE_STREAM_OPERATION_CTOR(CInstStreamCompare, kCompare, false)
KESTRUNE_STREAM_OPERATION_CTOR(CInstStreamCompareDouble, kCompare, true)
KESTRUNE_STREAM_OPERATION_CTOR(CInstStreamRound, kRound, false)
KESTRUNE_STREAM_OPERATION_CTOR(CInstStreamRoundDouble, kRound, true)
#undef KESTRUNE_STREAM_OPERATION_CTOR

// ---- the fixed classes ----

KESTRUNE_STREAM_FIXED_CONSTRUCTOR(CInstStreamSelect, 21196, 21197, kSelectText)
KESTRUNE_STREAM_FIXED_CONSTRUCTOR(CInstStreamSelectDouble, 21201, 21202, kSelectDoubleText)
KESTRUNE_STREAM_FIXED_CONSTRUCTOR(CInstStreamPack, 25821, 25820, kPackText)
KESTRUNE_STREAM_FIXED_CONSTRUCTOR(CInstStreamPackDouble, 25829, 25828, kPackDoubleText)
KESTRUNE_STREAM_FIXED_CONSTRUCTOR(CInstStreamUnpack, 25837, 25836, kUnpackText)
KESTRUNE_STREAM_FIXED_CONSTRUCTOR(CInstStreamUnpackDouble, 25845, 25844, kUnpackDoubleText)
KESTRUNE_STREAM_FIXED_CONSTRUCTOR(CInstStreamToDouble, 25131, 25130, kToDoubleText)
KESTRUNE_STREAM_FIXED_CONSTRUCTOR(CInstStreamDoubleToStream, 21207, 21206, kDoubleToStreamText)

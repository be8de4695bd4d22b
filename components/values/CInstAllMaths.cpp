// The generic maths components (see CInstAllMaths.h).
#include "components/values/CInstAllMaths.h"

#include "components/values/ComponentTexts.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CSynth.h"
#include "engine/ComponentFactory.h"
#include "platform/maths/Int32Math.h"

#include <cmath>
#include <limits>

namespace
{
// Short names so that the rows below read as tables: input 0, input 1, output for two operands,
// and input, output for one.
constexpr int T = kConnectorTypeTemplate;
constexpr int F = kConnectorTypeFloat;
constexpr int I = kConnectorTypeInt;
constexpr int S = kConnectorTypeString;
constexpr int FA = kConnectorTypeFloatArray;
constexpr int IA = kConnectorTypeIntArray;
constexpr int SA = kConnectorTypeStringArray;

// The rows of the two-operand operators; Add alone has the string rows.
AllowedTypesTable TwoOperandRows(bool withStrings)
{
    // The output is an array as soon as one operand is, and a FloatArray as soon as one side is
    // float: Int with FloatArray gives FloatArray. Plain Float with plain Int has no row. Rows are
    // grouped by the type of input 0, plain types before arrays, so the string rows go in at two
    // places.
    AllowedTypesTable rows = {{T, T, T}, {F, F, F},   {F, FA, FA}, {F, IA, FA},
                              {I, I, I}, {I, IA, IA}, {I, FA, FA}};
    if (withStrings)
        rows.insert(rows.end(), {{S, S, S}, {S, SA, SA}});
    rows.insert(rows.end(), {{FA, FA, FA},
                             {FA, F, FA},
                             {FA, IA, FA},
                             {FA, I, FA},
                             {IA, IA, IA},
                             {IA, I, IA},
                             {IA, F, FA},
                             {IA, FA, FA}});
    if (withStrings)
        rows.insert(rows.end(), {{SA, SA, SA}, {SA, S, SA}});
    return rows;
}

const AllowedTypesTable& ArithmeticRows()
{
    // Built on the first call and then shared by the operators that use it, so callers get a
    // reference to one table that lives until the program ends.
    static const AllowedTypesTable rows = TwoOperandRows(false);
    return rows;
}

const AllowedTypesTable& AngleRows()
{
    // No Int or IntArray rows here, which is why the operators using this table are declared with
    // kHasInt false.
    static const AllowedTypesTable rows = {
        {T, T, T}, {F, F, F}, {F, FA, FA}, {FA, FA, FA}, {FA, F, FA}};
    return rows;
}

// Holds the engine lock for a scope when the component has an engine.
class ArrayLock
{
  public:
    // The decision is taken once and kept, so the destructor unlocks exactly when the constructor
    // locked. The lock is held while inputs are pulled, and an upstream component of this kind
    // takes it again within that pull, so LockEngine must be able to nest on one thread.
    explicit ArrayLock(CInst* component) : m_locked(component->GetSynth() != nullptr)
    {
        if (m_locked)
            LockEngine();
    }
    ~ArrayLock()
    {
        if (m_locked)
            UnlockEngine();
    }
    // A copy would unlock a second time for a single lock.
    ArrayLock(const ArrayLock&) = delete;
    ArrayLock& operator=(const ArrayLock&) = delete;

  private:
    bool m_locked;
};
} // namespace

// ---- CInstAllMaths ----

CInstAllMaths::CInstAllMaths(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInstAllBase(static_cast<int16_t>(GetFactoryCreatedAs(typeId)), engine, parent, x, y)
{
}

CInstAllMaths::~CInstAllMaths()
{
    FreeArrayValue();
}

void CInstAllMaths::LoadBinData(CArchive& ar, int16_t version)
{
    // The operator's constructor sets the flag from the type id it was given, so the object has to
    // be built with the record's own id before this runs.
    LoadTypesIf(m_bHasTypePayload, ar, version);
}

// Default for an integer joined with a text: an empty string. The operators below do not override
// it, so such a pair would give them empty text.
CString CInstAllMaths::ApplyToString(int, const CString&, bool, bool)
{
    return CString();
}

CString CInstAllMaths::CombineStrings(const CString&, const CString&, bool, bool)
{
    return CString();
}

int32_t CInstAllMaths::CombineInts(int32_t a, int32_t b, bool hasA, bool hasB)
{
    // Works for operators that have only a float form, at float precision: 3 and 4 under Hypot
    // give 5, but 16777217 already enters as 16777216.
    return TruncateToInt32(CombineFloats(static_cast<float>(a), static_cast<float>(b), hasA, hasB));
}

void CInstAllMaths::CombineFloatElements(const Operand<float>& a, const Operand<float>& b,
                                         float* out, size_t n)
{
    CombineElements(a, b, out, n,
                    [this](float x, float y, bool hx, bool hy)
                    { return CombineFloats(x, y, hx, hy); });
}

void CInstAllMaths::CombineIntElements(const Operand<int32_t>& a, const Operand<int32_t>& b,
                                       int32_t* out, size_t n)
{
    // CInstAllMathsOf comes back to this loop when the operator has no integer form; each element
    // then goes through CombineInts and so through float.
    CombineElements(a, b, out, n,
                    [this](int32_t x, int32_t y, bool hx, bool hy)
                    { return CombineInts(x, y, hx, hy); });
}

void CInstAllMaths::L2R_TriggerId(uint32_t stamp, int)
{
    // The stamp is stored before the trigger is passed on. When one source feeds both inputs the
    // second arrival is dropped, and a trigger that loops back with the same stamp stops here.
    if (SetIntIfChanged(static_cast<int32_t>(stamp), &m_triggerStamp) && !m_outputs.empty())
        m_outputs[0]->L2R_TriggerId(stamp);
}

float CInstAllMaths::R2L_GetFloat(uint32_t stamp, int outIndex)
{
    if (!OutputIs(outIndex, kConnectorTypeFloat))
        return 0.0f;
    // Plain values are not cached by stamp: each pull reads both inputs again. The locals fix the
    // order, input 0 before input 1, which function arguments would leave open. A plain operand
    // counts as present, hence both flags true.
    const float a = m_inputs[0]->R2L_GetFloat(stamp);
    const float b = m_inputs[1]->R2L_GetFloat(stamp);
    return CombineFloats(a, b, true, true);
}

int CInstAllMaths::R2L_GetInt(uint32_t stamp, int outIndex)
{
    if (!OutputIs(outIndex, kConnectorTypeInt))
        return 0;
    const int32_t a = m_inputs[0]->R2L_GetInt(stamp);
    const int32_t b = m_inputs[1]->R2L_GetInt(stamp);
    return CombineInts(a, b, true, true);
}

CString CInstAllMaths::R2L_GetString(uint32_t stamp, int outIndex)
{
    if (!OutputIs(outIndex, kConnectorTypeString))
        return CString();
    // The integer is handed over as the first argument whichever input it comes from, so
    // ApplyToString cannot tell the sides apart. The tables in use pair String only with String or
    // StringArray, so these operators reach CombineStrings.
    if (InputType(0) == kConnectorTypeInt)
    {
        const int32_t n = m_inputs[0]->R2L_GetInt(stamp);
        return ApplyToString(n, m_inputs[1]->R2L_GetString(stamp), true, true);
    }
    if (InputType(1) == kConnectorTypeInt)
    {
        const int32_t n = m_inputs[1]->R2L_GetInt(stamp);
        return ApplyToString(n, m_inputs[0]->R2L_GetString(stamp), true, true);
    }
    // Pulled into a local first so that input 0 is read before input 1.
    const CString a = m_inputs[0]->R2L_GetString(stamp);
    return CombineStrings(a, m_inputs[1]->R2L_GetString(stamp), true, true);
}

std::vector<float>* CInstAllMaths::R2L_GetFloatArray(uint32_t stamp, int outIndex)
{
    if (!OutputIs(outIndex, kConnectorTypeFloatArray))
        return nullptr;
    // One stamp serves the three array kinds, so the kind test forces a rebuild when the output
    // type changes within a stamp. SetIntIfChanged has to stand first: behind the kind test it
    // could be skipped, the stamp would stay old and the next pull would combine again.
    if (SetIntIfChanged(static_cast<int32_t>(stamp), &m_arrayStamp) || m_valueKind != kArrayFloat)
        CombineFloatArrays(stamp);
    // The caller gets a pointer into the component's own result, not a copy. The next stamp
    // rewrites it and a change of kind frees it.
    return &m_pValue->floats;
}

std::vector<int32_t>* CInstAllMaths::R2L_GetIntArray(uint32_t stamp, int outIndex)
{
    if (!OutputIs(outIndex, kConnectorTypeIntArray))
        return nullptr;
    if (SetIntIfChanged(static_cast<int32_t>(stamp), &m_arrayStamp) || m_valueKind != kArrayInt)
        CombineIntArrays(stamp);
    return &m_pValue->ints;
}

std::vector<CString>* CInstAllMaths::R2L_GetStringArray(uint32_t stamp, int outIndex)
{
    if (!OutputIs(outIndex, kConnectorTypeStringArray))
        return nullptr;
    if (SetIntIfChanged(static_cast<int32_t>(stamp), &m_arrayStamp) || m_valueKind != kArrayString)
    {
        // An integer side, plain or array, selects the integer-with-text form, and input 0 is
        // tested first. With text on both sides the elements are joined pairwise.
        const int a = InputType(0);
        const int b = InputType(1);
        if (a == kConnectorTypeInt || a == kConnectorTypeIntArray)
            CombineIntWithStrings(stamp, 0);
        else if (b == kConnectorTypeInt || b == kConnectorTypeIntArray)
            CombineIntWithStrings(stamp, 1);
        else
            CombineStringArrays(stamp);
    }
    return &m_pValue->strings;
}

// Call this only after both operands have been read: a change of kind frees the old result, which
// an input may have handed back as its array. Old elements stay in place when the kind is
// unchanged, so callers resize and overwrite them.
GenericValue& CInstAllMaths::ArrayResult(int kind)
{
    if (m_valueKind != kind)
        FreeArrayValue();
    if (!m_pValue)
        m_pValue = std::make_unique<GenericValue>();
    m_valueKind = kind;
    return *m_pValue;
}

// An array that is our own result is copied first: the result is resized before it is read.
CInstAllMaths::Operand<float> CInstAllMaths::FloatOperand(uint32_t stamp, int inIndex)
{
    // The defaults stand for an input of a type not handled below: a plain 0 at each position.
    Operand<float> op;
    CInstInput* input = m_inputs[static_cast<size_t>(inIndex)];
    // One scratch vector per input, since both operands can need converted or copied elements at
    // the same time.
    std::vector<float>& scratch = m_scratchFloats[inIndex];
    switch (input->GetType())
    {
    case kConnectorTypeFloatArray:
    {
        // Set before the null test, so a pull that answers null counts as an empty array with its
        // elements missing, not as a plain 0. Max of such an operand and {-2, 5} is {-2, 5}; a
        // plain 0 would give {0, 5}.
        op.isArray = true;
        const std::vector<float>* a = input->R2L_GetFloatArray(stamp);
        if (!a)
            break;
        if (m_pValue && a == &m_pValue->floats)
        {
            scratch.assign(a->begin(), a->end());
            a = &scratch;
        }
        // The operand borrows the storage and does not own it, so it has to be used up before the
        // source array changes.
        op.data = a->data();
        op.size = a->size();
        break;
    }
    case kConnectorTypeIntArray:
    {
        op.isArray = true;
        const std::vector<int32_t>* a = input->R2L_GetIntArray(stamp);
        if (!a)
            break;
        // Integers are converted into scratch, which also keeps them apart from the result. Add of
        // {1, 2} and Float 0.5 reads {1.0, 2.0} here and gives {1.5, 2.5}. Magnitudes above
        // 16777216 may be rounded.
        scratch.resize(a->size());
        for (size_t k = 0; k < a->size(); ++k)
            scratch[k] = static_cast<float>((*a)[k]);
        op.data = scratch.data();
        op.size = scratch.size();
        break;
    }
    case kConnectorTypeFloat:
        op.plain = input->R2L_GetFloat(stamp);
        break;
    case kConnectorTypeInt:
        op.plain = static_cast<float>(input->R2L_GetInt(stamp));
        break;
    default:
        break;
    }
    return op;
}

CInstAllMaths::Operand<int32_t> CInstAllMaths::IntOperand(uint32_t stamp, int inIndex)
{
    Operand<int32_t> op;
    CInstInput* input = m_inputs[static_cast<size_t>(inIndex)];
    // No float cases are needed: the rows with an IntArray output take only Int and IntArray
    // inputs.
    switch (input->GetType())
    {
    case kConnectorTypeIntArray:
    {
        op.isArray = true;
        const std::vector<int32_t>* a = input->R2L_GetIntArray(stamp);
        if (!a)
            break;
        // Without the copy, resizing the result could move or cut the elements that op.data points
        // to.
        if (m_pValue && a == &m_pValue->ints)
        {
            m_scratchInts[inIndex].assign(a->begin(), a->end());
            a = &m_scratchInts[inIndex];
        }
        op.data = a->data();
        op.size = a->size();
        break;
    }
    case kConnectorTypeInt:
        op.plain = input->R2L_GetInt(stamp);
        break;
    default:
        break;
    }
    return op;
}

void CInstAllMaths::CombineFloatArrays(uint32_t stamp)
{
    // Held from the first pull to the last element written, because the operands may point into
    // arrays that belong to other components.
    ArrayLock lock(this);
    const Operand<float> a = FloatOperand(stamp, 0);
    const Operand<float> b = FloatOperand(stamp, 1);
    // Fetched only after both operands, since this can free the previous result.
    std::vector<float>& out = ArrayResult(kArrayFloat).floats;
    // A plain operand adds no length, so two plain operands would give an empty array. Add of {1,
    // 2, 3} and {10, 20} has n = 3; at index 2 the second operand comes in as 0 with its flag
    // false, giving {11, 22, 3}.
    const size_t n = std::max(a.isArray ? a.size : 0, b.isArray ? b.size : 0);
    out.resize(n);
    CombineFloatElements(a, b, out.data(), n);
}

void CInstAllMaths::CombineIntArrays(uint32_t stamp)
{
    ArrayLock lock(this);
    // Same order as for floats: both operands first, then the result, then the resize.
    const Operand<int32_t> a = IntOperand(stamp, 0);
    const Operand<int32_t> b = IntOperand(stamp, 1);
    std::vector<int32_t>& out = ArrayResult(kArrayInt).ints;
    const size_t n = std::max(a.isArray ? a.size : 0, b.isArray ? b.size : 0);
    out.resize(n);
    CombineIntElements(a, b, out.data(), n);
}

namespace
{
// A string operand: the array (copied, since element strings are combined into our result)
// or the plain text.
struct StringOperand
{
    std::vector<CString> items;
    CString plain;
    bool isArray = false;
};
} // namespace

void CInstAllMaths::CombineStringArrays(uint32_t stamp)
{
    ArrayLock lock(this);
    StringOperand ops[2];
    for (int side = 0; side < 2; ++side)
    {
        CInstInput* input = m_inputs[static_cast<size_t>(side)];
        if (input->GetType() == kConnectorTypeStringArray)
        {
            // The connector type decides, not the pull: if the pull answers null, the side is an
            // array whose elements are all missing, and the other side sets the length.
            ops[side].isArray = true;
            if (const std::vector<CString>* a = input->R2L_GetStringArray(stamp))
                ops[side].items = *a;
        }
        else if (input->GetType() == kConnectorTypeString)
            ops[side].plain = input->R2L_GetString(stamp);
    }
    // The operands hold their own copies, so it does not matter here if an input handed back this
    // very result.
    std::vector<CString>& out = ArrayResult(kArrayString).strings;
    const size_t n = std::max(ops[0].isArray ? ops[0].items.size() : 0,
                              ops[1].isArray ? ops[1].items.size() : 0);
    out.resize(n);
    for (size_t k = 0; k < n; ++k)
    {
        const bool hasA = !ops[0].isArray || k < ops[0].items.size();
        const bool hasB = !ops[1].isArray || k < ops[1].items.size();
        // The conditional yields a temporary copy of the text, and binding it to a const reference
        // keeps it alive until the end of the pass.
        const CString& a = ops[0].isArray ? (hasA ? ops[0].items[k] : CString()) : ops[0].plain;
        const CString& b = ops[1].isArray ? (hasB ? ops[1].items[k] : CString()) : ops[1].plain;
        // With Add, {"a", "b"} and plain "x" give {"ax", "bx"}, while {"a", "b"} and the array
        // {"x"} give {"ax", "b"}.
        out[k] = CombineStrings(a, b, hasA, hasB);
    }
}

void CInstAllMaths::CombineIntWithStrings(uint32_t stamp, int intSide)
{
    ArrayLock lock(this);
    CInstInput* intInput = m_inputs[static_cast<size_t>(intSide)];
    // The other input: intSide 0 gives 1, and 1 gives 0.
    CInstInput* textInput = m_inputs[static_cast<size_t>(1 - intSide)];
    std::vector<int32_t> ints;
    bool intIsArray = false;
    // Here a non-null pull makes the side an array, unlike in CombineStringArrays. An IntArray
    // input that answers null therefore stands as a plain 0, present at each position.
    if (const std::vector<int32_t>* a = intInput->R2L_GetIntArray(stamp))
    {
        ints = *a;
        intIsArray = true;
    }
    const int32_t intPlain =
        intInput->GetType() == kConnectorTypeInt ? intInput->R2L_GetInt(stamp) : 0;
    StringOperand text;
    if (const std::vector<CString>* a = textInput->R2L_GetStringArray(stamp))
    {
        text.items = *a;
        text.isArray = true;
    }
    if (textInput->GetType() == kConnectorTypeString)
        text.plain = textInput->R2L_GetString(stamp);
    std::vector<CString>& out = ArrayResult(kArrayString).strings;
    // Only array sides count towards the length; the plain side is repeated along the array.
    const size_t n = std::max(intIsArray ? ints.size() : 0, text.isArray ? text.items.size() : 0);
    out.resize(n);
    for (size_t k = 0; k < n; ++k)
    {
        const bool hasN = !intIsArray || k < ints.size();
        const bool hasS = !text.isArray || k < text.items.size();
        const int32_t nv = intIsArray ? (hasN ? ints[k] : 0) : intPlain;
        const CString& sv = text.isArray ? (hasS ? text.items[k] : CString()) : text.plain;
        out[k] = ApplyToString(nv, sv, hasN, hasS);
    }
}

// ---- the operators ----

#define KESTRUNE_ALL_MATHS_COMMON(Class, NameId, HelpId, Rows)                                     \
    Class::Class(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)                \
        : CInstAllMathsOf<Class>(typeId, engine, parent, x, y)                                     \
    {                                                                                              \
        m_bHasTypePayload = ApplyLegacyId(typeId, 2);                                              \
    }                                                                                              \
    KESTRUNE_COMPONENT_TEXTS(Class, NameId, HelpId)                                                \
    const AllowedTypesTable& Class::GetAllowedTypes()                                              \
    {                                                                                              \
        return Rows;                                                                               \
    }

const AllowedTypesTable& AddRows()
{
    static const AllowedTypesTable rows = TwoOperandRows(true);
    return rows;
}

// The name id comes first, then the help id. For Hypot the name id is the lower of the two, for
// the others the higher, so the order cannot be read off the numbers.
KESTRUNE_ALL_MATHS_COMMON(CInstAllAdd, 20082, 20081, AddRows())
KESTRUNE_ALL_MATHS_COMMON(CInstAllSubtract, 20170, 20169, ArithmeticRows())
KESTRUNE_ALL_MATHS_COMMON(CInstAllMultiply, 20162, 20161, ArithmeticRows())
KESTRUNE_ALL_MATHS_COMMON(CInstAllDivide, 20101, 20100, ArithmeticRows())
KESTRUNE_ALL_MATHS_COMMON(CInstAllMax, 20156, 20155, ArithmeticRows())
KESTRUNE_ALL_MATHS_COMMON(CInstAllMin, 20158, 20157, ArithmeticRows())
KESTRUNE_ALL_MATHS_COMMON(CInstAllModulo, 20160, 20159, ArithmeticRows())
KESTRUNE_ALL_MATHS_COMMON(CInstAllAtan2, 20428, 20427, AngleRows())
KESTRUNE_ALL_MATHS_COMMON(CInstAllHypot, 20570, 20571, AngleRows())
#undef KESTRUNE_ALL_MATHS_COMMON

// Only Add joins strings; the others have no string rows.
CString CInstAllAdd::CombineStrings(const CString& a, const CString& b, bool, bool)
{
    // A missing element arrives as an empty text, so the other side's text comes out unchanged and
    // the flags are not needed.
    CString joined = a;
    joined += b;
    return joined;
}
#define KESTRUNE_NO_STRINGS(Class)                                                                 \
    CString Class::CombineStrings(const CString& a, const CString& b, bool hasA, bool hasB)        \
    {                                                                                              \
        return CInstAllMaths::CombineStrings(a, b, hasA, hasB);                                    \
    }
// The class macro declares this override for each operator, so each needs a definition; these fall
// back to the empty text of the base.
KESTRUNE_NO_STRINGS(CInstAllSubtract)
KESTRUNE_NO_STRINGS(CInstAllMultiply)
KESTRUNE_NO_STRINGS(CInstAllDivide)
KESTRUNE_NO_STRINGS(CInstAllMax)
KESTRUNE_NO_STRINGS(CInstAllMin)
KESTRUNE_NO_STRINGS(CInstAllModulo)
KESTRUNE_NO_STRINGS(CInstAllAtan2)
KESTRUNE_NO_STRINGS(CInstAllHypot)
#undef KESTRUNE_NO_STRINGS

float CInstAllAdd::Float(float a, float b, bool, bool)
{
    // A missing element is 0 and leaves the other operand as it is.
    return a + b;
}
int32_t CInstAllAdd::Int(int32_t a, int32_t b, bool, bool)
{
    // A bare a + b is undefined in C++ when it overflows int32_t; int32math decides the result in
    // that case.
    return int32math::Add(a, b);
}
float CInstAllSubtract::Float(float a, float b, bool, bool)
{
    // A missing first element counts as 0, so {5, 5} minus {1, 2, 3} ends in -3.
    return a - b;
}
int32_t CInstAllSubtract::Int(int32_t a, int32_t b, bool, bool)
{
    return int32math::Sub(a, b);
}
float CInstAllMultiply::Float(float a, float b, bool, bool)
{
    // A missing element counts as 0 and not as 1: {2, 3} times {4} gives {8, 0}.
    return a * b;
}
int32_t CInstAllMultiply::Int(int32_t a, int32_t b, bool, bool)
{
    return int32math::Mul(a, b);
}
// Any zero divisor gives +infinity, whatever a is.
float CInstAllDivide::Float(float a, float b, bool, bool)
{
    // Plain division would give -infinity for a negative a and NaN for 0 / 0. Missing divisor
    // elements arrive as 0 and end here too: {6, 8} divided by {2} gives {3, infinity}.
    if (b == 0.0f)
        return std::numeric_limits<float>::infinity();
    return a / b;
}
int32_t CInstAllDivide::Int(int32_t a, int32_t b, bool, bool)
{
    // A bare a / b is undefined for a zero divisor and for INT32_MIN / -1. Missing divisor
    // elements arrive as 0, so the zero case comes up with arrays of unequal length.
    return int32math::Div(a, b);
}
float CInstAllMax::Float(float a, float b, bool hasA, bool hasB)
{
    // The flags keep the filler 0 out of the comparison: the maximum of {-3, -1} and {-5} is {-3,
    // -1}, not {-3, 0}. Both flags cannot be false, because the result is only as long as the
    // longer array.
    if (!hasA)
        return b;
    if (!hasB)
        return a;
    // A comparison with NaN is false, so a is returned: NaN in a stays, NaN in b is ignored.
    return b > a ? b : a;
}
int32_t CInstAllMax::Int(int32_t a, int32_t b, bool hasA, bool hasB)
{
    if (!hasA)
        return b;
    if (!hasB)
        return a;
    return a >= b ? a : b;
}
float CInstAllMin::Float(float a, float b, bool hasA, bool hasB)
{
    // Without the flags the filler 0 would win over positive values: the minimum of {3, 4} and {5}
    // is {3, 4}, not {3, 0}.
    if (!hasA)
        return b;
    if (!hasB)
        return a;
    return a > b ? b : a;
}
int32_t CInstAllMin::Int(int32_t a, int32_t b, bool hasA, bool hasB)
{
    if (!hasA)
        return b;
    if (!hasB)
        return a;
    return b >= a ? a : b;
}
float CInstAllModulo::Float(float a, float b, bool, bool)
{
    // std::fmod would give NaN for a zero divisor; this answers 0, also where the divisor element
    // is missing.
    if (b == 0.0f)
        return 0.0f;
    // The result takes the sign of a: -5.5 modulo 2 is -1.5.
    return std::fmod(a, b);
}
int32_t CInstAllModulo::Int(int32_t a, int32_t b, bool, bool)
{
    // A bare a % b is undefined for b = 0 and for INT32_MIN % -1, so both cases are left to
    // int32math.
    return int32math::Mod(a, b);
}
// Input 1 is the y coordinate.
float CInstAllAtan2::Float(float a, float b, bool, bool)
{
    // The angle is in radians: a = 0 and b = 1 give about 1.5708.
    return std::atan2(b, a);
}
int32_t CInstAllAtan2::Int(int32_t, int32_t, bool, bool)
{
    return 0; // no Int rows: CombineInts keeps the base form
}
float CInstAllHypot::Float(float a, float b, bool, bool)
{
    // std::hypot avoids overflow in the intermediate squares. A missing element counts as 0, which
    // leaves the absolute value of the other.
    return std::hypot(a, b);
}
int32_t CInstAllHypot::Int(int32_t, int32_t, bool, bool)
{
    return 0; // no Int rows: CombineInts keeps the base form
}

// ---- CInstAllAbs ----

CInstAllAbs::CInstAllAbs(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInstAllBase(static_cast<int16_t>(GetFactoryCreatedAs(typeId)), engine, parent, x, y),
      m_bHasTypePayload(ApplyLegacyId(typeId, 1))
{
}

CInstAllAbs::~CInstAllAbs()
{
    FreeArrayValue();
}

KESTRUNE_COMPONENT_TEXTS(CInstAllAbs, 20146, 20147)

const AllowedTypesTable& CInstAllAbs::GetAllowedTypes()
{
    // The output has the type of the input, so no conversion between float and integer takes
    // place.
    static const AllowedTypesTable rows = {{T, T}, {F, F}, {I, I}, {FA, FA}, {IA, IA}};
    return rows;
}

void CInstAllAbs::LoadBinData(CArchive& ar, int16_t version)
{
    LoadTypesIf(m_bHasTypePayload, ar, version);
}

void CInstAllAbs::L2R_TriggerId(uint32_t stamp, int)
{
    if (SetIntIfChanged(static_cast<int32_t>(stamp), &m_triggerStamp) && !m_outputs.empty())
        m_outputs[0]->L2R_TriggerId(stamp);
}

float CInstAllAbs::R2L_GetFloat(uint32_t stamp, int outIndex)
{
    if (!OutputIs(outIndex, kConnectorTypeFloat))
        return 0.0f;
    return std::fabs(m_inputs[0]->R2L_GetFloat(stamp));
}

int CInstAllAbs::R2L_GetInt(uint32_t stamp, int outIndex)
{
    if (!OutputIs(outIndex, kConnectorTypeInt))
        return 0;
    // The magnitude of INT32_MIN does not fit int32_t; what comes out for it is settled in
    // int32math.
    return int32math::Abs(m_inputs[0]->R2L_GetInt(stamp));
}

namespace
{
// std::fabs is a set of overloads; this wrapper is a single function whose address can be passed
// to AbsArray.
float AbsFloat(float f)
{
    return std::fabs(f);
}
} // namespace

// Rebuilt once per stamp into the array result of `kind`.
template <class T>
std::vector<T>* CInstAllAbs::AbsArray(uint32_t stamp, int kind,
                                      std::vector<T> GenericValue::*member,
                                      std::vector<T>* (CInstInput::*pull)(uint32_t), T (*abs)(T))
{
    // The stamp test runs first so that a new stamp is recorded in any case. The stored result is
    // reused only if it exists and is of the wanted kind; this path takes no lock.
    if (!SetIntIfChanged(static_cast<int32_t>(stamp), &m_arrayStamp) && m_pValue &&
        m_valueKind == kind)
        return &((*m_pValue).*member);
    ArrayLock lock(this);
    if (m_valueKind != kind)
        FreeArrayValue();
    if (!m_pValue)
        m_pValue = std::make_unique<GenericValue>();
    // Stamp, kind and result are all in place before the input is pulled. A pull that loops back
    // here with the same stamp therefore returns the stored array at once and does not recurse.
    m_valueKind = kind;
    std::vector<T>& out = (*m_pValue).*member;
    const std::vector<T>* in = (m_inputs[0]->*pull)(stamp);
    // Has to come before the clear, which would empty the very elements about to be read.
    if (in == &out)
        return &out; // its own result came back: those are absolute values already
    // A null input leaves the result empty, with no elements kept from the previous stamp.
    out.clear();
    if (in)
        for (T v : *in)
            out.push_back(abs(v));
    return &out;
}

std::vector<float>* CInstAllAbs::R2L_GetFloatArray(uint32_t stamp, int outIndex)
{
    if (!OutputIs(outIndex, kConnectorTypeFloatArray))
        return nullptr;
    return AbsArray<float>(stamp, kArrayFloat, &GenericValue::floats,
                           &CInstInput::R2L_GetFloatArray, &AbsFloat);
}

std::vector<int32_t>* CInstAllAbs::R2L_GetIntArray(uint32_t stamp, int outIndex)
{
    if (!OutputIs(outIndex, kConnectorTypeIntArray))
        return nullptr;
    return AbsArray<int32_t>(stamp, kArrayInt, &GenericValue::ints, &CInstInput::R2L_GetIntArray,
                             &int32math::Abs);
}

// ---- CInstAllSum ----

CInstAllSum::CInstAllSum(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInstAllBase(static_cast<int16_t>(GetFactoryCreatedAs(typeId)), engine, parent, x, y),
      m_bHasTypePayload(ApplyLegacyId(typeId, 1))
{
}

KESTRUNE_COMPONENT_TEXTS(CInstAllSum, 20148, 20149)

const AllowedTypesTable& CInstAllSum::GetAllowedTypes()
{
    // An array goes in and a single value of the matching kind comes out.
    static const AllowedTypesTable rows = {{T, T}, {FA, F}, {IA, I}};
    return rows;
}

void CInstAllSum::LoadBinData(CArchive& ar, int16_t version)
{
    LoadTypesIf(m_bHasTypePayload, ar, version);
}

void CInstAllSum::L2R_TriggerId(uint32_t stamp, int)
{
    if (SetIntIfChanged(static_cast<int32_t>(stamp), &m_triggerStamp) && !m_outputs.empty())
        m_outputs[0]->L2R_TriggerId(stamp);
}

// In order, one element at a time, in single precision (integers converted one by one).
float CInstAllSum::Sum(uint32_t stamp, bool ints)
{
    // Both getters share this stamp and sum, so the first pull of a stamp decides which array is
    // read.
    if (!SetIntIfChanged(static_cast<int32_t>(stamp), &m_sumStamp))
        return m_sum;
    // Reset before the pull, so a null or empty array sums to 0.
    m_sum = 0.0f;
    ArrayLock lock(this);
    if (ints)
    {
        if (const std::vector<int32_t>* a = m_inputs[0]->R2L_GetIntArray(stamp))
            for (int32_t i : *a)
                m_sum += static_cast<float>(i);
    }
    else if (const std::vector<float>* a = m_inputs[0]->R2L_GetFloatArray(stamp))
        for (float f : *a)
            m_sum += f;
    return m_sum;
}

float CInstAllSum::R2L_GetFloat(uint32_t stamp, int)
{
    // The getter that is called picks the array type to read; the output type is not checked here.
    return Sum(stamp, false);
}

// Outside the int32 range (or NaN) the sum answers INT32_MIN.
int CInstAllSum::R2L_GetInt(uint32_t stamp, int)
{
    // The sum is a float even for integers: a single element 2147483647 rounds up to 2147483648,
    // which is already out of range.
    return TruncateToInt32(Sum(stamp, true));
}

// The text case selector (see CInstIfThenElse.h).
#include "components/values/CInstIfThenElse.h"

#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "platform/text/Numbers.h"
#include "resources/StringResources.h"

#include <cstring>
#include <vector>

namespace
{
// Chooses one text from a list by testing a value against a list of cases. Everything happens in
// the pull: it reads type, operator, lists and default, then compares as int, float or text and
// returns the result beside the first case that passes. Numbers are compared directly and texts
// through a three-way order, so there are two test helpers sharing the same operators. A trigger
// computes nothing and is only passed on, once per stamp.
enum class Op
{
    Equal,
    Below,
    AtMost,
    AtLeast,
    Above
};

Op ParseOp(const CString& text)
{
    if (text == "<")
        return Op::Below;
    if (text == "<=")
        return Op::AtMost;
    if (text == ">=")
        return Op::AtLeast;
    if (text == ">")
        return Op::Above;
    // The match is exact, so "=" as well as an unknown text or one with spaces around it ends here
    // as equality.
    return Op::Equal;
}

// The test on a three-way comparison result (negative: value below case).
bool Passes(Op op, int order)
{
    switch (op)
    {
    case Op::Below:
        return order < 0;
    case Op::AtMost:
        return order <= 0;
    case Op::AtLeast:
        return order >= 0;
    case Op::Above:
        return order > 0;
    case Op::Equal:
        break;
    }
    return order == 0;
}

// The operator on two numbers (NaN passes none of them).
template <class T> bool PassesOrdered(Op op, T value, T c)
{
    switch (op)
    {
    case Op::Below:
        return value < c;
    case Op::AtMost:
        return value <= c;
    case Op::AtLeast:
        return value >= c;
    case Op::Above:
        return value > c;
    case Op::Equal:
        break;
    }
    return value == c;
}
} // namespace

CString CInstIfThenElse::GetName()
{
    return LoadResourceString(22523);
}
CString CInstIfThenElse::GetHelp()
{
    return LoadResourceString(22522);
}

void CInstIfThenElse::L2R_TriggerId(uint32_t stamp, int)
{
    if (!SetIntIfChanged(static_cast<int32_t>(stamp), &m_stamp))
        return;
    if (CInstOutput* out = GetOutput(0))
        out->L2R_TriggerId(stamp);
}

CString CInstIfThenElse::R2L_GetString(uint32_t stamp, int)
{
    auto in = [this](int i) { return GetInput(i); };
    // All six inputs must exist. If one is missing the answer is empty, not the default, which is
    // itself read from input 5.
    if (!in(0) || !in(1) || !in(2) || !in(3) || !in(4) || !in(5))
        return CString();
    CString type = in(0)->R2L_GetString(stamp);
    const Op op = ParseOp(in(2)->R2L_GetString(stamp));
    const std::vector<CString>* cases = in(3)->R2L_GetStringArray(stamp);
    const std::vector<CString>* results = in(4)->R2L_GetStringArray(stamp);
    const CString fallback = in(5)->R2L_GetString(stamp);
    // Makes the type name independent of case: "Int" selects the int comparison too.
    type.MakeLower();
    if (!cases || !results)
        return fallback;
    // The lists stay with their sources until their next array pull; the value pull below is
    // not one.
    const std::vector<CString>& caseList = *cases;
    const std::vector<CString>& resultList = *results;
    // Only complete pairs are tried: with 3 cases and 2 results the third case is ignored, and an
    // empty list leads to the default.
    const size_t n = std::min(caseList.size(), resultList.size());
    if (type == "int")
    {
        const int32_t value = in(1)->R2L_GetInt(stamp);
        // The order of the cases decides. Value 7 with "<" and cases 5, 10, 20 fails at 5, passes
        // at 10 and answers the second result, although 20 would pass as well.
        for (size_t i = 0; i < n; ++i)
            if (PassesOrdered(op, value, kestrune::Atol32(caseList[i].GetString())))
                return resultList[i];
    }
    else if (type == "float")
    {
        // The float is widened and the case read as a double, so equality needs an exactly
        // representable number: 0.5 matches "0.5", but a float 0.1 widens to about 0.1000000015
        // and does not match "0.1".
        const double value = static_cast<double>(in(1)->R2L_GetFloat(stamp));
        for (size_t i = 0; i < n; ++i)
            if (PassesOrdered(op, value, kestrune::ParseDoubleC(caseList[i].GetString())))
                return resultList[i];
    }
    else
    {
        const CString value = in(1)->R2L_GetString(stamp);
        // Compares byte by byte, with case counting, so "10" is below "9" and "a" differs from
        // "A".
        for (size_t i = 0; i < n; ++i)
            if (Passes(op, std::strcmp(value.GetString(), caseList[i].GetString())))
                return resultList[i];
    }
    return fallback;
}

#include "components/strings/CInstFormatString.h"

#include "engine/CInOutSymbol.h"
#include "engine/CInstConnector.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "resources/StringResources.h"
#include "schematic/CLink.h"

#include <climits>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <locale.h>
#include <vector>

KESTRUNE_STRING_TEXTS(CInstFormatString, 22117, 22116)

namespace
{
enum class Takes
{
    Nothing,
    Int,
    Double,
    Refused
};

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Reads a run of digits; false when its value exceeds the cap.
bool ReadDigits(const std::string& f, size_t& i)
{
    long value = 0;
    for (; i < f.size() && IsDigit(f[i]); ++i)
    {
        value = value * 10 + (f[i] - '0');
        if (value > kestrune::kMaxFormatWidth)
            return false;
    }
    return true;
}

Takes CheckFormat(const std::string& f)
{
    Takes takes = Takes::Nothing;
    for (size_t i = 0; i < f.size(); ++i)
    {
        if (f[i] != '%')
            continue;
        ++i;
        if (i < f.size() && f[i] == '%')
            continue;
        if (takes != Takes::Nothing)
            return Takes::Refused;
        while (i < f.size() && std::strchr("-+ 0#", f[i]) && f[i] != '\0')
            ++i;
        if (!ReadDigits(f, i))
            return Takes::Refused;
        if (i < f.size() && f[i] == '.')
        {
            ++i;
            if (!ReadDigits(f, i))
                return Takes::Refused;
        }
        if (i >= f.size())
            return Takes::Refused;
        if (std::strchr("diuoxXc", f[i]))
            takes = Takes::Int;
        else if (std::strchr("eEfFgGaA", f[i]))
            takes = Takes::Double;
        else
            return Takes::Refused;
    }
    return takes;
}

int TruncateToInt(float value)
{
    if (!(value > -2147483649.0f && value < 2147483648.0f))
        return INT_MIN;
    return static_cast<int>(value);
}

locale_t CLocale()
{
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

template <class T> CString Print(const std::string& format, T value)
{
    const locale_t previous = uselocale(CLocale());
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int n = std::snprintf(nullptr, 0, format.c_str(), value);
    std::vector<char> buffer(n > 0 ? static_cast<size_t>(n) + 1 : 1);
    if (n > 0)
        std::snprintf(buffer.data(), buffer.size(), format.c_str(), value);
#pragma GCC diagnostic pop
    uselocale(previous);
    return n > 0 ? CString(buffer.data(), n) : CString();
}
} // namespace

namespace kestrune
{
CString FormatNumber(const CString& format, float value, bool fromFloat)
{
    const std::string& f = format.Str();
    const int truncated = TruncateToInt(value);
    switch (CheckFormat(f))
    {
    case Takes::Refused:
        return CString();
    case Takes::Double:
        return Print(f, fromFloat ? static_cast<double>(value) : static_cast<double>(truncated));
    case Takes::Int:
    case Takes::Nothing:
        break;
    }
    return Print(f, truncated);
}
} // namespace kestrune

CString CInstFormatString::Answer(uint32_t stamp)
{
    std::lock_guard lock(m_mutex);
    if (m_result.IsEmpty())
    {
        const CString format = kestrune::PullString(this, 1, stamp);
        CInstInput* in = GetInput(0);
        if (in && in->GetLinkCount() > 0)
        {
            const float value = in->R2L_GetFloat(stamp);
            CLink* link = in->GetLink(0);
            const bool fromFloat =
                link && link->m_pOutput && link->m_pOutput->GetType() == kConnectorTypeFloat;
            m_result = kestrune::FormatNumber(format, value, fromFloat);
        }
    }
    return m_result;
}

CString CInstFormatString::R2L_GetString(uint32_t stamp, int)
{
    return Answer(stamp);
}

void CInstFormatString::L2R_TriggerId(uint32_t stamp, int)
{
    {
        std::lock_guard lock(m_mutex);
        m_result.Empty();
    }
    Answer(stamp);
    kestrune::TriggerOutput(this, 0, stamp);
}

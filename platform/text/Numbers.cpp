#include "platform/text/Numbers.h"

#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <vector>

namespace kestrune
{
namespace
{
locale_t CLocale()
{
    // Created once and never freed: it must outlive every static destructor that formats.
    static locale_t loc = newlocale(LC_ALL_MASK, "C", nullptr);
    return loc;
}

// Switches the calling thread to the C locale for one call; uselocale is per thread, so the
// host's own threads and its global locale are untouched.
class CLocaleScope
{
  public:
    CLocaleScope() : m_old(uselocale(CLocale())) {}
    ~CLocaleScope() { uselocale(m_old); }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

  private:
    locale_t m_old;
};
} // namespace

std::string FormatCV(const char* format, va_list args)
{
    if (!format)
        return {};
    CLocaleScope scope;
    char small[256];
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0)
        return {};
    if (static_cast<size_t>(n) < sizeof small)
        return std::string(small, static_cast<size_t>(n));
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<size_t>(n));
    return out;
}

std::string FormatC(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string s = FormatCV(format, args);
    va_end(args);
    return s;
}

double ParseDoubleC(const char* text, const char** end)
{
    if (!text)
    {
        if (end)
            *end = text;
        return 0.0;
    }
    char* stop = nullptr;
    double v = strtod_l(text, &stop, CLocale());
    if (end)
        *end = stop;
    return v;
}

int32_t Atol32(const char* text)
{
    if (!text)
        return 0;
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = (*p++ == '-');
    int64_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
    {
        v = v * 10 + (*p - '0');
        if (v > int64_t(INT32_MAX) + 1)
            break; // saturated; the rest of the digits cannot bring it back
    }
    if (negative)
        v = -v;
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}
} // namespace kestrune

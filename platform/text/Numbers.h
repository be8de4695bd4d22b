// Number formatting and parsing that never depend on the process locale. Hosts call
// setlocale(LC_ALL, "") and may select a comma decimal point; the stored formats and the
// texts a schematic computes must not change with it, so everything here runs in the C locale.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

namespace kestrune
{
// printf-style formatting in the C locale ("%g", "%.8g", "%.6f" give what the C library gives).
std::string FormatC(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatCV(const char* format, va_list args);

// strtod in the C locale: leading white space, partial parses and "inf"/"nan" as strtod has
// them. `end` (optional) receives the first unparsed character.
double ParseDoubleC(const char* text, const char** end = nullptr);

// strtol in the C locale for a 32-bit long (as Windows has it): base 10, leading white space
// and one sign, stops at the first non-digit, saturates at INT32_MIN / INT32_MAX.
int32_t Atol32(const char* text);
} // namespace kestrune

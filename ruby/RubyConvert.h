// Between the program's data and the interpreter: Ruby values to numbers, texts, points and
// rectangles and back, evaluation of source text, and method calls under protection, so that a
// Ruby exception comes back as an error state and never unwinds through C++ frames (Ruby
// raises by longjmp: no C++ object with a destructor may be live across a call that raises).
// Everything here runs on the interpreter thread and takes no lock.
//
// Texts cross in the Windows-1252 code page, byte for byte; strings made here carry that
// encoding, which is also the interpreter's default external and internal encoding.
//
// Numbers: a Float converts by truncation toward zero (outside the int32 range, and NaN, give
// -2147483648 as the processor's truncation does); a small Integer by its low 32 bits taken as
// signed; Strings, true, nil, false and everything else give 0.
#pragma once

#include "platform/mfc/CString.h"
#include "ruby/RubyValue.h"

#include <cstdint>
#include <vector>

namespace Gdiplus
{
struct PointF;
struct RectF;
} // namespace Gdiplus

// Special references, as the interpreter defines them (checked in RubyConvert.cpp).
inline constexpr RubyValue kRubyFalse = 0x00;
inline constexpr RubyValue kRubyNil = 0x08;
inline constexpr RubyValue kRubyTrue = 0x14;
inline constexpr RubyValue kRubyUndef = 0x34;

// Evaluates "#encoding:Windows-1252\n" + source under protection; *state is 0 on success,
// else the error state (the exception is then in $!).
RubyValue EvalRubySource(const CString& source, int* state);

// The argument record of the protected calls: receiver, method, up to 8 arguments.
struct RubyMethodCallRecord
{
    RubyValue receiver = kRubyNil;
    RubyId method = 0;
    int32_t argCount = 0;
    RubyValue args[8] = {};
};
// rb_funcall(v) under protection; *state as for EvalRubySource.
RubyValue ProtectedMethodCall(RubyMethodCallRecord* record, int* state);
// to_s under protection.
RubyValue ProtectedToS(RubyValue value, int* state);
RubyId RubyIntern(const char* name);

// The exception of the last failed protected call ($!) as "Class: message" lines, and its
// backtrace's first line ($@[0]); empty when none. Clears $!.
CString TakeRubyErrorText(CString* firstBacktraceLine);

RubyValue CStringToRuby(const CString& text);
RubyValue BytesToRuby(const char* bytes, uint32_t length);
RubyValue DoubleToRuby(double value);
RubyValue IntToRuby(int64_t value);

double RubyToDouble(RubyValue value);
float RubyToFloat(RubyValue value, float scale);
int32_t RubyToInt(RubyValue value);
// Empty for false, nil and undefined; a String's bytes up to its first zero byte; otherwise the
// result of to_s, called under protection (empty when to_s raises or gives no String).
CString RubyToCString(RubyValue value);
// The String's bytes, zero bytes included (empty for anything but a String).
CString RubyStringBytes(RubyValue value);
// The value's class name equals name byte for byte (subclasses do not match).
bool IsRubyClass(RubyValue value, const char* name);
bool RubyArrayToPoint(Gdiplus::PointF* out, RubyValue value, float scale);
bool RubyArrayToRect(Gdiplus::RectF* out, RubyValue value, float scale);
// For a non-empty Array whose first element is an Array: the points of the elements that
// convert, from the front; the count. *out is null unless the count is positive (the caller
// then owns it, delete[]).
int32_t RubyArrayToPoints(Gdiplus::PointF** out, RubyValue value, float scale);
bool RubyArrayToIntVector(std::vector<int32_t>& out, RubyValue value);

// The DSP programs the numpy oracle (tests/fixtures/dsp/programs.py) knows by name: the
// program test runs each against it, and the stream code optimiser's test compiles each both
// ways.
#pragma once

namespace dsptest
{
struct ProgramRow
{
    const char* name;
    const char* program;
};

inline constexpr ProgramRow kPrograms[] = {
    {"mul", "streamin a; streamout y; y = a*2;"},
    {"arith", "streamin a, b; streamout y; y = a + b * a - b / a;"},
    {"precedence", "streamin a, b, c; streamout y; y = a + b > c;"},
    {"bitwise", "streamin a, b; streamout y; y = (a & b) | (a ~ b);"},
    {"fmod", "streamin a, b; streamout y; y = a % b;"},
    {"imul", "polyintin i, j; polyintout y; y = i * j;"},
    {"idiv", "polyintin i, j; polyintout y; y = i / j;"},
    {"imod", "polyintin i, j; polyintout y; y = i % j;"},
    {"ipow", "polyintin i, j; polyintout y; y = i ^ j;"},
    {"shifts", "polyintin i, j; polyintout y; y = (i << 3) + (i >> 2) + (i >>> 5);"},
    {"compare", "streamin a, b; streamout y; y = a < b ? a : b;"},
    {"icompare", "polyintin i, j; polyintout y; y = i <= j ? i : j;"},
    {"maxmin", "streamin a, b; streamout y; y = max(a, 0.5) + min(b, -0.5);"},
    {"imaxmin", "polyintin i, j; polyintout y; y = max(i, j) - min(i, j);"},
    {"absign", "streamin a; streamout y; y = abs(a) + sign(a);"},
    {"sqrt", "streamin a; streamout y; y = sqrt(abs(a));"},
    {"round", "streamin a; polyintout y; y = rndint(a) + trunc(a);"},
    {"floorceil", "streamin a; polyintout y; y = floor(a) * 100 + ceil(a);"},
    {"dfloorceil", "streamdoublein a; polyintout y; y = floor(a) * 100 + ceil(a);"},
    {"sin1", "streamin a; streamout y; y = sin1(a);"},
    {"cos1", "streamin a; streamout y; y = cos1(a);"},
    {"exp", "streamin a; streamout y; y = exp(a);"},
    {"pow", "streamin a; streamout y; y = (abs(a) + 0.25) ^ 0.5;"},
    {"hop", "streamout y; float c; hop(4) { c = c + 1; } y = c;"},
    {"loops", "streamout y; float c; loop(4) { c = c + 1; } loop(2) { loop(3) { c = c + 1; } }"
              " loop(0) { c = c + 1; } loop(-3) { c = c + 1; } loop(100000) { c = c + 1; } y = c;"},
    {"select", "streamin a, b; streamout y; y = a > 0 ? a : b;"},
    {"channels", "streamin a; streamout y; y = a{1}(3) + a{0,2};"},
    {"arrays", "streamin a; streamout y; float t[16]; t[3] = a; t[15] = a * 2; t[0] = a * 3;"
               " t[2] = a * 5; y = t[20] + t[-3] + t[(a - a) + 2.9] + t[(a - a) / (a - a)]"
               " + t[(a - a) - 0.5] + t[(a - a) + 20];"},
    {"double", "streamdoublein a, b; streamdoubleout y; y = a * b + a / b - a % b;"},
    {"conversions", "streamin a; streamdoubleout y; y = a + trunc(a);"},
    {"bools", "streamin a; streamout y; bool b; b = a > 0; y = b + !b;"},
    {"folds", "streamout y; y = (7 % -2) + (-1 >> 28) + (1 << 33) + 1.5;"},
    {"stages", "streamout y; float c, d; stage(3) { y = c * 10 + d; } stage(1) { c = 1; }"
               " stage(0) { d = 5; } c = c + 2;"},
    // A constant condition between values that are not constants used to raise "GetName
    // called for SI_CONST"; its bit pattern selects like the folded form.
    {"constcond", "streamin a, b; streamout y; y = (3 < 4) ? a : b;"},
};

} // namespace dsptest

// The wavetables that assembling or loading code builds must not leave cache files beside the
// test executables; the cache-file tests switch files on for themselves.
#include "code/asm/Wavetables.h"

namespace
{
const bool kNoCacheFiles = (SetNoWavetableFiles(true), true);
}

#pragma once
// Where the tests find the source tree and its fixtures. The two folders are written into one
// generated source of the build tree (TestPaths.cpp), not into every test's compiler flags: a
// fresh clone at another path then compiles that one file anew, and every other test source
// comes from the compiler cache.
#include <string>

const std::string& KestruneFixturesDir();
const std::string& KestruneSourceRootDir();

#define KESTRUNE_FIXTURES (KestruneFixturesDir())
#define KESTRUNE_SOURCE_ROOT (KestruneSourceRootDir())

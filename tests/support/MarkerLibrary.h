// The marker library (tests/fixtures/dll/marker.c, built by tests/dll/build.cmake into
// KESTRUNE_DLL_FIXTURES): loading it creates the file its bytes name, from the entry point of
// the Windows build ("marker.dll") or the constructor of the ELF build ("marker.so"). The tests
// that read schematics without running them check that no such file appears.
#pragma once

#include "platform/files/WholeFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace markertest
{
// The build's bytes, the placeholder replaced by `marker` (NUL-terminated).
inline std::vector<uint8_t> MarkerImage(const char* build, const std::string& marker)
{
    std::vector<uint8_t> image =
        kestrune::ReadWholeFile(std::string(KESTRUNE_DLL_FIXTURES) + "/" + build);
    const std::string placeholder = "KESTRUNE-MARKER-PATH";
    const auto at = std::search(image.begin(), image.end(), placeholder.begin(), placeholder.end());
    EXPECT_NE(at, image.end()) << build;
    EXPECT_LT(marker.size(), 256u);
    if (at != image.end())
        std::memcpy(&*at, marker.c_str(), marker.size() + 1);
    return image;
}
} // namespace markertest

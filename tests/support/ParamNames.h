// Names of parameterised cases taken from a row's text (ctest lists them, `ctest -R` and
// --gtest_filter take them): the row's index, for uniqueness, then the text's letters and
// digits with one '_' for each run of anything else, at most 48 characters. A header only.
#pragma once

#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>

namespace paramnames
{
inline std::string FromText(size_t index, std::string_view text)
{
    std::string name = std::to_string(index) + '_';
    for (const char c : text)
    {
        if (name.size() >= 48)
            break;
        if (std::isalnum(static_cast<unsigned char>(c)))
            name.push_back(c);
        else if (name.back() != '_')
            name.push_back('_');
    }
    while (name.back() == '_')
        name.pop_back();
    return name;
}
} // namespace paramnames

// The generator of INSTANTIATE_TEST_SUITE_P for rows whose text is `field`.
#define PARAM_NAME_FROM(field)                                                                     \
    [](const auto& info) { return paramnames::FromText(info.index, info.param.field); }

// The maths tests' references: the scripts of tests/fixtures/maths/.
#pragma once

#include "tests/support/PythonOracle.h"

namespace mathstest
{
inline std::string RunOracle(const std::string& script, const std::vector<std::string>& args)
{
    return pythonoracle::Run("maths/" + script, args);
}
using pythonoracle::Lines;
} // namespace mathstest

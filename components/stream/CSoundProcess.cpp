// The sound process's list of value outputs.
#include "components/stream/CSoundProcess.h"

#include <algorithm>

void CSoundProcess::AddValueOutput(CInstOutput* output)
{
    if (std::find(m_valueOutputs.begin(), m_valueOutputs.end(), output) == m_valueOutputs.end())
        m_valueOutputs.push_back(output);
}

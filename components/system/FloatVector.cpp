// The float-vector record (see FloatVector.h).
#include "components/system/FloatVector.h"

#include "platform/mfc/CArchive.h"
#include "platform/text/StringUtils.h"

// Loads, saves and prints vectors of floats. The count written by WriteFloatVector drives the loop
// in ReadFloatVector, so both must keep the same layout.
void ReadFloatVector(CArchive& ar, std::vector<float>& values, float fill)
{
    const int32_t n = ar.ReadValue<int32_t>();
    const size_t stored = n > 0 ? static_cast<size_t>(n) : 0;
    ar.RequireBytes(static_cast<uint64_t>(stored) * sizeof(float));
    for (size_t i = 0; i < stored; ++i)
    {
        // Read even without a slot for it: with 4 stored values and 2 slots, the last two are
        // consumed and dropped.
        const float v = ar.ReadValue<float>();
        if (i < values.size())
            values[i] = v;
    }
    for (size_t i = stored; i < values.size(); ++i)
        values[i] = fill;
}

void WriteFloatVector(CArchive& ar, const std::vector<float>& values)
{
    ar << static_cast<int32_t>(values.size());
    for (float v : values)
        ar << v;
}

void AppendFloatVectorText(CString& text, const std::vector<float>& values)
{
    for (size_t i = 0; i < values.size(); ++i)
    {
        // {1, 0.5} appends "1.000000", a tab, "0.500000".
        if (i)
            text += "\t";
        text += FormatString("%.6f", static_cast<double>(values[i]));
    }
}

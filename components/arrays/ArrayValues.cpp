// What the array components share (see ArrayValues.h).
#include "components/arrays/ArrayValues.h"

#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "platform/mfc/CArchive.h"

namespace arrays
{
namespace
{
// Pulls values and arrays from a component's inputs, fires its outputs and moves arrays to and
// from an archive. The pulls share one range-checked lookup, so an index the component lacks gives
// zero, false or a null pointer instead of a read past the input list. The float and integer
// record overloads share two templates, and reading gets its size from ReadElementCount before it
// resizes the vector.
CInstInput* InputOf(CInst& c, int inIndex)
{
    return inIndex >= 0 && inIndex < c.GetInputCount() ? c.m_inputs[static_cast<size_t>(inIndex)]
                                                       : nullptr;
}

template <class T> void ReadRecordOf(CArchive& ar, std::vector<T>& values)
{
    const int32_t n = ReadElementCount(ar);
    // Resizing to 0 drops the earlier contents, so an empty record leaves an empty vector, not the
    // old values.
    values.resize(static_cast<size_t>(n));
    if (n > 0)
        ar.ReadExact(values.data(), static_cast<size_t>(n) * sizeof(T));
}

template <class T> void WriteRecordOf(CArchive& ar, const std::vector<T>& values)
{
    // An empty array still writes its count of 0, which keeps the reader in step with the stream.
    ar << static_cast<int32_t>(values.size());
    if (!values.empty())
        ar.Write(values.data(), values.size() * sizeof(T));
}
} // namespace

float InFloat(CInst& c, int inIndex, uint32_t stamp)
{
    CInstInput* in = InputOf(c, inIndex);
    return in ? in->R2L_GetFloat(stamp) : 0.0f;
}

int32_t InInt(CInst& c, int inIndex, uint32_t stamp)
{
    CInstInput* in = InputOf(c, inIndex);
    return in ? in->R2L_GetInt(stamp) : 0;
}

bool InBool(CInst& c, int inIndex, uint32_t stamp)
{
    CInstInput* in = InputOf(c, inIndex);
    return in ? in->R2L_GetBoolean(stamp) : false;
}

// Callers must test the pointer, which is null when the component has no such input.
std::vector<float>* InFloats(CInst& c, int inIndex, uint32_t stamp)
{
    CInstInput* in = InputOf(c, inIndex);
    return in ? in->R2L_GetFloatArray(stamp) : nullptr;
}

std::vector<int32_t>* InInts(CInst& c, int inIndex, uint32_t stamp)
{
    CInstInput* in = InputOf(c, inIndex);
    return in ? in->R2L_GetIntArray(stamp) : nullptr;
}

void Fire(CInst& c, int outIndex, uint32_t stamp)
{
    if (CInstOutput* out = c.GetOutput(outIndex))
        out->L2R_TriggerId(stamp);
}

int32_t ReadElementCount(CArchive& ar)
{
    const int32_t n = ar.ReadValue<int32_t>();
    if (n <= 0)
        return 0;
    // The product is formed in 64 bits: a count of 0x40000000 times 4 would wrap to 0 in 32 bits
    // and pass the check.
    ar.RequireBytes(static_cast<uint64_t>(n) * 4u);
    return n;
}

void ReadRecord(CArchive& ar, std::vector<float>& values)
{
    ReadRecordOf(ar, values);
}
void ReadRecord(CArchive& ar, std::vector<int32_t>& values)
{
    ReadRecordOf(ar, values);
}
void WriteRecord(CArchive& ar, const std::vector<float>& values)
{
    WriteRecordOf(ar, values);
}
void WriteRecord(CArchive& ar, const std::vector<int32_t>& values)
{
    WriteRecordOf(ar, values);
}
} // namespace arrays

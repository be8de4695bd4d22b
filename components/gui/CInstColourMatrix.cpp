// The colour matrix text: the grammar, the shared scratch the numbers land in, and the
// component that hands the parsed matrix out.
#include "components/gui/CInstColourMatrix.h"

#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "platform/text/Numbers.h"
#include "resources/StringResources.h"

#include <cctype>
#include <cstring>
#include <mutex>
#include <string>

namespace
{
bool IsSpace(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

const char* SkipSpace(const char* p)
{
    while (*p && IsSpace(*p))
        ++p;
    return p;
}

// A real number at p, as one token: sign, digits with an optional point (a digit on at least
// one side), then an optional exponent; an "e" without digits after it is no number at all.
// Answers the end of the match or null.
const char* MatchReal(const char* p)
{
    if (*p == '+' || *p == '-')
        ++p;
    const char* digits = p;
    while (IsDigit(*p))
        ++p;
    bool any = p != digits;
    if (*p == '.')
    {
        const char* frac = ++p;
        while (IsDigit(*p))
            ++p;
        any = any || p != frac;
    }
    if (!any)
        return nullptr;
    if (*p == 'e' || *p == 'E')
    {
        const char* q = p + 1;
        if (*q == '+' || *q == '-')
            ++q;
        if (!IsDigit(*q))
            return nullptr;
        while (IsDigit(*q))
            ++q;
        p = q;
    }
    return p;
}

// The scratch all colour-matrix components share, as the parses leave it.
std::mutex g_scratchMutex;
std::array<float, 25> g_scratch{};
int g_scratchCount = 0;
} // namespace

bool ParseMatrixNumbers(const char* text, std::array<float, 25>& scratch, int& count)
{
    const char* p = text;
    for (int entry = 0; entry < 25; ++entry)
    {
        p = SkipSpace(p);
        const char* end = MatchReal(p);
        if (!end)
            return false;
        // The whole match stored: no count beyond the array's end, whatever the caller's
        // count was.
        if (count >= 0 && count < 25)
            scratch[static_cast<size_t>(count)] =
                static_cast<float>(kestrune::ParseDoubleC(std::string(p, end).c_str()));
        ++count;
        p = SkipSpace(end);
        if (*p != ',')
            return false;
        ++p;
    }
    return *p == '\0';
}

std::array<float, 25> CInstColourMatrix::ScratchSnapshot()
{
    std::lock_guard<std::mutex> lock(g_scratchMutex);
    return g_scratch;
}

CInstColourMatrix::CInstColourMatrix(int16_t typeId, CSynth*, CInstCustom* parent, int x, int y)
    : CInst(typeId, nullptr, parent, x, y)
{
    QueueForAfterLoad();
}

CString CInstColourMatrix::GetName()
{
    return LoadResourceString(20954);
}

CString CInstColourMatrix::GetHelp()
{
    return LoadResourceString(20953);
}

void CInstColourMatrix::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (inIndex == 1)
        ParseMatrixText(stamp);
}

void CInstColourMatrix::ReLinkStreamInputs()
{
    ParseMatrixText(NewStamp());
}

bool CInstColourMatrix::R2L_GetBoolean(uint32_t, int outIndex)
{
    return outIndex == 1 && m_valid;
}

ColourMatrix* CInstColourMatrix::R2L_GetColorMatrix(uint32_t, int)
{
    m_outMatrix = m_matrix;
    return &m_outMatrix;
}

void CInstColourMatrix::ParseMatrixText(uint32_t stamp)
{
    CInstInput* in = GetInput(0);
    CString text = in ? in->R2L_GetString(stamp) : CString();
    text.TrimRight();
    // The last number needs no separator of its own; an empty text stays empty and fails.
    if (!text.IsEmpty() && text.GetString()[text.GetLength() - 1] != ',')
        text += ",";

    // Parses on other threads share the scratch: parse and copy it under the lock, so that a
    // matrix never mixes the numbers of two texts. What this parse did not reach keeps the
    // earlier parses' numbers.
    std::array<float, 25> numbers;
    {
        std::lock_guard<std::mutex> lock(g_scratchMutex);
        g_scratchCount = 0;
        m_valid = ParseMatrixNumbers(SkipSpace(text.GetString()), g_scratch, g_scratchCount);
        numbers = g_scratch;
    }
    // Receivers that pull while the trigger travels still see the previous matrix.
    if (CInstOutput* out = GetOutput(1))
        out->L2R_TriggerId(NewStamp());
    std::memcpy(m_matrix.m, numbers.data(), sizeof m_matrix.m);
    m_outMatrix = m_matrix;
}

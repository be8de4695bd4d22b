/*
 * Keeps an array of strings that triggers edit in place and that readers get as a pointer, a count
 * or one joined string. An edit pulls its operands, changes the array and ends in Send, which
 * passes the trigger on. An index out of range returns before Send, so nothing downstream is
 * triggered.
 */
#include "components/strings/CInstStringArray.h"

#include "components/strings/StringArrayRecord.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "platform/mfc/CArchive.h"
#include "resources/StringResources.h"

CInstStringArray::CInstStringArray(int typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInst(static_cast<int16_t>(typeId), engine, parent, x, y)
{
}

CString CInstStringArray::GetName()
{
    return LoadResourceString(25547);
}
CString CInstStringArray::GetHelp()
{
    return LoadResourceString(25546);
}

void CInstStringArray::LoadBinData(CArchive& ar, int16_t version)
{
    // Cleared before the version check, so data older than version 70 leaves an empty array and
    // not the previous contents.
    m_strings.clear();
    if (version >= 70)
        kestrune::ReadStringArrayRecord(ar, m_strings);
}

void CInstStringArray::SaveBinData(CArchive& ar)
{
    kestrune::WriteStringArrayRecord(ar, m_strings);
}

bool CInstStringArray::TriggersOnInput(int inIndex)
{
    return inIndex == 4;
}

int CInstStringArray::R2L_GetInt(uint32_t, int outIndex)
{
    return outIndex == 2 ? static_cast<int>(m_strings.size()) : 0;
}

CString CInstStringArray::R2L_GetString(uint32_t, int)
{
    std::string all;
    for (const CString& s : m_strings)
        all += s.Str();
    return CString(std::move(all));
}

std::vector<CString>* CInstStringArray::R2L_GetStringArray(uint32_t, int)
{
    // Hands out the live array, not a copy: a caller that keeps the pointer sees later edits.
    return &m_strings;
}

// Output 0 reports every completed edit, output 1 changed contents and output 2 the count.
// Clearing skips output 1; a set within the current size skips output 2.
void CInstStringArray::Send(uint32_t stamp, bool changed, bool countChanged)
{
    RenewStamp(&stamp);
    if (CInstOutput* out = GetOutput(0))
        out->L2R_TriggerId(stamp);
    if (changed)
        if (CInstOutput* out = GetOutput(1))
            out->L2R_TriggerId(stamp);
    if (countChanged)
        if (CInstOutput* out = GetOutput(2))
            out->L2R_TriggerId(stamp);
}

void CInstStringArray::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    const size_t before = m_strings.size();
    auto pullIndex = [this]
    {
        CInstInput* in = GetInput(1);
        return in ? in->R2L_GetInt(NewStamp()) : 0;
    };
    auto pullValue = [this]
    {
        CInstInput* in = GetInput(0);
        return in ? in->R2L_GetString(NewStamp()) : CString();
    };
    switch (inIndex)
    {
    case 2: // set
    case 5: // insert
    {
        const CString value = pullValue();
        const int index = pullIndex();
        if (index < 0 || index > kestrune::kMaxStringArrayIndex)
            return;
        const size_t at = static_cast<size_t>(index);
        // Past the end, set and insert do the same: with 2 elements and index 4 the array grows to
        // 5, and elements 2 and 3 are empty.
        if (at >= m_strings.size())
        {
            m_strings.resize(at + 1);
            m_strings[at] = value;
        }
        else if (inIndex == 2)
            m_strings[at] = value;
        else
            m_strings.insert(m_strings.begin() + index, value);
        Send(stamp, true, m_strings.size() != before);
        return;
    }
    case 3: // clear
        m_strings.clear();
        Send(stamp, false, true);
        return;
    case 4: // take over
    {
        CInstInput* in = GetInput(4);
        const std::vector<CString>* source = in ? in->R2L_GetStringArray(NewStamp()) : nullptr;
        // No source counts as an empty one. When the input leads back to this very array, nothing
        // is copied, because assigning a vector from its own range is undefined.
        if (!source)
            m_strings.clear();
        else if (source != &m_strings)
            m_strings.assign(source->begin(), source->end());
        Send(stamp, true, true);
        return;
    }
    case 6: // delete
    {
        const int index = pullIndex();
        if (index < 0 || static_cast<size_t>(index) >= m_strings.size())
            return;
        m_strings.erase(m_strings.begin() + index);
        Send(stamp, true, true);
        return;
    }
    default:
        return;
    }
}

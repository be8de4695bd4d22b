/*
 * Holds a list of strings that triggers and loading change and that the outputs read. The front is
 * the next string out for both classes, so reading and removing need no case distinction; IsStack
 * decides only where a push goes and in which order the list is stored.
 */
#include "components/strings/CInstStringQueue.h"

#include "components/strings/StringArrayRecord.h"
#include "platform/mfc/CArchive.h"
#include "resources/StringResources.h"

KESTRUNE_STRING_TEXTS(CInstStringQueue, 24876, 24877)
KESTRUNE_STRING_TEXTS(CInstStringStack, 25472, 25473)

using namespace kestrune;

void CInstStringQueueBase::Push(const CString& s)
{
    if (IsStack())
        m_list.insert(m_list.begin(), s);
    else
        m_list.push_back(s);
}

void CInstStringQueueBase::LoadBinData(CArchive& ar, int16_t)
{
    std::vector<CString> read;
    ReadStringArrayRecord(ar, read);
    m_list.clear();
    // The record starts at the bottom of the stack, the list at its top. Pushing a, b, c gives the
    // list c, b, a and the record a, b, c.
    if (IsStack())
        m_list.assign(read.rbegin(), read.rend());
    else
        m_list = std::move(read);
}

void CInstStringQueueBase::SaveBinData(CArchive& ar)
{
    if (!IsStack())
    {
        WriteStringArrayRecord(ar, m_list);
        return;
    }
    WriteStringArrayRecord(ar, std::vector<CString>(m_list.rbegin(), m_list.rend()));
}

bool CInstStringQueueBase::TriggersOnInput(int inIndex)
{
    return inIndex == 4;
}

int CInstStringQueueBase::R2L_GetInt(uint32_t, int outIndex)
{
    return outIndex == 1 ? static_cast<int>(m_list.size()) : 0;
}

CString CInstStringQueueBase::R2L_GetString(uint32_t, int outIndex)
{
    return outIndex == 0 && !m_list.empty() ? m_list.front() : CString();
}

std::vector<CString>* CInstStringQueueBase::R2L_GetStringArray(uint32_t, int outIndex)
{
    // This is the live list, not a copy, so a later push or removal shows through the pointer.
    return outIndex == 2 ? &m_list : nullptr;
}

void CInstStringQueueBase::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    switch (inIndex)
    {
    case 1:
        Push(PullString(this, 0, NewStamp()));
        break;
    case 2:
        // Removing from an empty list fires nothing, whereas clearing an empty list below still
        // does.
        if (m_list.empty())
            return;
        m_list.erase(m_list.begin());
        break;
    case 3:
        m_list.clear();
        break;
    case 4:
    {
        const std::vector<CString>* source = PullStringArray(this, 4, NewStamp());
        if (!source)
            return;
        // The input may lead back to this component's own output 2. Assigning a vector from its
        // own range is undefined, so the list then stays as it is, but the outputs still fire.
        if (source != &m_list)
            m_list.assign(source->begin(), source->end());
        break;
    }
    default:
        return;
    }
    RenewStamp(&stamp);
    TriggerOutputs(this, stamp);
}

// The edit state of a multi-line text: the text, the flags set on lines (line index to a
// non-zero value; the code editor's marks) and the first visible line. Undo keeps two of them
// per edit; two states are the same edit state when all three parts are equal.
#pragma once

#include "engine/CStateData.h"
#include "platform/mfc/CString.h"

#include <cstdint>
#include <map>
#include <memory>

class CMultiLineStateData : public CStateData
{
  public:
    std::unique_ptr<CStateData> Clone() const override
    {
        return std::make_unique<CMultiLineStateData>(*this);
    }
    bool SameAs(const CMultiLineStateData& other) const
    {
        return m_text == other.m_text && m_lineFlags == other.m_lineFlags &&
               m_topLine == other.m_topLine;
    }

    CString m_text;
    std::map<int32_t, int32_t> m_lineFlags;
    int32_t m_topLine = 0;
};

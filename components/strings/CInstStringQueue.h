// The string queue (first in, first out) and the string stack (last in, first out). Both
// hold their strings as the array output 2 answers: element 0 is the next string to come
// out (the oldest of the queue, the top of the stack). The queue saves that order, the
// stack saves from the bottom to the top.
#pragma once

#include "components/strings/StringComponent.h"

class CInstStringQueueBase : public CInst
{
  public:
    using CInst::CInst;
    void LoadBinData(CArchive& ar, int16_t version) override;
    void SaveBinData(CArchive& ar) override;
    bool TriggersOnInput(int inIndex) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    CString R2L_GetString(uint32_t stamp, int outIndex) override;
    std::vector<CString>* R2L_GetStringArray(uint32_t stamp, int outIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;

    std::vector<CString> m_list;

  protected:
    virtual bool IsStack() const = 0;

  private:
    void Push(const CString& s);
};

class CInstStringQueue : public CInstStringQueueBase
{
    KESTRUNE_STRING_COMPONENT(CInstStringQueue, CInstStringQueueBase)
  protected:
    bool IsStack() const override { return false; }
};

class CInstStringStack : public CInstStringQueueBase
{
    KESTRUNE_STRING_COMPONENT(CInstStringStack, CInstStringQueueBase)
  protected:
    bool IsStack() const override { return true; }
};

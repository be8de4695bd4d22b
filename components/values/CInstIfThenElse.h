// CInstIfThenElse (1006): the text case selector. A pull compares the value of input 1 (read
// as an int, a float or a text, as the type name of input 0 says: "int", "float", anything
// else) with each entry of the case list (input 3) under one operator (input 2: "=", "<",
// "<=", ">=", ">"; anything else tests equality) and answers the result text (input 4) at the
// first case that passes, or the default text (input 5). Case texts are read as atol and atof
// read them, in the C locale. Triggers pass on once per stamp; nothing is computed then.
#pragma once

#include "engine/CInst.h"

class CInstIfThenElse : public CInst
{
  public:
    static constexpr int kTypeId = 1006;
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstIfThenElse"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    CString R2L_GetString(uint32_t stamp, int outIndex) override;
};

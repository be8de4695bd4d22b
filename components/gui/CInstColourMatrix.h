// The colour matrix component: 25 numbers of a text, each followed by ",", make a matrix
// (row by row); a trigger at input 1 parses the text again, and so does the step after a
// load. Output 1 answers whether the whole text matched.
#pragma once

#include "engine/CInst.h"
#include "gui/GuiValues.h"

#include <array>

// The matrix grammar over `text`: white space (isspace) skipped before each token, then
// exactly 25 entries of a real number followed by ",". Each number matched is stored in
// `scratch` at `count`, and `count` goes up, also when the parse fails later. Answers whether
// the grammar matched and consumed the whole text.
bool ParseMatrixNumbers(const char* text, std::array<float, 25>& scratch, int& count);

class CInstColourMatrix : public CInst
{
  public:
    CInstColourMatrix(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstColourMatrix"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void ReLinkStreamInputs() override;
    bool R2L_GetBoolean(uint32_t stamp, int outIndex) override;
    ColourMatrix* R2L_GetColorMatrix(uint32_t stamp, int outIndex) override;

    // The process-wide numbers the parses of every colour-matrix component write into, copied
    // under its lock; what a failed parse does not reach stays from earlier parses.
    static std::array<float, 25> ScratchSnapshot();

  private:
    void ParseMatrixText(uint32_t stamp);

    ColourMatrix m_matrix;
    ColourMatrix m_outMatrix;
    bool m_valid = false;
};

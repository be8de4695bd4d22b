// The code editor's colouring of DSP code: the DSP grammar run with colouring actions, one
// colour range per token or coloured construct, in the order the grammar matched them.
#pragma once

#include "gui/ColourRangeList.h"
#include "platform/mfc/CString.h"

#include <cstdint>

class CDspFormatter
{
  public:
    // Colour values (0x00BBGGRR).
    static constexpr uint32_t kDirective = 0x808080; // grey
    static constexpr uint32_t kLiteral = 0x008080;   // olive
    static constexpr uint32_t kName = 0xFF0000;      // blue
    static constexpr uint32_t kBuiltin = 0x008000;   // green
    static constexpr uint32_t kOperator = 0xFF00FF;  // magenta

    // Appends the ranges of `text` (up to its first NUL) to `ranges`, offsets from the start of
    // the text, and answers -1 when the text is valid DSP code, else the offset where parsing
    // stopped: the first character of the first declaration or statement that does not parse.
    // The ranges recorded up to there stay. Each call has its own state, so calls may overlap.
    static int32_t FormatCode(CString text, ColourRangeList& ranges);
};

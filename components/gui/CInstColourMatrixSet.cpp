// Row, column and value from inputs 1 to 3; outside 0..4 nothing is written.
#include "components/gui/CInstColourMatrixSet.h"

#include "engine/CInstInput.h"
#include "resources/StringResources.h"

// Passes a colour matrix through with one element replaced. A pull fetches the matrix from input
// 0, then row, column and value under the same stamp, and returns the very object it received, so
// this component keeps no matrix of its own.
CInstColourMatrixSet::CInstColourMatrixSet(int16_t typeId, CSynth*, CInstCustom* parent, int x,
                                           int y)
    : CInst(typeId, nullptr, parent, x, y)
{
}

CString CInstColourMatrixSet::GetName()
{
    return LoadResourceString(20956);
}

CString CInstColourMatrixSet::GetHelp()
{
    return LoadResourceString(20955);
}

ColourMatrix* CInstColourMatrixSet::R2L_GetColorMatrix(uint32_t stamp, int)
{
    CInstInput* matrixIn = GetInput(0);
    ColourMatrix* matrix = matrixIn ? matrixIn->R2L_GetColorMatrix(stamp) : nullptr;
    if (!matrix)
        return nullptr;
    CInstInput* rowIn = GetInput(1);
    CInstInput* columnIn = GetInput(2);
    CInstInput* valueIn = GetInput(3);
    const int row = rowIn ? rowIn->R2L_GetInt(stamp) : 0;
    const int column = columnIn ? columnIn->R2L_GetInt(stamp) : 0;
    const float value = valueIn ? valueIn->R2L_GetFloat(stamp) : 0.0f;
    // Elements lie row by row, five to a row: row 3, column 3 is index 18. Without row and column
    // inputs both indices are 0, so the value goes to element 0.
    if (row >= 0 && row <= 4 && column >= 0 && column <= 4)
        matrix->m[row * 5 + column] = value;
    return matrix;
}

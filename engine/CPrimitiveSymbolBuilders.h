// Ready-made builders for the recurring kinds of component symbol (the standard box with a
// title, edit boxes, module inputs and outputs, converters, two-input operators) and the
// layout that sizes a standard box to its measured title and labels. The catalogue calls
// them on a fresh symbol; the plain operations they build on are members of
// CPrimitiveSymbol. "in" and "out" are connector type ids; builders leave the descriptions of
// their connectors empty and, like every shape-adding operation, add no shapes in run modes
// 1 and 2.
#pragma once

#include "platform/gdiplus/GdiPlusTypes.h"

class CPrimitiveSymbol;
class CString;
class ITextMeasurer;

// Box (-1, 0, 11, 11), a body 9 wide and a title bar with the name; the badge is shown
// unless titleFlag is set. The name is a string resource id (0 = empty) or a text.
void BuildStandardSymbol(CPrimitiveSymbol& s, unsigned nameId, bool titleFlag);
void BuildStandardSymbol(CPrimitiveSymbol& s, const CString& name, bool titleFlag);
// Also stores the named area "editArea" (1, 0, width - 4, 2) in every run mode.
void BuildEditSymbol(CPrimitiveSymbol& s, int in, int out, Gdiplus::ARGB colour,
                     const CString& name, float width);
void BuildModuleInputSymbol(CPrimitiveSymbol& s, int type, const CString& name);
void BuildModuleOutputSymbol(CPrimitiveSymbol& s, int type, const CString& name);
// "B2T" and "B2F" draw a rising or falling edge; any other text is drawn itself.
void BuildConversionIconSymbol(CPrimitiveSymbol& s, int in, int out, const CString& text,
                               float width);
// The operator text chooses the icon (a text without one is drawn itself); it does not name
// the symbol.
void BuildOperatorSymbol(CPrimitiveSymbol& s, int in1, int in2, int out, Gdiplus::ARGB fillColour,
                         Gdiplus::ARGB lineColour, const CString& op);
void BuildOneInOneOutSymbol(CPrimitiveSymbol& s, int in, int out, const CString& name);
// A second output of type String at (4, 3).
void BuildTextBoxConverterSymbol(CPrimitiveSymbol& s, int in, int out, const CString& name);

// Widens a standard box to fit its title and labels and moves outputs and output labels to
// the body's right edge. Does nothing in run modes 1 and 2 or without a measurer; throws the
// integer 42 when the symbol's first two shapes are not a standard background and title.
void LayOutSymbolConnectors(ITextMeasurer* measurer, CPrimitiveSymbol& s);

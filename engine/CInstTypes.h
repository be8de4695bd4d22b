// Forward declarations of the types that travel through the component interface but belong
// to other parts of the system (drawing values, voices, properties panels, undo states ...).
// The component model passes them on without looking inside; each is defined where it is
// used. The one record the model itself reads is WndArea's owner, to prefer the active module
// GUI's answer among several links.
#pragma once

#include "platform/gdiplus/GdiPlusTypes.h"

#include <cstdint>
#include <vector>

namespace Gdiplus
{
class Bitmap; // what a Bitmap pull hands out: the producer's drawing bitmap
}

class CInst;
class CInstCustom;
class CInstInput;
class CInstOutput;
class CInstModuleGui;
class CLink;
class CSynth;
class CSoundProcess;
class CTimedEventBase;
class CPrimitiveSymbol;
class CStateData;
struct CMouseEventInfo;
struct MidiMessage;
struct StreamCodeBuffer;
struct StreamInitContext;

struct Area; // a rectangle in grid units: areas and view areas (gui/GuiValues.h)
using AreaValue = Area;
using ViewArea = Area;
struct GuiItemSelection;  // a module GUI found along a view chain, with its transforms
struct StringFormatValue; // text layout of the GUI types
struct PointArrayValue;   // a list of points (gui/GuiValues.h)
struct ColourValue;       // an ARGB colour value
struct ColourMatrix;      // a colour matrix value
struct PenValue;          // a pen description
struct FontValue;         // a font description
struct BitmapArray;       // a list of bitmaps (gui/GuiValues.h)
struct MemoryBlock;       // a block of bytes
struct MemoryBlockArray;  // a list of memory blocks
struct MousePositionInfo; // what a GUI component answers about a point
class ParseRule;          // the parse-rule handle a grammar component owns
struct HitRecord;         // what a component's schematic hit test found
struct PropertiesPanel;   // a component's properties panel

// The window area a GUI chain answers: the module GUI that produced it leads, the drawing
// subsystem adds the rest.
struct WndArea
{
    CInst* m_pModuleGui = nullptr;
};

using CInstList = std::vector<CInst*>;
using GuiItemList = std::vector<GuiItemSelection>;

// The grid-unit converters. The float and area pulls share one scaling step each; the
// trigger pass-through is the same for all four.
#include "gui/CInstGridToPixel.h"

#include "catalogue/ComponentFactory.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "gui/GridUnits.h"
#include "resources/StringResources.h"

namespace
{
// Passes the trigger on to output 0 with the same stamp, once per stamp.
void PassTriggerOnce(CInst* self, int32_t* lastStamp, uint32_t stamp)
{
    // The stamp is recorded before it is passed on, so a trigger that loops back with the same
    // stamp ends here. Only the latest stamp is remembered: the sequence 5, 6, 5 passes three
    // times.
    if (!CInst::SetIntIfChanged(static_cast<int32_t>(stamp), lastStamp))
        return;
    // Without an output 0 the trigger goes nowhere, yet its stamp still counts as seen.
    if (CInstOutput* out = self->GetOutput(0))
        out->L2R_TriggerId(stamp);
}

// Input 0's float (the sum of its links, 0 unlinked) times the factor.
float ScaledFloat(CInst* self, uint32_t stamp, float factor)
{
    CInstInput* in = self->GetInput(0);
    return (in ? in->R2L_GetFloat(stamp) : 0.0f) * factor;
}

// The own area: zero, or input 0's area with each field times the factor.
AreaValue* ScaledArea(CInst* self, AreaValue* own, uint32_t stamp, float factor)
{
    *own = AreaValue{};
    // The own area has been zeroed by now, so a missing input or a null area gives zeros and not
    // the values of an earlier pull.
    CInstInput* in = self->GetInput(0);
    // The result goes into the own area and the input's area is only read. Position and size are
    // scaled alike: (1, 2, 3, 4) times 8 gives (8, 16, 24, 32).
    if (const AreaValue* a = in ? in->R2L_GetArea(stamp) : nullptr)
        *own = AreaValue{a->x * factor, a->y * factor, a->width * factor, a->height * factor};
    // This points into the component itself. Callers must not free it, and the next pull
    // overwrites its contents.
    return own;
}

// Gives each class a plain function with the same signature, which is what the registration below
// takes. The object is created with new and handed over as a raw pointer.
template <class T> CInst* Make(int typeId, CSynth* engine, CInstCustom* parent, int x, int y)
{
    return new T(typeId, engine, parent, x, y);
}
} // namespace

CInstGridToPixel::CInstGridToPixel(int typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInst(static_cast<int16_t>(typeId), engine, parent, x, y)
{
}
CString CInstGridToPixel::GetName() { return LoadResourceString(22373); }
// In all four classes the help text's resource id is one below the name's.
CString CInstGridToPixel::GetHelp() { return LoadResourceString(22372); }
// The output index is ignored. An input of 2 grid units gives 16 pixels.
float CInstGridToPixel::R2L_GetFloat(uint32_t stamp, int) { return ScaledFloat(this, stamp, kGridToPixels); }
void CInstGridToPixel::L2R_TriggerId(uint32_t stamp, int) { PassTriggerOnce(this, &m_lastStamp, stamp); }

CInstPixelToGrid::CInstPixelToGrid(int typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInst(static_cast<int16_t>(typeId), engine, parent, x, y)
{
}
CString CInstPixelToGrid::GetName() { return LoadResourceString(24675); }
CString CInstPixelToGrid::GetHelp() { return LoadResourceString(24674); }
// The reverse of the grid-to-pixel pull: 16 pixels give 2 grid units.
float CInstPixelToGrid::R2L_GetFloat(uint32_t stamp, int) { return ScaledFloat(this, stamp, kPixelsToGrid); }
void CInstPixelToGrid::L2R_TriggerId(uint32_t stamp, int) { PassTriggerOnce(this, &m_lastStamp, stamp); }

CInstGridToPixelArea::CInstGridToPixelArea(int typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInst(static_cast<int16_t>(typeId), engine, parent, x, y)
{
}
CString CInstGridToPixelArea::GetName() { return LoadResourceString(22375); }
CString CInstGridToPixelArea::GetHelp() { return LoadResourceString(22374); }
AreaValue* CInstGridToPixelArea::R2L_GetArea(uint32_t stamp, int)
{
    // Each instance has its own m_area, so two converters never overwrite each other's result.
    return ScaledArea(this, &m_area, stamp, kGridToPixels);
}
void CInstGridToPixelArea::L2R_TriggerId(uint32_t stamp, int) { PassTriggerOnce(this, &m_lastStamp, stamp); }

CInstPixelToGridArea::CInstPixelToGridArea(int typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInst(static_cast<int16_t>(typeId), engine, parent, x, y)
{
}
CString CInstPixelToGridArea::GetName() { return LoadResourceString(24677); }
CString CInstPixelToGridArea::GetHelp() { return LoadResourceString(24676); }
AreaValue* CInstPixelToGridArea::R2L_GetArea(uint32_t stamp, int)
{
    return ScaledArea(this, &m_area, stamp, kPixelsToGrid);
}
void CInstPixelToGridArea::L2R_TriggerId(uint32_t stamp, int) { PassTriggerOnce(this, &m_lastStamp, stamp); }

void RegisterGridToPixelFactories()
{
    // The ids do not follow the order of the class definitions: each direction has its float class
    // first and its area class next, so 423 is an area converter and 424 a float one.
    RegisterComponentFactory(422, Make<CInstGridToPixel>);
    RegisterComponentFactory(423, Make<CInstGridToPixelArea>);
    RegisterComponentFactory(424, Make<CInstPixelToGrid>);
    RegisterComponentFactory(425, Make<CInstPixelToGridArea>);
}

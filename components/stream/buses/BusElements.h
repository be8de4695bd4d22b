// What the two bus components share: the element names read from their names input, and the
// connector lists that follow the names. Element connectors are never deleted while linked:
// surplus unlinked ones move to a spare list (front = lowest former position) and come back as
// the same objects, in their old order, when the list grows again or a spare regains a link.
// A saved schematic counts element connectors in one byte, so a list stops at 255.
#pragma once

#include "engine/CInOutSymbol.h"
#include "engine/CInstConnector.h"
#include "platform/gdiplus/GdiPlusTypes.h"
#include "platform/mfc/CString.h"

#include <cstddef>
#include <vector>

class CInst;
class CSynth;
class ITextMeasurer;
namespace Gdiplus
{
class Graphics;
}

namespace bus_elements
{
inline constexpr size_t kMaxElements = 255;
inline constexpr const char kNotApplicable[] = "*not applicable";

// The pieces of a comma-separated list, each trimmed; line breaks separate too, empty pieces
// stay, an empty text gives none.
std::vector<CString> SplitNames(const CString& text);

// The element count a connector list may hold: at most kMaxElements, with a message each time
// a list asks for more (a saved schematic counts the connectors in one byte).
size_t LimitElementCount(size_t wanted);

// Brings the element connectors (those of `list` after the first `fixed`) up to `elements`:
// spares up to the last linked one come back first (typed by `linkedType`, Template when it
// answers 0), then the other spares in order (Template), then `make(index)` creates new ones.
template <class T, class LinkedType, class Make>
void SyncConnectors(std::vector<T*>& list, size_t fixed, std::vector<T*>& spares, size_t elements,
                    LinkedType linkedType, Make make)
{
    elements = LimitElementCount(elements);
    size_t lastLinked = spares.size();
    for (size_t i = 0; i < spares.size(); ++i)
        if (spares[i]->GetLinkCount() > 0)
            lastLinked = i;
    if (lastLinked < spares.size())
    {
        for (size_t i = 0; i <= lastLinked; ++i)
        {
            T* connector = spares[i];
            const int type = linkedType(connector);
            connector->SetType(type ? type : kConnectorTypeTemplate);
            connector->m_index = static_cast<uint8_t>(list.size());
            list.push_back(connector);
        }
        spares.erase(spares.begin(), spares.begin() + static_cast<std::ptrdiff_t>(lastLinked + 1));
    }
    while (list.size() - fixed < elements && !spares.empty())
    {
        T* connector = spares.front();
        spares.erase(spares.begin());
        connector->SetType(kConnectorTypeTemplate);
        connector->m_index = static_cast<uint8_t>(list.size());
        list.push_back(connector);
    }
    while (list.size() - fixed < elements)
        list.push_back(make(list.size()));
}

// Moves unlinked element connectors off the end of `list` to the front of `spares`, down to
// `elements`; a linked one stops it.
template <class T>
void TrimConnectors(std::vector<T*>& list, size_t fixed, std::vector<T*>& spares, size_t elements)
{
    while (list.size() - fixed > elements)
    {
        T* last = list.back();
        if (last->GetLinkCount() > 0)
            return;
        list.pop_back();
        spares.insert(spares.begin(), last);
    }
}

// The indices of `names` equal to `name` (byte-wise), in order.
template <class Each>
void ForEachNamed(const std::vector<CString>& names, const CString& name, Each each)
{
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name)
            each(i);
}

// The first index equal to `name`, or names.size().
size_t FindFirst(const std::vector<CString>& names, const CString& name);

// The glue kinds that copy an element of `type` into a bus end's slot: load and store.
int LoadGlueKind(int type);
int StoreGlueKind(int type);

// A label too wide for `limit` pixels: the first character with "...", grown one character
// at a time while the candidate stays narrower and characters remain; what is shown is the
// text up to one character before the last candidate's "...", followed by "...".
CString ShortenLabel(ITextMeasurer& measurer, const CString& text, float emPixels, float limit);

// The element label pills of a bus component at (px, py), zoom z: one per text, row k of the
// element list (texts[k] empty: none). Bus end pills start 1.2 units in, rounded at the left;
// bus group pills 0.7 units in, rounded at the right.
void DrawElementLabels(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom, float width,
                       const std::vector<CString>& texts, bool busEnd);

// After a routing change of a stream component: every output announces the offset change,
// then (unless the engine holds its stream rebuilds back) relinks with one new stamp, each
// under the engine lock.
void RelinkStreamOutputs(CInst& component, CSynth& engine);
} // namespace bus_elements

// Connector types. Every connector carries one of 52 connector-type ids (a float value, a
// trigger, a mono stream, a bitmap, MIDI, a bus ...). Each id has one process-wide
// CInOutSymbol with the type's name, its colour (links take the colour of their output's
// type) and its glyph: the little disc drawn on the connector, as a list of graphics objects.
// Connectors hold a pointer to their type's symbol; component type descriptions name their
// connectors' types by id.
//
// The types are data (engine/ConnectorTypes.def, one row per id). The table is built on first
// use (a plain flag, no lock: the first call comes from the single thread that loads
// schematics) and destroyed at process exit. Six ids have no type (10, 11, 19, 22, 26, 40).
//
// Besides the table: the type classes that linking, compiling and conversion code ask about
// (stream, mono, poly, memory ...), the list of types that user-editable boundary connectors
// offer, and the sort order of type ids.
#pragma once

#include "code/asm/CodeCache.h"

#include "platform/gdiplus/GdiPlusTypes.h"
#include "platform/mfc/CObject.h"

#include <memory>
#include <vector>

class CGraphicsObj;

// The type ids by name (engine/ConnectorTypes.def), and the number of slots.
enum ConnectorTypeId : int
{
#define CONNECTOR_TYPE(id, identifier, ...) kConnectorType##identifier = id,
#define EMPTY_CONNECTOR_TYPE(id)
#define RETIRED_CONNECTOR_TYPE(id, successor)
#include "engine/ConnectorTypes.def"
#undef CONNECTOR_TYPE
#undef EMPTY_CONNECTOR_TYPE
#undef RETIRED_CONNECTOR_TYPE
};

// One enumerator per row, the empty slots included: the last one counts the slots.
namespace connector_type_rows
{
enum : int
{
#define CONNECTOR_TYPE(id, ...) Slot##id,
#define EMPTY_CONNECTOR_TYPE(id) Slot##id,
#define RETIRED_CONNECTOR_TYPE(id, successor) Slot##id,
#include "engine/ConnectorTypes.def"
#undef CONNECTOR_TYPE
#undef EMPTY_CONNECTOR_TYPE
#undef RETIRED_CONNECTOR_TYPE
    SlotCount
};
} // namespace connector_type_rows
constexpr int kConnectorTypeCount = connector_type_rows::SlotCount;

// The classes of IsConnectorTypeInClass.
enum ConnectorTypeClass : int
{
    kTypeClassStream = 0,         // every stream type
    kTypeClassFloatStream = 1,    // single-precision float streams
    kTypeClassDoubleStream = 2,   // double-precision streams
    kTypeClassBoolStream = 3,     // boolean streams
    kTypeClassMono = 4,           // mono streams
    kTypeClassPoly = 5,           // poly streams
    kTypeClassPlainStream = 6,    // streams that are neither mono nor poly
    kTypeClassFloatMonoPoly = 7,  // float mono and poly streams
    kTypeClassDoubleMonoPoly = 8, // double mono and poly streams
    kTypeClassBoolMonoPoly = 9,   // boolean mono and poly streams
    kTypeClassFloatOrBool = 10,   // float or boolean streams
    kTypeClassDouble = 11,        // double-precision streams (same members as 2)
    kTypeClassMonoOrPoly = 12,    // mono or poly streams
    kTypeClassMemory = 13,        // memory types
    kTypeClassCount = 14,
};

class CInOutSymbol : public CObject
{
  public:
    struct GlyphEntry
    {
        std::unique_ptr<CGraphicsObj> shape;
        bool castsShadow;
    };

    CInOutSymbol(int typeId, const CString& name, Gdiplus::ARGB colour);
    ~CInOutSymbol() override;
    const char* GetRuntimeClassName() const override { return "CInOutSymbol"; }

    int GetTypeId() const { return m_typeId; }
    CString GetName() const { return m_name; }
    Gdiplus::ARGB GetColour() const { return m_colour; }
    const std::vector<GlyphEntry>& GetGlyph() const { return m_glyph; }
    void AddGlyphShape(std::unique_ptr<CGraphicsObj> shape, bool castsShadow);

    // Draws the glyph at (shape coordinates + (x, y)) x zoom; in a shadow pass the shapes that
    // cast a shadow draw their shadow instead of themselves.
    void Draw(Gdiplus::Graphics* graphics, float zoom, float x, float y, bool shadow) const;
    // Draws the glyph centred in the rectangle with a radius of 1 mapped to half its smaller
    // side; nothing for an empty rectangle.
    void DrawInRect(Gdiplus::Graphics* graphics, const Gdiplus::RectF& rect, bool shadow) const;

  private:
    int m_typeId;
    CString m_name;
    std::vector<GlyphEntry> m_glyph;
    Gdiplus::ARGB m_colour;
};

// The 52 slots, built on the first call.
CInOutSymbol* const* GetConnectorTypeTable();
// Null for ids outside 0..51 and for the empty slots.
CInOutSymbol* GetConnectorTypeSymbol(int id);
// Empty for ids outside 0..51 and for the empty slots.
CString GetConnectorTypeName(int id);

// The type a stored id stands for: the successor of a retired id (10, 19, 26), else the id.
int CurrentConnectorType(int id);

bool IsConnectorTypeInClass(int id, int cls);
// The value kind of a stream connector type: double streams, boolean streams, else float.
StreamValueKind GetStreamValueKind(int connectorType);
// The 39 ids that user-editable connectors offer, in display order.
std::vector<int> GetConnectorTypeChoices();
// Template (20) and the empty type (0) first, the rest by id. A strict weak order, so it
// can sort.
bool ConnectorTypeOrderLess(int a, int b);

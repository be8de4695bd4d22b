// Component type descriptions. Every primitive component type of the catalogue has one
// CPrimitiveSymbol: its name, its box on the schematic grid, the graphics shapes of its body
// (background, title, connector labels, icon), named areas that components look up at run
// time ("editArea" of edit boxes), its tags (release state, toolbox category, catalogue
// flags) and the definitions of its inputs and outputs (connector type, description,
// position). A component looks up its symbol by type id when it is constructed, creates its
// connectors from the definitions and draws its body through the shapes.
//
// The symbols live in one process-wide table of 1200 slots indexed by type id, filled once by
// the catalogue through the builder operations (defined in CPrimitiveSymbolBuilders.cpp) and
// never changed afterwards. In run modes 1 and 2 no shapes are built: symbols then carry only
// names, boxes, connector definitions, tags and named areas.
//
// Geometry is in grid units relative to the component's position, y downwards; connector i
// (from 1) sits at y = 2i + 1, inputs at x = 0, outputs at the body's right edge.
#pragma once

#include "platform/gdiplus/GdiPlusTypes.h"
#include "platform/mfc/CObject.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class CGraphicsObj;
class CInOutSymbol;
class ITextMeasurer;

constexpr int kPrimitiveSymbolCount = 1200;
// Type ids 662 to 999 hold none of the published types: the types this project adds take their
// ids there (catalogue rows at the end of catalogue/PrimitivesPart2.def), so the published
// counts of the catalogue and the factory table stay as they are, and the tests check every
// added type by this range (docs/HOWTO-add-a-component.md).
constexpr int kAddedTypeIdFirst = 662, kAddedTypeIdLast = 999;
constexpr bool IsAddedTypeId(int id)
{
    return id >= kAddedTypeIdFirst && id <= kAddedTypeIdLast;
}

// What a shape of a symbol is, for the shadow pass and the layout.
enum SymbolShapeFlags : std::int32_t
{
    kShapeForeground = 1, // icon lines and texts, title, labels: never shadowed
    kShapeBackground = 2, // the standard body
    kShapeTitle = 4,
    kShapeInputLabel = 8,
    kShapeOutputLabel = 16,
    kShapeInputGroupLabel = 32,
    kShapeOutputGroupLabel = 64,
    kShapeAnyLabel =
        kShapeInputLabel | kShapeOutputLabel | kShapeInputGroupLabel | kShapeOutputGroupLabel,
};

struct SymbolShape
{
    std::int32_t flags;
    std::unique_ptr<CGraphicsObj> object;
};

struct ConnectorDef
{
    CInOutSymbol* type; // not owned
    CString description;
    float x; // the centre of the connector's glyph
    float y;
    // The short text drawn beside the connector, for a row that gives one besides the
    // description (empty otherwise; the shapes draw it only where they are built).
    CString label;
};

class CPrimitiveSymbol : public CObject
{
  public:
    CPrimitiveSymbol();
    ~CPrimitiveSymbol() override;
    const char* GetRuntimeClassName() const override { return "CPrimitiveSymbol"; }

    int GetTypeId() const { return m_typeId; }
    CString GetName() const { return m_name; }
    Gdiplus::RectF GetBox() const
    {
        return Gdiplus::RectF(m_boxX, m_boxY, m_boxWidth, m_boxHeight);
    }
    // The stored area, or null when the symbol has none of that name.
    const Gdiplus::RectF* GetNamedArea(const CString& name) const;
    // Exact, case-sensitive comparisons.
    bool HasTag(const CString& tag) const;
    bool HasCategory(const CString& name) const;
    // The toolbox categories (its tags of a primitive row); the toolbox replaces them.
    const std::vector<CString>& GetCategories() const { return m_categories; }
    void SetCategories(const std::vector<CString>& categories) { m_categories = categories; }
    // Empty when there are no tags.
    CString GetLastTag() const;
    const std::vector<CString>& GetTags() const { return m_tags; }
    bool UsesConnectorType(int id) const;

    const std::vector<SymbolShape>& GetShapes() const { return m_shapes; }
    const std::vector<std::unique_ptr<ConnectorDef>>& GetInputs() const { return m_inputs; }
    const std::vector<std::unique_ptr<ConnectorDef>>& GetOutputs() const { return m_outputs; }

    // Draws the body at (shape coordinates + (x, y)) x zoom. In a shadow pass the background
    // and filled icon shapes draw their shadows, the foreground draws itself.
    void DrawShapes(Gdiplus::Graphics* graphics, float zoom, float x, float y, bool shadow) const;

    // ---- building (the catalogue's operations) ----
    void SetName(const CString& name) { m_name = name; }
    void SetBox(float x, float y, float width, float height);
    // Replaces an area of the same name.
    void SetNamedArea(const Gdiplus::RectF& area, const CString& name);
    // Appends, without a duplicate check.
    void AddTag(const CString& tag) { m_tags.push_back(tag); }
    // Appends the text of a string resource (the toolbox categories are tags of this kind).
    void AddTagById(unsigned stringId);

    // Connector definitions; a type id without a connector type throws the CString
    // "Symbol %d: input symbol %d not found" (or "output"), keeping what was added before.
    // Outputs are placed at x = box width - 2 at the time of the call. Both answer the index.
    int AddInput(float y, int type, const CString& description);
    int AddOutput(float y, int type, const CString& description);
    // Connector i (from 1) at y = 2i + 1 with a label and a description from string
    // resources. A connector with a label but no description gets the label as its
    // description and no label shape.
    void AddInputById(int i, int type, unsigned labelId, unsigned descriptionId, float extraGap);
    void AddOutputById(int i, int type, unsigned labelId, unsigned descriptionId, float extraGap);
    // A label over count rows from connector first (from 1).
    void AddInputGroupLabel(int first, int count, const CString& text);
    void AddOutputGroupLabel(int first, int count, const CString& text);

    // Icon shapes. A line's rectangle is a start point and an extent. Alignment: 0 near,
    // 1 centre, 2 far. These and the label operations add nothing in run modes 1 and 2.
    void AddFilledEllipse(const Gdiplus::RectF& rect, Gdiplus::ARGB colour);
    void AddFilledRect(const Gdiplus::RectF& rect, Gdiplus::ARGB colour);
    void AddFilledRoundRect(const Gdiplus::RectF& rect, Gdiplus::ARGB colour);
    void AddLine(const Gdiplus::RectF& startAndExtent, Gdiplus::ARGB colour, float width);
    void AddText(const Gdiplus::RectF& rect, const CString& text, float height,
                 Gdiplus::ARGB colour, int alignment);
    // Stores a shape in any run mode; the operations above decide whether to call it.
    void AddShape(std::int32_t flags, std::unique_ptr<CGraphicsObj> object);

  private:
    friend CPrimitiveSymbol* NewPrimitiveSymbol(CPrimitiveSymbol** table, int id);
    int AddConnector(std::vector<std::unique_ptr<ConnectorDef>>& list, float x, float y, int type,
                     const CString& description, const char* side);

    std::int16_t m_typeId = 0;
    CString m_name;
    float m_boxX = 0, m_boxY = 0, m_boxWidth = 0, m_boxHeight = 0;
    std::map<CString, Gdiplus::RectF> m_namedAreas; // byte-wise order of the names
    std::vector<SymbolShape> m_shapes;
    std::vector<CString> m_categories; // read by HasCategory; the catalogue leaves it empty
    std::vector<CString> m_tags;
    std::vector<std::unique_ptr<ConnectorDef>> m_inputs;
    std::vector<std::unique_ptr<ConnectorDef>> m_outputs;
};

// The 1200 slots, built on the first call; an exception of the catalogue propagates and the
// table then counts as not built.
CPrimitiveSymbol* const* GetPrimitiveSymbolTable();
// Null for ids below 1 or above 1199 and for ids without a catalogue row.
CPrimitiveSymbol* GetPrimitiveSymbol(int id);

// Creates an empty symbol in slot id of a 1200-slot table (replacing one already there);
// throws the CString "Symbols array is too small" for an id outside the table.
CPrimitiveSymbol* NewPrimitiveSymbol(CPrimitiveSymbol** table, int id);
// Clears the 1200 slots and lets the catalogue fill them. Outside run modes 1 and 2 the
// catalogue gets a text measurer for the layout of standard boxes, when one is installed
// (see ITextMeasurer.h). On an exception the symbols made so far are deleted again.
void BuildPrimitiveSymbols(CPrimitiveSymbol** table);
// The catalogue's rows (defined in catalogue/DefinePrimitives.cpp): fills the table through
// NewPrimitiveSymbol and the builder operations; the measurer may be null. The model declares
// it and calls it at link time, as it does the factory's families.
void DefinePrimitiveRows(CPrimitiveSymbol** table, ITextMeasurer* measurer);
// Deletes every symbol of a 1200-slot table and clears its slots.
void DeletePrimitiveSymbols(CPrimitiveSymbol** table);

// The component type description: queries, shape drawing and the process-wide table. The
// building operations are in CPrimitiveSymbolBuilders.cpp.
#include "engine/CPrimitiveSymbol.h"

#include "engine/CInOutSymbol.h"
#include "gui/CGraphicsObj.h"
#include "gui/ITextMeasurer.h"
#include "platform/app/RunMode.h"

#include <algorithm>
#include <cstdlib>

namespace
{
// Static storage starts as all nulls, so the delete pass at the start of the first build finds
// nothing to free.
CPrimitiveSymbol* g_table[kPrimitiveSymbolCount];
bool g_built = false;

void DestroyPrimitiveSymbolTable()
{
    // The slots become null but g_built stays true, so a lookup after this point answers null and
    // does not build again.
    DeletePrimitiveSymbols(g_table);
}
} // namespace

// Constructor and destructor are defined here because the unique_ptr members need the complete
// CGraphicsObj, which the header only forward-declares.
CPrimitiveSymbol::CPrimitiveSymbol() = default;

CPrimitiveSymbol::~CPrimitiveSymbol() = default;

const Gdiplus::RectF* CPrimitiveSymbol::GetNamedArea(const CString& name) const
{
    auto it = m_namedAreas.find(name);
    // The pointer leads into the map node: adding other areas leaves it valid, and SetNamedArea
    // under the same name changes the rectangle it points to.
    return it == m_namedAreas.end() ? nullptr : &it->second;
}

bool CPrimitiveSymbol::HasTag(const CString& tag) const
{
    return std::find(m_tags.begin(), m_tags.end(), tag) != m_tags.end();
}

bool CPrimitiveSymbol::HasCategory(const CString& name) const
{
    return std::find(m_categories.begin(), m_categories.end(), name) != m_categories.end();
}

CString CPrimitiveSymbol::GetLastTag() const
{
    return m_tags.empty() ? CString() : m_tags.back();
}

bool CPrimitiveSymbol::UsesConnectorType(int id) const
{
    auto uses = [id](const std::unique_ptr<ConnectorDef>& def)
    { return def->type->GetTypeId() == id; };
    return std::any_of(m_inputs.begin(), m_inputs.end(), uses) ||
           std::any_of(m_outputs.begin(), m_outputs.end(), uses);
}

void CPrimitiveSymbol::DrawShapes(Gdiplus::Graphics* graphics, float zoom, float x, float y,
                                  bool shadow) const
{
    Gdiplus::PointF offset(x, y);
    for (const SymbolShape& shape : m_shapes)
    {
        // Only the foreground bit decides: in a shadow pass flags 5 (title and foreground) draw
        // normally, flags 2 (background) draw a shadow. Shapes added later are painted over
        // earlier ones.
        if (!shadow || (shape.flags & kShapeForeground))
            shape.object->DrawIfVisible(graphics, zoom, offset);
        else
            shape.object->DrawShadow(graphics, zoom, offset);
    }
}

void CPrimitiveSymbol::SetBox(float x, float y, float width, float height)
{
    m_boxX = x;
    m_boxY = y;
    m_boxWidth = width;
    m_boxHeight = height;
}

void CPrimitiveSymbol::SetNamedArea(const Gdiplus::RectF& area, const CString& name)
{
    m_namedAreas[name] = area;
}

void CPrimitiveSymbol::AddShape(std::int32_t flags, std::unique_ptr<CGraphicsObj> object)
{
    m_shapes.push_back(SymbolShape{flags, std::move(object)});
}

CPrimitiveSymbol* const* GetPrimitiveSymbolTable()
{
    if (!g_built)
    {
        BuildPrimitiveSymbols(g_table);
        // Set only after the build returned, so a build that threw is tried again on the next
        // call, and the exit handler is registered once.
        g_built = true;
        std::atexit(DestroyPrimitiveSymbolTable);
    }
    return g_table;
}

CPrimitiveSymbol* GetPrimitiveSymbol(int id)
{
    // Slot 0 exists in the table but is refused here; 1199 is the last id accepted.
    if (id < 1 || id >= kPrimitiveSymbolCount)
        return nullptr;
    return GetPrimitiveSymbolTable()[id];
}

CPrimitiveSymbol* NewPrimitiveSymbol(CPrimitiveSymbol** table, int id)
{
    // The cast turns a negative id into a huge value (-1 becomes 4294967295), so one comparison
    // covers both ends.
    if (static_cast<unsigned>(id) >= kPrimitiveSymbolCount)
        throw CString("Symbols array is too small");
    auto* symbol = new CPrimitiveSymbol;
    symbol->m_typeId = static_cast<std::int16_t>(id);
    // The new symbol exists before the old one is deleted, so a failed allocation leaves the slot
    // as it was.
    delete table[id];
    table[id] = symbol;
    return symbol;
}

void BuildPrimitiveSymbols(CPrimitiveSymbol** table)
{
    // A table that is built again frees the symbols it held instead of dropping them.
    DeletePrimitiveSymbols(table);
    // Text measuring is needed only to lay out standard boxes, which have no shapes in the
    // exported run modes.
    std::unique_ptr<ITextMeasurer> measurer;
    if (!IsExportedRunMode())
        measurer = CreateTextMeasurer();
    try
    {
        DefinePrimitiveRows(table, measurer.get());
    }
    catch (...)
    {
        // Rows defined before the exception are freed, then the same exception goes on to the
        // caller.
        DeletePrimitiveSymbols(table);
        throw;
    }
}

void DeletePrimitiveSymbols(CPrimitiveSymbol** table)
{
    for (int i = 0; i < kPrimitiveSymbolCount; ++i)
    {
        delete table[i];
        // Nulling the slot makes a repeated call harmless and lets NewPrimitiveSymbol delete the
        // slot's content unconditionally.
        table[i] = nullptr;
    }
}

// The array builder and splitter (see CInstAllArrayColumn.h).
#include "components/arrays/CInstAllArrayColumn.h"

#include "components/values/ComponentTexts.h"
#include "engine/CPrimitiveSymbol.h"
#include "engine/ComponentFactory.h"
#include "gui/DrawingFunctions.h"
#include "gui/SchematicDrawing.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/mfc/CArchive.h"

#include <algorithm>

namespace
{
// Joins single elements into an array or takes an array apart, with one template whose flag says
// which side holds the growing column of connectors. The column is kept with a free connector at
// its end: when links change, ColumnChanged brings back stored connectors, adds or trims at the
// end and then works out the element type from the links, unless the user chose one. Loaded
// records are applied by ApplyLoaded. At run time the builder collects its inputs into a member
// vector and the splitter indexes the array it pulls, while triggers travel from inputs to
// outputs.
constexpr int S = kConnectorTypeString;
constexpr int F = kConnectorTypeFloat;
constexpr int I = kConnectorTypeInt;
constexpr int T = kConnectorTypeTemplate;
const std::vector<int> kElementChoices = {F, I, S, T};
const std::vector<int> kArrayChoices = {kConnectorTypeFloatArray, kConnectorTypeIntArray,
                                        kConnectorTypeStringArray, T};
// Records from version 128 on carry the user flag, and from 148 on they no longer hold the extra
// integer that is read and ignored.
constexpr int16_t kFieldsVersion = 148;
constexpr int16_t kFlagVersion = 128;

bool Among(const std::vector<int>& choices, int type)
{
    return std::find(choices.begin(), choices.end(), type) != choices.end();
}

// The element type of an older builder id (String, Int, Float), or Template.
int LegacyBuilderType(int typeId)
{
    switch (typeId)
    {
    case 1007:
        return S;
    case 1008:
        return I;
    case 1009:
        return F;
    default:
        return T;
    }
}
} // namespace

namespace arrays
{
// A type outside the three arrays gives Template, which Rederive treats as "not known yet".
int ElementTypeOfArray(int arrayType)
{
    switch (arrayType)
    {
    case kConnectorTypeStringArray:
        return S;
    case kConnectorTypeFloatArray:
        return F;
    case kConnectorTypeIntArray:
        return I;
    default:
        return T;
    }
}

int ArrayTypeOfElement(int elementType)
{
    switch (elementType)
    {
    case S:
        return kConnectorTypeStringArray;
    case F:
        return kConnectorTypeFloatArray;
    case I:
        return kConnectorTypeIntArray;
    default:
        return T;
    }
}
} // namespace arrays

// ---- the column ----

template <bool Outputs>
CInstAllArrayColumn<Outputs>::CInstAllArrayColumn(int16_t typeId, CSynth* engine,
                                                  CInstCustom* parent, int x, int y)
    : CInst(typeId, engine, parent, x, y)
{
}

// Stored connectors are in neither the input nor the output list, so the store owns them and must
// free them itself.
template <bool Outputs> CInstAllArrayColumn<Outputs>::~CInstAllArrayColumn()
{
    for (Connector* spare : m_spares)
        delete spare;
    m_spares.clear();
}

template <bool Outputs>
std::vector<typename CInstAllArrayColumn<Outputs>::Connector*>&
CInstAllArrayColumn<Outputs>::Column()
{
    if constexpr (Outputs)
        return m_outputs;
    else
        return m_inputs;
}

template <bool Outputs> CInstConnector* CInstAllArrayColumn<Outputs>::ArrayConnector()
{
    if constexpr (Outputs)
        return m_inputs.empty() ? nullptr : m_inputs[0];
    else
        return m_outputs.empty() ? nullptr : m_outputs[0];
}

// The store is a stack that mirrors the end of the column: Trim pushes the last connector and this
// pops it again, so a reused connector returns to the row it was built for. New ones are placed at
// row 2 * size + 3, that is 3, 5, 7 and so on.
template <bool Outputs> void CInstAllArrayColumn<Outputs>::AddOne()
{
    std::vector<Connector*>& column = Column();
    Connector* c;
    if (!m_spares.empty())
    {
        c = m_spares.back();
        m_spares.pop_back();
    }
    else
        c = new Connector(this, Outputs ? 6 : 0, static_cast<int16_t>(2 * column.size() + 3));
    c->m_index = static_cast<uint8_t>(column.size());
    // The type may have changed while the connector was in the store.
    c->SetType(m_elementType);
    column.push_back(c);
}

// Looks for the linked connector nearest the bottom of the store, which belongs farthest down the
// column, so everything above it has to come back too. With four stored and a link on index 1, the
// loop returns 3, 2 and 1, and the last step returns 0 as the free connector.
template <bool Outputs> void CInstAllArrayColumn<Outputs>::RestoreLinkedSpares()
{
    size_t linked = m_spares.size();
    for (size_t k = 0; k < m_spares.size(); ++k)
        if (m_spares[k]->GetLinkCount() > 0)
        {
            linked = k;
            break;
        }
    if (linked == m_spares.size())
        return;
    // The most recently stored come back first, up to and including the linked one, then one
    // more (the free connector after it) while the store holds one.
    while (m_spares.size() > linked)
        AddOne();
    if (!m_spares.empty())
        AddOne();
}

// Shortens the column until at most one unlinked connector ends it. With five connectors and links
// on 0 and 1, it stores 4 and then 3 and keeps 2. Unlinked connectors between linked ones stay, so
// later elements keep their index.
template <bool Outputs> void CInstAllArrayColumn<Outputs>::Trim()
{
    std::vector<Connector*>& column = Column();
    while (column.size() >= 2 && column.back()->GetLinkCount() == 0 &&
           column[column.size() - 2]->GetLinkCount() == 0)
    {
        // Moved to the store, not deleted, because a link can still be attached to the same object
        // and RestoreLinkedSpares must then find it.
        m_spares.push_back(column.back());
        column.pop_back();
    }
}

template <bool Outputs> int CInstAllArrayColumn<Outputs>::LinkedTypeOf(Connector* c)
{
    if constexpr (Outputs)
        return c->GetLinkedInputType(NewStamp());
    else
        return c->GetLinkedType();
}

template <bool Outputs> int CInstAllArrayColumn<Outputs>::LinkedArrayType()
{
    if constexpr (Outputs)
        return m_inputs.empty() ? 0 : m_inputs[0]->GetLinkedType();
    else
        return m_outputs.empty() ? 0 : m_outputs[0]->GetLinkedInputType(NewStamp());
}

// Takes the type from the array side first, then from each linked column connector. Nothing is
// written until all links have been read, so an integer link beside a float link leaves the
// present types alone. When no link names a type the result is Template, which undoes an earlier
// derived type.
template <bool Outputs> void CInstAllArrayColumn<Outputs>::Rederive()
{
    if (m_userType)
        return;
    int running = arrays::ElementTypeOfArray(LinkedArrayType());
    for (Connector* c : Column())
    {
        if (c->GetLinkCount() == 0)
            continue;
        const int type = LinkedTypeOf(c);
        // A Template link or a type that cannot be an element has no say in the result.
        if (type == T || !Among(kElementChoices, type))
            continue;
        if (running == 0 || running == T)
            running = type;
        else if (type != running)
            return; // the links disagree: nothing changes
    }
    m_elementType = running;
    if (CInstConnector* array = ArrayConnector())
        array->SetType(arrays::ArrayTypeOfElement(running));
    for (Connector* c : Column())
        c->SetType(running);
}

// The order matters. Linked spares must be back before the end of the column is examined, the free
// connector is added before surplus ones are trimmed, and the type comes last because restored
// links count towards it.
template <bool Outputs> void CInstAllArrayColumn<Outputs>::ColumnChanged()
{
    RestoreLinkedSpares();
    std::vector<Connector*>& column = Column();
    if (!column.empty() && column.back()->GetLinkCount() > 0 &&
        static_cast<int>(column.size()) < kMaxColumn)
        AddOne();
    Trim();
    Rederive();
}

template <bool Outputs>
typename CInstAllArrayColumn<Outputs>::Connector*
CInstAllArrayColumn<Outputs>::ConnectorForLink(int16_t index)
{
    if (index < 0 || index >= kMaxColumn)
        return nullptr;
    // Grows until the index is no longer the last one, so a free connector follows it: index 4 on
    // a column of three ends with six when nothing is stored. There is no trimming here, since the
    // link is not made yet and Trim would put the connector back in the store.
    while (index >= static_cast<int>(Column().size()) - 1)
    {
        RestoreLinkedSpares();
        AddOne();
    }
    return Column()[static_cast<size_t>(index)];
}

// A splitter's input 0 is its array side, where losing a link can change only the type; a
// builder's inputs are the column itself, whose length may change too.
template <bool Outputs> void CInstAllArrayColumn<Outputs>::InputUnlinked(int inIndex)
{
    if (Outputs)
    {
        if (inIndex == 0)
            Rederive();
    }
    else
        ColumnChanged();
}

template <bool Outputs> void CInstAllArrayColumn<Outputs>::OutputUnlinked(int outIndex)
{
    if (!Outputs)
    {
        if (outIndex == 0)
            Rederive();
    }
    else
        ColumnChanged();
}

// The index only has to name an existing connector, as the type applies to the whole column and
// the array side. Choosing Template gives up the user's choice and lets the links decide again.
template <bool Outputs> void CInstAllArrayColumn<Outputs>::SetElementType(int index, int type)
{
    if (index < 0 || index >= static_cast<int>(Column().size()) || !Among(kElementChoices, type))
        return;
    m_userType = type != T;
    if (type == T)
    {
        ColumnChanged();
        return;
    }
    m_elementType = type;
    for (Connector* c : Column())
        c->SetType(type);
    if (CInstConnector* array = ArrayConnector())
        array->SetType(arrays::ArrayTypeOfElement(type));
}

// On the array side the array type is turned into its element type and passed on with index 0,
// which stands for the whole column.
template <bool Outputs> void CInstAllArrayColumn<Outputs>::SetInputType(int inIndex, int type)
{
    if (!Outputs)
        SetElementType(inIndex, type);
    else if (inIndex == 0 && Among(kArrayChoices, type))
        SetElementType(0, arrays::ElementTypeOfArray(type));
}

template <bool Outputs> void CInstAllArrayColumn<Outputs>::SetOutputType(int outIndex, int type)
{
    if (Outputs)
        SetElementType(outIndex, type);
    else if (outIndex == 0 && Among(kArrayChoices, type))
        SetElementType(0, arrays::ElementTypeOfArray(type));
}

template <bool Outputs> std::vector<int> CInstAllArrayColumn<Outputs>::GetInputTypeChoices(int)
{
    return Outputs ? kArrayChoices : kElementChoices;
}

template <bool Outputs> std::vector<int> CInstAllArrayColumn<Outputs>::GetOutputTypeChoices(int)
{
    return Outputs ? kElementChoices : kArrayChoices;
}

template <bool Outputs> void CInstAllArrayColumn<Outputs>::SaveBinData(CArchive& ar)
{
    ar << static_cast<uint8_t>(m_userType ? 1 : 0);
    ar << static_cast<int32_t>(m_elementType);
    // The free connector is not counted: a column of four saves 3, the number ApplyLoaded adds to
    // a column that starts with one.
    ar << static_cast<int32_t>(Column().size()) - 1;
}

template <bool Outputs>
void CInstAllArrayColumn<Outputs>::ApplyLoaded(bool userType, int elementType, int32_t count)
{
    // Checked before any member changes, so a refused count leaves the component as it was.
    if (count < 0 || count >= kMaxColumn)
        throw CArchiveException(CArchiveException::badIndex);
    m_userType = userType;
    // Must be set before the loop below, because AddOne gives each connector this type.
    m_elementType = Among(kElementChoices, elementType) ? elementType : T;
    if (!Column().empty())
        Column().back()->SetType(m_elementType);
    for (int32_t k = 0; k < count; ++k)
        AddOne();
    if (CInstConnector* array = ArrayConnector())
        array->SetType(arrays::ArrayTypeOfElement(m_elementType));
}

template <bool Outputs> Gdiplus::RectF CInstAllArrayColumn<Outputs>::GetRect(float zoom)
{
    // Four inputs and one output give 5 rows and a height of 11 units. The width of 8 leaves one
    // unit on either side of the 6-unit body.
    const int rows = std::max({GetInputCount() + 1, GetOutputCount() + 1, 1});
    return ScaleRect(Gdiplus::RectF(static_cast<float>(m_x) - 1, static_cast<float>(m_y), 8,
                                    static_cast<float>(2 * rows + 1)),
                     zoom, true);
}

template <bool Outputs>
void CInstAllArrayColumn<Outputs>::DrawTags(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom)
{
    // The splitter's tags end 2 units short of its 6-unit body, beside its outputs.
    const Gdiplus::PointF anchor(Outputs ? pos.X + 4 : pos.X, pos.Y);
    // The free connector at the end gets no tag.
    DrawIndexTags(g, anchor, zoom, static_cast<int>(Column().size()) - 1, Outputs);
}

template <bool Outputs>
void CInstAllArrayColumn<Outputs>::DrawAt(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom)
{
    if (!g)
        return;
    DrawStandardBody(g, pos, zoom, 6, std::max(GetInputCount(), GetOutputCount()),
                     m_pSymbol ? m_pSymbol->GetName() : CString());
    DrawTags(g, pos, zoom);
    DrawConnectorsAndCaption(g, pos, zoom, 8);
}

// The member definitions are in this file, so both forms are instantiated here for code elsewhere
// to link against.
template class CInstAllArrayColumn<false>;
template class CInstAllArrayColumn<true>;

// ---- builder ----

KESTRUNE_COMPONENT_TEXTS(CInstAllArrayBuilder, 20430, 20429)

CInstAllArrayBuilder::CInstAllArrayBuilder(int16_t typeId, CSynth* engine, CInstCustom* parent,
                                           int x, int y)
    : CInstAllArrayColumn(static_cast<int16_t>(GetFactoryCreatedAs(typeId)), engine, parent, x, y)
{
    // The base class receives the id from GetFactoryCreatedAs, so the older id is looked at here,
    // before it is lost. Going through SetInputType marks the type as the user's choice, and links
    // will not change it.
    if (const int type = LegacyBuilderType(typeId); type != T)
        SetInputType(0, type);
}

void CInstAllArrayBuilder::LoadBinData(CArchive& ar, int16_t version)
{
    // The oldest layout has no flag, so its type counts as chosen by the user; the splitter starts
    // from 0 and lets links decide.
    uint8_t user = 1;
    int32_t type = 0;
    int32_t count = 0;
    int32_t ignored = 0;
    if (version >= kFieldsVersion)
        ar >> user >> type >> count;
    else if (version >= kFlagVersion)
        ar >> user >> type >> count >> ignored;
    else
    {
        ar >> count >> ignored >> type;
        // Tested before the increment, which would overflow on the largest integer; ApplyLoaded
        // tests the raised count again.
        if (count < 0 || count >= kMaxColumn)
            throw CArchiveException(CArchiveException::badIndex);
        ++count; // the record holds one less than the connectors it adds
    }
    ApplyLoaded(user != 0, type, count);
}

CInstInput* CInstAllArrayBuilder::GetLinkInput(int16_t index)
{
    return ConnectorForLink(index);
}

namespace
{
template <class T, class Pull>
std::vector<T>* Collect(CInstAllArrayBuilder& c, std::vector<T>& result, Pull pull)
{
    // The result lives in a member that is refilled on each pull, so the returned pointer shows
    // the latest values and must not be freed by the caller.
    result.clear();
    // Skips the free connector: four inputs give three elements. Writing k + 1 on the left avoids
    // size() - 1, which would wrap on an empty list.
    for (size_t k = 0; k + 1 < c.m_inputs.size(); ++k)
        result.push_back(pull(c.m_inputs[k]));
    return &result;
}
} // namespace

std::vector<int32_t>* CInstAllArrayBuilder::R2L_GetIntArray(uint32_t stamp, int)
{
    return Collect(*this, m_intResult, [stamp](CInstInput* in) { return in->R2L_GetInt(stamp); });
}

std::vector<float>* CInstAllArrayBuilder::R2L_GetFloatArray(uint32_t stamp, int)
{
    return Collect(*this, m_floatResult,
                   [stamp](CInstInput* in) { return in->R2L_GetFloat(stamp); });
}

std::vector<CString>* CInstAllArrayBuilder::R2L_GetStringArray(uint32_t stamp, int)
{
    return Collect(*this, m_stringResult,
                   [stamp](CInstInput* in) { return in->R2L_GetString(stamp); });
}

void CInstAllArrayBuilder::L2R_TriggerId(uint32_t stamp, int)
{
    // Comparing with the last stamp lets several inputs reached by one event fire the output once.
    if (SetIntIfChanged(static_cast<int32_t>(stamp), &m_lastStamp) && !m_outputs.empty())
        m_outputs[0]->L2R_TriggerId(stamp);
}

// ---- splitter ----

KESTRUNE_COMPONENT_TEXTS(CInstAllArraySplit, 20084, 20083)

void CInstAllArraySplit::LoadBinData(CArchive& ar, int16_t version)
{
    uint8_t user = 0;
    int32_t type = 0;
    int32_t count = 0;
    int32_t ignored = 0;
    if (version >= kFieldsVersion)
        ar >> user >> type >> count;
    else if (version >= kFlagVersion)
        ar >> user >> ignored >> count >> type;
    else
        ar >> count >> type;
    ApplyLoaded(user != 0, type, count);
}

CInstOutput* CInstAllArraySplit::GetLinkOutput(int16_t index)
{
    return ConnectorForLink(index);
}

namespace
{
// A null array or an index past its end gives the fallback, so a splitter with more outputs than
// the array has elements answers zero or an empty string on the rest.
template <class Array, class Missing> auto ElementAt(const Array* a, int outIndex, Missing missing)
{
    return a && outIndex >= 0 && static_cast<size_t>(outIndex) < a->size()
               ? (*a)[static_cast<size_t>(outIndex)]
               : missing;
}
} // namespace

// Pulls the whole array for each element asked for, with the output's index as the element's
// index.
int CInstAllArraySplit::R2L_GetInt(uint32_t stamp, int outIndex)
{
    return m_inputs.empty() ? 0 : ElementAt(m_inputs[0]->R2L_GetIntArray(stamp), outIndex, 0);
}

float CInstAllArraySplit::R2L_GetFloat(uint32_t stamp, int outIndex)
{
    return m_inputs.empty() ? 0.0f
                            : ElementAt(m_inputs[0]->R2L_GetFloatArray(stamp), outIndex, 0.0f);
}

CString CInstAllArraySplit::R2L_GetString(uint32_t stamp, int outIndex)
{
    return m_inputs.empty()
               ? CString()
               : ElementAt(m_inputs[0]->R2L_GetStringArray(stamp), outIndex, CString());
}

void CInstAllArraySplit::L2R_TriggerId(uint32_t stamp, int)
{
    if (!SetIntIfChanged(static_cast<int32_t>(stamp), &m_lastStamp))
        return;
    // Fires in column order and leaves out the free output at the end.
    for (size_t k = 0; k + 1 < m_outputs.size(); ++k)
        m_outputs[k]->L2R_TriggerId(stamp);
}

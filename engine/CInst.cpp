// The component base: construction from the type description, the component record, cloning,
// stamps, the stream-type passes, MIDI and timed events into a component, the connector and
// description queries, and the base answers of the virtual interface.
#include "engine/CInst.h"

#include "engine/CInOutSymbol.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CPrimitiveSymbol.h"
#include "engine/CStateData.h"
#include "engine/CSynth.h"
#include "engine/CTimedEventBase.h"
#include "engine/CodeVarModel.h"
#include "engine/ComponentFactory.h"
#include "engine/EngineSettings.h"
#include "engine/GeometryGeneration.h"
#include "engine/ISchematicWnd.h"
#include "engine/QuietTriggers.h"
#include "engine/StreamTypeAdaptation.h"
#include "engine/StreamTypeBatch.h"
#include "engine/SymbolBody.h"
#include "gui/DrawingFunctions.h"
#include "gui/SchematicDrawing.h"
#include "platform/app/RunMode.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "platform/midi/MidiMessage.h"
#include "platform/msgbox/MessageSink.h"
#include "resources/BitmapResources.h"
#include "schematic/CInstCustom.h"
#include "schematic/CModuleContents.h"

#include <algorithm>
#include <atomic>

namespace
{
// The stamp counter of components without an engine.
std::atomic<uint32_t> g_processStamp{0};

// Code variables reach components and inputs through the model's interface.
[[maybe_unused]] const bool g_codeVarModelInstalled = InstallCodeVarModel();

// Largest grid coordinate a loaded component may have; larger values are folded back by
// FoldGridPosition.
constexpr uint16_t kMaxGridPosition = 1020;

// Subtracts the limit until the value fits: 1020 stays, 1021 becomes 1. A stored -1, read as
// 65535, goes through 64 subtractions and ends at 255.
uint16_t FoldGridPosition(uint16_t v)
{
    while (v > kMaxGridPosition)
        v = static_cast<uint16_t>(v - kMaxGridPosition);
    return v;
}

bool IsPlainStreamType(int type)
{
    return IsConnectorTypeInClass(type, kTypeClassPlainStream);
}

bool IsMono4Type(int type)
{
    return type == kConnectorTypeMono4 || type == kConnectorTypeMono4Double;
}

} // namespace

// Combines two types: the sample kind comes from the declared type, the plain, mono or poly layout
// from the requested one. A declared StreamBoolean asked for a poly type becomes PolyBoolean. It
// works from the declared type, so the result does not depend on earlier adaptations and a
// component can return to plain.
int AdaptedStreamType(int declared, int requested)
{
    // Connectors declared mono, poly or as no stream are fixed, and a request that is no stream
    // changes nothing.
    if (!IsPlainStreamType(declared) || !IsConnectorTypeInClass(requested, kTypeClassStream))
        return declared;
    // Reduces the request to its bare layout. Poly and mono are tested first; what remains is a
    // plain stream.
    const int b = IsConnectorTypeInClass(requested, kTypeClassPoly)   ? kConnectorTypePoly
                  : IsConnectorTypeInClass(requested, kTypeClassMono) ? kConnectorTypeMono
                                                                      : kConnectorTypeStream;
    switch (declared)
    {
    case kConnectorTypeStreamBoolean:
        return b == kConnectorTypePoly   ? kConnectorTypePolyBoolean
               : b == kConnectorTypeMono ? kConnectorTypeMonoBoolean
                                         : kConnectorTypeStreamBoolean;
    case kConnectorTypeStreamDouble:
        // Has to be asked before b is used, since b knows only poly, mono and plain and would lose
        // the Mono4 request. The boolean case has no such branch and follows b.
        if (IsMono4Type(requested))
            return kConnectorTypeMono4Double;
        return b == kConnectorTypePoly   ? kConnectorTypePolyDouble
               : b == kConnectorTypeMono ? kConnectorTypeMonoDouble
                                         : kConnectorTypeStreamDouble;
    // Every other plain stream type is treated as the float stream.
    default:
        if (IsMono4Type(requested))
            return kConnectorTypeMono4;
        return b;
    }
}

// Kind 2 answers 0 instead of a resource id, so callers must be ready for it. Kinds outside 1 to
// 14 share 5011.
int GetCursorResourceId(int cursorKind)
{
    switch (cursorKind)
    {
    case 1:
        return 5000;
    case 2:
        return 0;
    case 3:
        return 5007;
    case 4:
        return 5012;
    case 5:
        return 5018;
    case 6:
        return 5021;
    case 7:
        return 5008;
    case 8:
        return 5022;
    case 9:
        return 5023;
    case 10:
        return 5006;
    case 11:
        return 5005;
    case 12:
        return 5003;
    case 13:
        return 5004;
    case 14:
        return 5019;
    default:
        return 5011;
    }
}

// The engine argument is unused: a component reaches its engine through its parent, see GetSynth.
// The stamp starts at -1 so that the first pass, whose stamps count up from 0 when there is no
// engine, is seen as new.
CInst::CInst(int16_t typeId, CSynth*, CInstCustom* parent, int x, int y)
    : m_pParent(parent), m_pSymbol(GetPrimitiveSymbol(typeId)), m_stamp(-1), m_index(-1),
      m_x(static_cast<uint16_t>(x)), m_y(static_cast<uint16_t>(y))
{
    // Without a symbol there is no description to build from, and type 1 gets no connectors here.
    if (!m_pSymbol || typeId == 1)
        return;
    const auto& outputs = m_pSymbol->GetOutputs();
    // Connectors are created in the order of the description, because the stream-type passes pair
    // declared and actual connectors by index. A definition without a type yields a connector of
    // type None.
    for (const auto& def : outputs)
        AppendOutput(def->type ? def->type->GetTypeId() : kConnectorTypeNone,
                     static_cast<int16_t>(def->x), static_cast<int16_t>(def->y));
    const auto& inputs = m_pSymbol->GetInputs();
    for (const auto& def : inputs)
        AppendInput(def->type ? def->type->GetTypeId() : kConnectorTypeNone,
                    static_cast<int16_t>(def->x), static_cast<int16_t>(def->y));
    // One mono or poly input is enough to need the relink, hence the break. The call has an effect
    // only while a plugin is being loaded.
    for (CInstInput* input : m_inputs)
        if (IsConnectorTypeInClass(input->GetType(), kTypeClassMonoOrPoly))
        {
            QueueForAfterLoad();
            break;
        }
}

CInst::~CInst()
{
    // A queued event, a queued redraw, a queued after-load relink or a mouse capture must not
    // outlive the component, however it goes (also inside a deleted module, whose children
    // are not taken out one by one, or inside a load that failed).
    if (CSynth* engine = GetSynth())
    {
        // All three calls hand the engine this pointer so that it can drop what refers to it. The
        // engine is found through m_pParent, so a parent has to be still alive when its component
        // is destroyed.
        CancelTimedEventsBeforeDeletion(engine);
        engine->DropRedrawRequests(this);
        engine->ForgetRelink(this);
    }
    if (IsTriggerQuiet())
        quiet_triggers::Forget(this, m_quietSlot);
    // Last, after nothing queued can reach the connectors any more.
    DeleteConnectors();
}

void CInst::CancelTimedEventsBeforeDeletion(CSynth* engine)
{
    // May run ahead of the destructor; the flag turns the destructor's own call into a no-op.
    if (m_timedEventsCancelled)
        return;
    // Set before the parent is looked at, so a nested module is marked even when its own engine
    // call is skipped, and its children skip theirs in turn.
    m_timedEventsCancelled = true;
    const CInst* module = m_pParent;
    // Once the enclosing module has cancelled, its children do not ask the engine again. Deleting
    // a module with a thousand components costs one cancellation instead of a thousand and one.
    if (engine && !(module && module->m_timedEventsCancelled))
        engine->CancelTimedEvents(this);
}

// The vectors own their connectors through raw pointers. Clearing them right after the deletes
// leaves no dangling entries and makes a second call harmless.
void CInst::DeleteConnectors()
{
    GeometryGeneration::Note();
    for (CInstInput* input : m_inputs)
        delete input;
    m_inputs.clear();
    for (CInstOutput* output : m_outputs)
        delete output;
    m_outputs.clear();
}

// Creates an input owned by this component. Its index is the vector size before the push, which
// equals its position; it is kept in eight bits, so positions up to 255 can be represented.
CInstInput* CInst::AppendInput(int type, int16_t offsetX, int16_t offsetY)
{
    auto* input = new CInstInput(this, offsetX, offsetY);
    input->SetType(type);
    input->m_index = static_cast<uint8_t>(m_inputs.size());
    m_inputs.push_back(input);
    GeometryGeneration::Note();
    return input;
}

// The counterpart of AppendInput; outputs are numbered separately from inputs, also from 0.
CInstOutput* CInst::AppendOutput(int type, int16_t offsetX, int16_t offsetY)
{
    auto* output = new CInstOutput(this, offsetX, offsetY);
    output->SetType(type);
    output->m_index = static_cast<uint8_t>(m_outputs.size());
    m_outputs.push_back(output);
    GeometryGeneration::Note();
    return output;
}

int CInst::GetTypeId() const
{
    return m_pSymbol ? m_pSymbol->GetTypeId() : 0;
}

// ---- the component record ----

bool CInst::HasProgressCancelled()
{
    // Without an engine there is no progress to cancel, so loading and saving go on.
    CSynth* engine = GetSynth();
    return engine && engine->StepProgress(false);
}

// Reads what SaveBin writes, except for the leading type id: the caller has to consume that first,
// since it needs the id to create the right component.
void CInst::LoadBin(CArchive& ar, int16_t version)
{
    // Returns with the archive untouched, so after a cancellation the caller cannot go on reading
    // the next record from here.
    if (HasProgressCancelled())
        return;
    uint16_t x = 0;
    uint16_t y = 0;
    // Records before version 121 hold each coordinate in one byte, later ones in two. Reading the
    // wrong width would shift the caption and everything behind it.
    if (version < 121)
    {
        x = ar.ReadValue<uint8_t>();
        y = ar.ReadValue<uint8_t>();
    }
    else
    {
        x = static_cast<uint16_t>(ar.ReadValue<int16_t>());
        y = static_cast<uint16_t>(ar.ReadValue<int16_t>());
    }
    m_x = FoldGridPosition(x);
    m_y = FoldGridPosition(y);
    ar >> m_caption;
    GeometryGeneration::Note();
    // The derived class's payload comes last and has no length in front, so an override must read
    // exactly the bytes its SaveBinData wrote.
    LoadBinData(ar, version);
}

// Writes type id, x, y, caption and payload. The order is the file format: LoadBin and Clone
// depend on it.
void CInst::SaveBin(CArchive& ar)
{
    if (HasProgressCancelled())
        return;
    if (m_pSymbol)
        ar << static_cast<int16_t>(m_pSymbol->GetTypeId());
    // In byte form just the low eight bits survive, so x 300 is stored as 44. LoadBin expects
    // bytes only for versions below 121.
    if (engine_settings::GetSavePositionsAsBytes())
        ar << static_cast<uint8_t>(m_x) << static_cast<uint8_t>(m_y);
    else
        ar << static_cast<int16_t>(m_x) << static_cast<int16_t>(m_y);
    ar << m_caption;
    SaveBinData(ar);
}

// Copies by saving the component to memory and loading the record into a fresh one, so a type
// whose SaveBinData and LoadBinData match needs no copy code of its own. Returns null without a
// target module or symbol, or when the factory creates nothing.
CInst* CInst::Clone(CInstCustom* module)
{
    CMemFile file;
    {
        // The inner scope ends the storing archive before the file is rewound and read.
        CArchive out(&file, CArchive::store);
        SaveBin(out);
        out.Flush();
    }
    file.Seek(0, CFile::begin);
    if (!module || !m_pSymbol)
        return nullptr;
    CInst* copy = CreateComponent(module, m_pSymbol->GetTypeId(), module->m_pSynth, m_x, m_y);
    if (!copy)
        return nullptr;
    // The count before adding is the position the copy is about to take.
    copy->m_index = static_cast<int16_t>(module->m_pContents->GetComponentCount());
    // Added before loading, so that the payload is read by a component that already belongs to its
    // module.
    module->m_pContents->AddComponent(copy);
    CArchive in(&file, CArchive::load);
    try
    {
        // Skips the type id at the front of the record; LoadBin starts at the coordinates.
        in.ReadValue<int16_t>();
        copy->LoadBin(in, kSchematicFileVersion);
    }
    catch (const CArchiveException&)
    {
        // A payload that does not read back keeps the copy's defaults.
    }
    // Set again because a failed load may have stopped before the caption was read.
    copy->m_caption = m_caption;
    return copy;
}

// ---- stamps ----

uint32_t CInst::NewStamp()
{
    if (CSynth* engine = GetSynth())
        return engine->NewStamp();
    // The result is the value before the addition, so the first stamp is 0. Relaxed order is
    // enough, as stamps need to be distinct but do not guard other data.
    return g_processStamp.fetch_add(1, std::memory_order_relaxed);
}

// Replaces the caller's stamp unless the engine's trigger limit is 1. Without an engine the stamp
// is also kept, in which case a component that already carries it ignores the repeat.
uint32_t CInst::RenewStamp(uint32_t* stamp)
{
    CSynth* engine = GetSynth();
    if (engine && engine->GetEngineState()->m_triggerLimit != 1)
        *stamp = NewStamp();
    return *stamp;
}

// Unlike RenewStamp, this falls back to the global setting when there is no engine.
bool CInst::RenewsStamps()
{
    if (CSynth* engine = GetSynth())
        return engine->GetEngineState()->m_triggerLimit != 1;
    return engine_settings::GetTriggerLimit() != 1;
}

// ---- placement and relations ----

CSynth* CInst::GetSynth()
{
    // The single way to the engine, and null for a component without a parent. The callers in this
    // class therefore test the result.
    return m_pParent ? m_pParent->m_pSynth : nullptr;
}

bool CInst::IsCodeInert()
{
    CSynth* engine = GetSynth();
    return engine && engine->IsCodeInert();
}

bool CInst::IsInViewedModule()
{
    CSynth* engine = GetSynth();
    // Compares with the direct parent, so components inside a nested module do not count as
    // viewed.
    return engine && m_pParent && m_pParent == engine->GetViewedModule();
}

bool CInst::IsInModuleContents()
{
    // Having a parent does not prove membership, since the parent is set on construction and the
    // component is added to the contents later; hence the question to the contents themselves.
    return GetSynth() && m_pParent && m_pParent->m_pContents &&
           m_pParent->m_pContents->HoldsComponent(this);
}

bool CInst::IsSelfOrInside(const CInst* ancestor) const
{
    // Begins with the component itself and climbs the parents. A null ancestor gives false,
    // because the loop ends before p is compared as null.
    for (const CInst* p = this; p; p = p->m_pParent)
        if (p == ancestor)
            return true;
    return false;
}

bool CInst::IsInsideModule(CInstCustom* module) const
{
    // Begins at the parent, so a module is not inside itself.
    for (CInstCustom* p = m_pParent; p; p = p->m_pParent)
        if (p == module)
            return true;
    return false;
}

void CInst::QueueForAfterLoad()
{
    CSynth* engine = GetSynth();
    // Outside plugin loading this does nothing, so callers need not check the state.
    if (engine && engine->IsLoadingPlugin())
        engine->QueueForRelink(this);
}

void CInst::RegisterWithParentModule()
{
    if (IsExportedRunMode() || !GetSynth() || !m_pParent)
        return;
    // The search keeps the list free of duplicates, so registering twice still means one entry.
    auto& list = m_pParent->m_notifyList;
    if (std::find(list.begin(), list.end(), this) == list.end())
        list.push_back(this);
}

void CInst::UnregisterFromParentModule()
{
    if (IsExportedRunMode() || !GetSynth() || !m_pParent)
        return;
    std::erase(m_pParent->m_notifyList, this);
}

void CInst::UnregisterFromSynth()
{
    if (CSynth* engine = GetSynth())
        engine->DropRedrawRequests(this);
}

bool CInst::IsInMultiLinkSend()
{
    CSynth* engine = GetSynth();
    // Without an engine the answer is true, the reverse of the neighbouring queries, which then
    // answer false.
    return !engine || engine->IsFanningOut();
}

bool CInst::IsEngineShuttingDown()
{
    CSynth* engine = GetSynth();
    return engine && engine->IsShuttingDown();
}

// With an editor window the change becomes an undoable action, whose push executes it. Without
// one the state is applied at once, without undo: a path or colour the user chose is never
// dropped just because no editor is open (an exported plugin's panel).
void CInst::RecordStateChange(CStateData* state)
{
    // Takes ownership at once, so the state is freed on every path, including the early returns.
    std::unique_ptr<CStateData> owned(state);
    if (!owned)
        return;
    CSynth* engine = GetSynth();
    if (ISchematicWnd* window = engine ? engine->GetEditorWindow() : nullptr)
    {
        // GetData captures the old state for undo, so it has to be read before the push, which
        // applies the new one.
        window->PushStateChange(this, std::unique_ptr<CStateData>(GetData()), std::move(owned));
        return;
    }
    // The state is destroyed when this method returns, so SetData has to copy what it wants to
    // keep.
    SetData(owned.get());
}

// The default for windows without undo: it applies the new state and discards the old. Both states
// die on return.
void ISchematicWnd::PushStateChange(CInst* item, std::unique_ptr<CStateData>,
                                    std::unique_ptr<CStateData> newState)
{
    if (item && newState)
        item->SetData(newState.get());
}

// Does nothing without an engine. Lock and unlock each look the engine up anew, so the component
// must not change its parent between the two calls.
void CInst::LockSynthMutex()
{
    if (CSynth* engine = GetSynth())
        engine->LockThirdMutex();
}

void CInst::UnlockSynthMutex()
{
    if (CSynth* engine = GetSynth())
        engine->UnlockThirdMutex();
}

// ---- connectors and description ----

CInstInput* CInst::GetInput(int index)
{
    // An index out of range gives null, which lets callers pass unchecked indices and test the
    // result.
    return index >= 0 && index < GetInputCount() ? m_inputs[static_cast<size_t>(index)] : nullptr;
}

CInstOutput* CInst::GetOutput(int index) const
{
    return index >= 0 && index < GetOutputCount() ? m_outputs[static_cast<size_t>(index)] : nullptr;
}

CInstInput* CInst::GetLinkInput(int16_t index)
{
    return GetInput(index);
}
CInstOutput* CInst::GetLinkOutput(int16_t index)
{
    return GetOutput(index);
}

void CInst::SetInputType(int inIndex, int type)
{
    if (CInstInput* input = GetInput(inIndex))
        input->SetType(type);
}

void CInst::SetOutputType(int outIndex, int type)
{
    if (CInstOutput* output = GetOutput(outIndex))
        output->SetType(type);
}

// Defines one pair of member functions per use. The index is narrowed to 16 bits before the
// lookup, and a connector that does not exist answers false.
#define KESTRUNE_CONNECTOR_TYPE_TEST(InputTest, OutputTest, typeId)                                \
    bool CInst::InputTest(int inIndex)                                                             \
    {                                                                                              \
        CInstInput* input = GetInput(static_cast<int16_t>(inIndex));                               \
        return input && input->GetType() == (typeId);                                              \
    }                                                                                              \
    bool CInst::OutputTest(int outIndex)                                                           \
    {                                                                                              \
        CInstOutput* output = GetOutput(static_cast<int16_t>(outIndex));                           \
        return output && output->GetType() == (typeId);                                            \
    }

// These compare the exact type, not the class: an input adapted to MonoBoolean is no longer an
// IsInputBoolStream.
KESTRUNE_CONNECTOR_TYPE_TEST(IsInputTemplate, IsOutputTemplate, kConnectorTypeTemplate)
KESTRUNE_CONNECTOR_TYPE_TEST(IsInputStream, IsOutputStream, kConnectorTypeStream)
KESTRUNE_CONNECTOR_TYPE_TEST(IsInputBoolStream, IsOutputBoolStream, kConnectorTypeStreamBoolean)
KESTRUNE_CONNECTOR_TYPE_TEST(IsInputDoubleStream, IsOutputDoubleStream, kConnectorTypeStreamDouble)

bool CInst::HasConnectorType(int type) const
{
    return m_pSymbol && m_pSymbol->UsesConnectorType(type);
}

bool CInst::HasTag(CString tag)
{
    return m_pSymbol && m_pSymbol->HasTag(tag);
}

CString CInst::GetSymbolLastTag() const
{
    return m_pSymbol ? m_pSymbol->GetLastTag() : CString();
}

// Decides in order of priority: the tag "high", then the low tags, then the connector types, else
// true. A symbol tagged both "high" and "GUI" is high level, one tagged just "GUI" is not, and an
// untagged one is low as soon as it uses a bitmap connector.
bool CInst::IsHighLevel()
{
    if (!m_pSymbol)
        return true;
    if (m_pSymbol->HasTag("high"))
        return true;
    static const char* const kLowTags[] = {"low",    "Element", "Maths", "Compare", "Convert",
                                           "Flow",   "GUI",     "Code",  "Array",   "Bitmap",
                                           "System", "Wave",    "Other"};
    for (const char* tag : kLowTags)
        if (m_pSymbol->HasTag(tag))
            return false;
    static const int kGuiTypes[] = {
        kConnectorTypeView,         kConnectorTypeArea,      kConnectorTypeMouse,
        kConnectorTypeColour,       kConnectorTypePen,       kConnectorTypeFont,
        kConnectorTypeStringFormat, kConnectorTypeBitmap,    kConnectorTypeFloatArray,
        kConnectorTypeIntArray,     kConnectorTypePreset,    kConnectorTypeMono4,
        kConnectorTypePointArray,   kConnectorTypeRule,      kConnectorTypeBitmapArray,
        kConnectorTypeStringArray,  kConnectorTypeMem,       kConnectorTypeMemArray,
        kConnectorTypeMemMono,      kConnectorTypeMemStereo, kConnectorTypeMonoInt,
        kConnectorTypeMonoBoolean,  kConnectorTypeBus};
    for (int type : kGuiTypes)
        if (m_pSymbol->UsesConnectorType(type))
            return false;
    return true;
}

Gdiplus::RectF CInst::GetRect(float zoom)
{
    // Width and height are negative on purpose: DrawPreview rejects a rectangle without positive
    // size.
    if (!m_pSymbol)
        return Gdiplus::RectF(-999, -999, -999, -999);
    Gdiplus::RectF box = m_pSymbol->GetBox();
    // The symbol's box is relative to the component, so the position is added in grid units before
    // scaling: box x 0 at m_x 10 with zoom 8 gives 80.
    return Gdiplus::RectF((box.X + m_x) * zoom, (box.Y + m_y) * zoom, box.Width * zoom,
                          box.Height * zoom);
}

uint16_t CInst::GetX()
{
    return m_x;
}
uint16_t CInst::GetY()
{
    return m_y;
}

// Callers must keep the result from falling below zero, since the coordinates are unsigned 16-bit
// values: x 5 moved by -10 would be stored as 65531.
void CInst::MoveBy(int dx, int dy)
{
    m_x = static_cast<uint16_t>(m_x + dx);
    m_y = static_cast<uint16_t>(m_y + dy);
    GeometryGeneration::Note();
}

// Gives the type from the description, whatever the connector's current type is. The symbol must
// exist and the index lie within the declared inputs; neither is checked here, so callers bound
// their loops first.
int CInst::DeclaredInputType(int index) const
{
    const auto& defs = m_pSymbol->GetInputs();
    const auto& def = defs[static_cast<size_t>(index)];
    return def->type ? def->type->GetTypeId() : kConnectorTypeNone;
}

int CInst::DeclaredOutputType(int index) const
{
    const auto& defs = m_pSymbol->GetOutputs();
    const auto& def = defs[static_cast<size_t>(index)];
    return def->type ? def->type->GetTypeId() : kConnectorTypeNone;
}

// ---- stream-type passes ----

void CInst::R2L_SetInOutType(uint32_t stamp, int type, int)
{
    // The stamp marks the component as visited. A pass that comes round a feedback loop carries
    // the same stamp and ends here; without this it would circle forever.
    if (!SetIntIfChanged(static_cast<int32_t>(stamp), &m_stamp))
        return;
    if (!IsConnectorTypeInClass(type, kTypeClassStream) || !m_pSymbol)
        return;
    const int declaredInputs = static_cast<int>(m_pSymbol->GetInputs().size());
    // Runs to the smaller of declared and actual count, as the two may differ and both are
    // indexed.
    for (int i = 0; i < declaredInputs && i < GetInputCount(); ++i)
    {
        const int declared = DeclaredInputType(i);
        if (!IsConnectorTypeInClass(declared, kTypeClassPlainStream))
            continue;
        // The input takes its new type before the pass moves on through it. Each input sends its
        // own adapted type, not the one received, so a boolean input asks for a boolean stream.
        const int newType = AdaptedStreamType(declared, type);
        m_inputs[static_cast<size_t>(i)]->SetType(newType);
        m_inputs[static_cast<size_t>(i)]->R2L_SetInOutType(stamp, newType);
    }
    const int declaredOutputs = static_cast<int>(m_pSymbol->GetOutputs().size());
    for (int i = 0; i < declaredOutputs && i < GetOutputCount(); ++i)
    {
        const int declared = DeclaredOutputType(i);
        // Outputs are only retyped; the pass is not carried on through them from here.
        if (IsConnectorTypeInClass(declared, kTypeClassPlainStream))
            m_outputs[static_cast<size_t>(i)]->SetType(AdaptedStreamType(declared, type));
    }
}

void CInst::L2R_UpdateStreamType(uint32_t stamp, int inIndex)
{
    if (!SetIntIfChanged(static_cast<int32_t>(stamp), &m_stamp))
        return;
    // A held batch's flush reaches each component through each input once.
    if (CSynth* engine = GetSynth())
        if (StreamTypeBatch* batch = engine->GetStreamTypeBatch();
            batch && batch->IsFlushing() &&
            !batch->FirstVisit(this, inIndex, GetInput(static_cast<int16_t>(inIndex))))
            return;
    // Outputs go first, under the pass's own stamp.
    for (size_t i = 0; i < m_outputs.size(); ++i)
        m_outputs[i]->L2R_UpdateStreamType(stamp);
    // A mono or poly input then reports its type back through its link. This needs a fresh stamp,
    // because components already marked by the current pass would ignore the old one.
    CInstInput* input = GetInput(static_cast<int16_t>(inIndex));
    if (input && IsConnectorTypeInClass(input->GetType(), kTypeClassMonoOrPoly))
        input->R2L_SetInOutType(NewStamp(), input->GetType());
}

// Returns the component to its declared stream types once an output has lost its last link. If an
// output declared as a plain stream had become poly, it turns plain again together with the
// adapted inputs and the other outputs.
void CInst::OutputUnlinked(int outIndex)
{
    const int index = static_cast<int16_t>(outIndex);
    if (!m_pSymbol || index < 0 || index >= static_cast<int>(m_pSymbol->GetOutputs().size()) ||
        index >= GetOutputCount())
        return;
    CInstOutput* output = m_outputs[static_cast<size_t>(index)];
    // Remaining links still depend on the adapted type.
    if (output->GetLinkCount() != 0)
        return;
    const int declared = DeclaredOutputType(index);
    // Fixed types have nothing to go back to, and an output already at its declared type needs no
    // pass.
    if (!IsPlainStreamType(declared) || output->GetType() == declared)
        return;
    output->SetType(declared);
    // One stamp serves the whole reset, so a component reached through several connectors handles
    // it once per direction-neutral mark.
    const uint32_t stamp = NewStamp();
    const int declaredInputs = static_cast<int>(m_pSymbol->GetInputs().size());
    for (int i = 0; i < declaredInputs && i < GetInputCount(); ++i)
    {
        const int d = DeclaredInputType(i);
        CInstInput* input = m_inputs[static_cast<size_t>(i)];
        if (IsPlainStreamType(d) && input->GetType() != d)
        {
            input->SetType(d);
            input->R2L_SetInOutType(stamp, d);
        }
    }
    // Every output is reset before the loop below notifies the first one, so no neighbour sees a
    // half-reset component.
    const int declaredOutputs = static_cast<int>(m_pSymbol->GetOutputs().size());
    for (int i = 0; i < declaredOutputs && i < GetOutputCount(); ++i)
    {
        const int d = DeclaredOutputType(i);
        if (IsPlainStreamType(d) && m_outputs[static_cast<size_t>(i)]->GetType() != d)
            m_outputs[static_cast<size_t>(i)]->SetType(d);
    }
    for (CInstOutput* o : m_outputs)
        if (IsPlainStreamType(o->GetType()))
            o->L2R_UpdateStreamType(stamp);
}

void CInst::ReLinkStreamInputs()
{
    // Each qualifying input gets a new stamp; with a shared one L2R_UpdateStreamType would stop at
    // its guard from the second input on.
    for (int i = 0; i < GetInputCount(); ++i)
        if (IsConnectorTypeInClass(m_inputs[static_cast<size_t>(i)]->GetType(),
                                   kTypeClassMonoOrPoly))
            L2R_UpdateStreamType(NewStamp(), i);
}

void CInst::ReLinkStreamInputsGuarded()
{
    // The engine is fetched once, so that the hold and the release reach the same object and stay
    // balanced.
    CSynth* engine = GetSynth();
    if (engine)
        engine->HoldRedraws();
    ReLinkStreamInputs();
    if (engine)
        engine->ReleaseRedraws();
}

// ---- MIDI and timed events ----

void CInst::ReceiveMidi(MidiMessage* message, int inIndex)
{
    // A deferred message is passed to the engine as an event at the current scheduler time.
    // Without an engine or a message nothing is queued and the call ends.
    if (DefersMidi(message, inIndex))
    {
        if (CSynth* engine = GetSynth(); engine && message)
            engine->DeferEvent(new CTimedEventMIDI(*message, 99, engine->GetSchedulerTime(), this));
        return;
    }
    // The direct path gets a new stamp, so that two messages in a row are not taken for one.
    L2R_MidiEvent(NewStamp(), message, inIndex);
}

void CInst::T_Event(CTimedEventBase* event, int16_t index)
{
    if (!event)
        return;
    const int kind = event->GetKind();
    // Index 99 separates the two paths. Other indices go through ReceiveMidi and may be deferred
    // there; 99 goes straight to L2R_MidiEvent without asking DefersMidi, so such an event cannot
    // be put off again.
    if (index != 99)
    {
        if (kind == kTimedEventMidi || kind == kTimedEventValue)
            if (MidiMessage* message = event->GetMidiMessage())
                ReceiveMidi(message, index);
        return;
    }
    if (kind == kTimedEventMidi)
        if (MidiMessage* message = event->GetMidiMessage())
        {
            // The handler works on a copy, which leaves the event's own message as it was.
            MidiMessage copy(*message);
            L2R_MidiEvent(NewStamp(), &copy, 99);
        }
}

// ---- detaching ----

void CInst::Detach()
{
    // Takes the links off but keeps the connectors, which lets Reattach restore the links through
    // them.
    for (CInstInput* input : m_inputs)
        input->DetachLinks();
    for (CInstOutput* output : m_outputs)
        output->RemoveAllLinks();
}

void CInst::Reattach()
{
    for (CInstInput* input : m_inputs)
        input->RestoreLinks();
    for (CInstOutput* output : m_outputs)
        output->RestoreLinks();
}

// ---- drawing ----

void CInst::Draw(Gdiplus::Graphics* g, float zoom)
{
    DrawAt(g, Gdiplus::PointF(m_x, m_y), zoom);
}

void CInst::DrawConnectors(Gdiplus::Graphics* g, float zoom)
{
    DrawConnectorsAt(g, Gdiplus::PointF(m_x, m_y), zoom, 0);
}

void CInst::DrawAt(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom)
{
    // Also keeps DrawSymbolBody from being called without a symbol, which it does not check
    // itself.
    if (!g || !m_pSymbol || zoom == 0)
        return;
    DrawSymbolBody(this, g, pos, zoom);
    DrawConnectorsAndCaption(g, pos, zoom, m_pSymbol->GetBox().Width);
}

// Draws the shadow first, then the shapes over it, and a textured border on top when the component
// reports an error or its type carries the tag "sup".
void DrawSymbolBody(CInst* c, Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom)
{
    if (IsShadowOptionOn())
        c->DrawShadowPass(g, pos, zoom);
    c->m_pSymbol->DrawShapes(g, zoom, pos.X, pos.Y, false);
    // A component's own error border wins over the border of its type.
    const bool error = c->DrawsTexturedBorder();
    if (error || c->HasTag("sup"))
    {
        const Gdiplus::RectF box = c->m_pSymbol->GetBox();
        DrawTexturedBorder(
            g, error ? kBitmapErrorBorder : kBitmapSupBorder,
            ScaleRect(Gdiplus::RectF(pos.X, pos.Y, box.Width - 2, box.Height), zoom, true), zoom);
    }
}

// Pass 0 draws the connectors, pass 1 their shadows. Inputs come after outputs and so lie on top
// where they overlap.
void CInst::DrawConnectorsAt(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom, int pass)
{
    for (CInstOutput* output : m_outputs)
        output->Draw(g, zoom, pos.X, pos.Y, pass);
    for (CInstInput* input : m_inputs)
        input->Draw(g, zoom, pos.X, pos.Y, pass);
}

void CInst::DrawShadowPass(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom)
{
    if (!g || !m_pSymbol)
        return;
    m_pSymbol->DrawShapes(g, zoom, pos.X, pos.Y, true);
    DrawConnectorsAt(g, pos, zoom, 1);
}

// For bodies drawn as a standard box instead of from symbol shapes. Box and connector shadows come
// first so that the box covers them; the connectors themselves are left to
// DrawConnectorsAndCaption.
void CInst::DrawStandardBody(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom, float width,
                             int rows, const CString& name)
{
    if (IsShadowOptionOn())
    {
        DrawStandardBoxShadow(g, pos, zoom, width, rows);
        DrawConnectorsAt(g, pos, zoom, 1);
    }
    DrawStandardBox(g, pos, zoom, width, rows, name);
}

void CInst::DrawConnectorsAndCaption(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom,
                                     float bubbleWidth)
{
    DrawConnectorsAt(g, pos, zoom, 0);
    // The bubble is anchored 1.5 grid units above the component's position.
    DrawLabelBubble(g, m_caption, Gdiplus::PointF(pos.X, pos.Y - 1.5f), bubbleWidth, zoom);
}

void CInst::DrawPreview(Gdiplus::Graphics* g, Gdiplus::RectF target)
{
    // At zoom 1 the rectangle is in grid units, which makes the divisions below yield zoom
    // factors.
    Gdiplus::RectF r = GetRect(1.0f);
    if (r.Width <= 0 || r.Height <= 0)
        return;
    // The smaller factor fits the whole component without distortion: a 10 by 10 component in a
    // 100 by 50 target gets zoom 5, not 10.
    const float zoom = std::min(target.Width / r.Width, target.Height / r.Height);
    if (zoom <= 0)
        return;
    DrawAt(g, Gdiplus::PointF(target.X / zoom - r.X, target.Y / zoom - r.Y), zoom);
}

// ---- base answers of the rest of the interface ----

CString CInst::GetName()
{
    return CString();
}
CString CInst::GetHelp()
{
    return CString();
}
// With this pair left empty a component's record is just its type, position and caption. Override
// both together, or neither.
void CInst::LoadBinData(CArchive&, int16_t) {}
void CInst::SaveBinData(CArchive&) {}
void CInst::RegisterWithSynth() {}
void CInst::SetOutIndex(int) {}
void CInst::SetInIndex(int) {}
void CInst::NoOpA() {}
void CInst::RemoveVoice(CSoundProcess*) {}
void CInst::SetSize(float, float) {}
bool CInst::IsResizable()
{
    return false;
}
void CInst::OnSchematicMouse(CMouseEventInfo&) {}
HitRecord* CInst::HitTest(Gdiplus::PointF)
{
    return nullptr;
}
void CInst::NoOpB() {}
void CInst::NoOpC() {}
void CInst::NoOpD() {}
bool CInst::ContainsPoint(float, float)
{
    return false;
}
void CInst::SetData(CStateData*) {}
// Has no meaningful base answer: a class that goes through RecordStateChange with an editor open
// must override this, or the user sees the message and the undo step gets a null old state.
CStateData* CInst::GetData()
{
    kestrune::ShowMessage("Error: GetData");
    return nullptr;
}
void CInst::InputUnlinked(int) {}
bool CInst::CanEditInPlace()
{
    return false;
}
void CInst::BeginEditInPlace() {}
bool CInst::IsModule()
{
    return false;
}
void CInst::RefreshRules() {}
bool CInst::NoOpE()
{
    return false;
}
// True by default, unlike most of the queries here; a component that should not react to an input
// has to opt out.
bool CInst::TriggersOnInput(int)
{
    return true;
}
void CInst::NoOpF() {}
void CInst::BroadcastToChildren() {}
bool CInst::HasProperties()
{
    return false;
}
void CInst::OnPropertyChanged(uint32_t, int, int) {}
bool CInst::IsPropertiesOpen()
{
    return false;
}
PropertiesPanel* CInst::GetPropertiesPanel()
{
    return nullptr;
}
void CInst::ToggleProperties() {}
bool CInst::IsWirelessIn()
{
    return false;
}
bool CInst::IsWirelessOut()
{
    return false;
}
void CInst::CreatePropertiesPanel() {}
void CInst::TriggerPropertiesPanel() {}
void CInst::DestroyPropertiesPanel() {}
void CInst::InvalidateVoice(int32_t) {}
int CInst::GetRequiredLibraries()
{
    return 0;
}
bool CInst::CanChangeOutputType(int)
{
    return false;
}
bool CInst::CanChangeInputType(int)
{
    return false;
}
bool CInst::HasUserConnectors()
{
    return false;
}
std::vector<int> CInst::GetInputTypeChoices(int)
{
    return {};
}
std::vector<int> CInst::GetOutputTypeChoices(int)
{
    return {};
}
void CInst::InputDeleted(int) {}
void CInst::InputInserted(int) {}
void CInst::InputChanged(int, int) {}
void CInst::OutputDeleted(int) {}
void CInst::OutputInserted(int) {}
void CInst::OutputChanged(int, int) {}
// By default there is no error border, so DrawSymbolBody decides by the "sup" tag alone.
bool CInst::DrawsTexturedBorder()
{
    return false;
}
// By default ReceiveMidi delivers at once; an override that returns true sends the message through
// the engine's event queue.
bool CInst::DefersMidi(MidiMessage*, int)
{
    return false;
}
int CInst::NoOpG()
{
    return 0;
}
int CInst::NoOpH()
{
    return 0;
}
int CInst::GetTemplateInputType(uint32_t, int)
{
    return 0;
}
void CInst::NoOpI() {}

// ---- the connector operations' base answers ----
// The rows marked EMPTY for CInst answer the empty value; the others are written above.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define KESTRUNE_CONNECTOR_OP(Kind, Ret, Name, Lead, LeadArgs, IndexType, Tail, TailArgs, Base,    \
                              ...)                                                                 \
    KESTRUNE_OP_DEFINE_##Base(Ret, CInst::Name,                                                    \
                              (KESTRUNE_OP_WITH_INDEX(Lead, IndexType index, Tail)))
#include "engine/ConnectorOps.def"
#undef KESTRUNE_CONNECTOR_OP
#pragma GCC diagnostic pop

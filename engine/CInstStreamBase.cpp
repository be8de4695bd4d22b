// The stream component base: code from the template cache, and the allocation, emission and
// binding passes of the stream compile (see the header).
#include "engine/CInstStreamBase.h"

#include "code/asm/CodeCache.h"
#include "code/asm/CompiledCode.h"
#include "code/asm/StreamCodeBuffer.h"
#include "engine/CInOutSymbol.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CSoundProcess.h"
#include "engine/CSynth.h"
#include "engine/StreamInitContext.h"
#include "engine/StreamTypeAdaptation.h"
#include "platform/msgbox/MessageSink.h"
#include "schematic/CInstCustom.h"

#include <string>

namespace
{
std::string IndexedName(const char* prefix, int index)
{
    return prefix + std::to_string(index);
}

// The view borrows the variable's own characters, so it may be used only while the variable and
// its name stay unchanged.
std::string_view NameOf(const CVar& var)
{
    return std::string_view(var.GetName().GetString(),
                            static_cast<size_t>(var.GetName().GetLength()));
}

// One bit per code section, bit n for section n. This is the cautious answer: with every bit set
// no section's walk is cut short.
constexpr uint8_t kEverySection = (1 << CompiledCode::kSectionCount) - 1;

// What the allocation gathers of the components an input reaches.
struct UpstreamSections
{
    // Identifies the allocation pass. A source's mask counts only when it was noted under this
    // same stamp.
    uint32_t stamp;
    // Union of the section bits gathered so far; section 2, for example, adds 1 << 2 = 4.
    uint8_t sections;
};
} // namespace

// Bytes one connector takes in the process's data memory: 32 for a double stream, 16 for other
// streams, and 0 for a type that is no stream, which therefore moves no later offset.
int GetStreamSlotSize(int connectorType)
{
    if (!IsConnectorTypeInClass(connectorType, kTypeClassStream))
        return 0;
    return IsConnectorTypeInClass(connectorType, kTypeClassDoubleStream) ? 32 : 16;
}

CInstStreamBase::CInstStreamBase(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInst(typeId, engine, parent, x, y)
{
    m_isStreamComponent = true;
}

// Checked downcast that rests on the flag the constructor sets. Null goes in and comes out as
// null, so callers can test the result alone.
const CInstStreamBase* CInstStreamBase::Of(const CInst* component)
{
    return component && component->m_isStreamComponent
               ? static_cast<const CInstStreamBase*>(component)
               : nullptr;
}

CInstStreamBase::~CInstStreamBase() = default;

// Skips the "in" and "out" variables because their places come from elsewhere: an input reads its
// source's slot, and output slots are handed out per connector. What remains is the storage this
// component alone must reserve.
template <class Each> void CInstStreamBase::ForEachOwnVariable(Each each)
{
    if (!m_pCode)
        return;
    for (const std::unique_ptr<CVar>& var : m_pCode->Variables())
    {
        if (!IsInName(NameOf(*var)) && !IsOutName(NameOf(*var)))
            each(*var);
    }
}

// Marks this component and also stops the whole engine's stream compile, since the code of one
// component runs in the same stream as the others.
void CInstStreamBase::FailCompile()
{
    SetErrorFlag();
    if (CSynth* engine = GetSynth())
        engine->FailStreamCompile();
}

// ---- registration and the error flag ----

void CInstStreamBase::UnregisterFromSynth()
{
    if (m_errorFlag && GetParent())
        GetParent()->ClearRecursionWarning();
    // Unbinding comes before the base class takes the component out, so no variable keeps pointing
    // into a process's memory afterwards.
    if (m_pCode)
        for (const std::unique_ptr<CVar>& var : m_pCode->Variables())
            var->Unbind(nullptr, 0);
    CInst::UnregisterFromSynth();
}

// The counterpart of UnregisterFromSynth: a component that still carries its error flag shows the
// warning on its module again once it is registered.
void CInstStreamBase::RegisterWithSynth()
{
    CInst::RegisterWithSynth();
    if (m_errorFlag && GetParent())
        SetRecursionWarning(GetParent());
}

// Only the change from unset to set reaches the module, so repeated failures in one compile do not
// send the warning again.
void CInstStreamBase::SetErrorFlag()
{
    if (m_errorFlag)
        return;
    m_errorFlag = true;
    if (CInstCustom* module = GetParent(); module && !module->DrawsTexturedBorder())
        SetRecursionWarning(module);
}

void CInstStreamBase::ClearErrorFlag()
{
    if (!m_errorFlag)
        return;
    m_errorFlag = false;
    if (CInstCustom* module = GetParent(); module && module->DrawsTexturedBorder())
        module->ClearRecursionWarning();
}

// ---- code ----

void CInstStreamBase::TakeCachedClone(const CompiledCode* cached)
{
    m_pCode = cached->Clone();
    // A template that did not assemble leaves empty code; the component shows it.
    if (cached->HasError())
        SetErrorFlag();
}

// Looks in the cache first and compiles the text only on a miss. The lock spans lookup, compile
// and clone, because the cached entry is used through a plain pointer; the component keeps its own
// clone, whose offsets can be patched without touching the template.
void CInstStreamBase::InitCodeFromTemplate(const CString& key, const CString& text)
{
    if (!GetSynth())
        return;
    EngineLock lock;
    const CompiledCode* cached = FindCachedCode(key);
    if (!cached)
        cached = CompileAndCacheCode(key, text);
    if (cached)
        TakeCachedClone(cached);
}

// Fills in code only where there is none yet, and answers true only when this call supplied it.
// The lock is released between the two attempts, so InitCodeFromTemplate looks in the cache again
// before compiling.
bool CInstStreamBase::TakeTemplateCode(const CString& key, const CString& text)
{
    if (m_pCode || !GetSynth())
        return false;
    if (!ReplaceCodeFromCache(key))
        InitCodeFromTemplate(key, text);
    return m_pCode != nullptr;
}

// Unlike TakeTemplateCode, this overwrites code the component already has. On a cache miss the
// present code stays as it is.
bool CInstStreamBase::ReplaceCodeFromCache(const CString& key)
{
    if (!GetSynth())
        return false;
    EngineLock lock;
    const CompiledCode* cached = FindCachedCode(key);
    if (!cached)
        return false;
    TakeCachedClone(cached);
    return true;
}

// ---- the passes ----

void CInstStreamBase::R2L_AllocateOffsets(uint32_t stamp, int* next, int)
{
    // The stamp lets each component allocate once per pass, however many links lead to it, and
    // ends the recursion in a loop.
    if (!SetIntIfChanged(static_cast<int32_t>(stamp), &m_allocationStamp))
        return;
    m_outOffsets.clear();
    for (int i = 0; i < GetOutputCount(); ++i)
    {
        if (m_pCode)
            m_pCode->SetVariableOffset(IndexedName("out", i), *next);
        // Stored before the inputs are walked, so that a feedback loop coming back here already
        // finds this pass's output offsets.
        m_outOffsets.push_back(*next);
        *next += GetStreamSlotSize(GetOutput(i)->GetType());
    }
    for (CInstInput* input : m_inputs)
        input->R2L_AllocateOffsets(stamp, next);
    // Must follow the walk over the inputs, which is what gives the sources their masks for this
    // stamp.
    NoteUpstreamSections(stamp);
    if (!m_pCode)
        return;
    ForEachOwnVariable(
        [&](CVar& var)
        {
            m_pCode->SetVariableOffset(NameOf(var), *next);
            *next += var.GetDataSize();
        });
    // Patched last, because an input's offset is that of its source, known only after the upstream
    // walk.
    for (int i = 0; i < GetInputCount(); ++i)
    {
        const int offset = m_inputs[static_cast<size_t>(i)]->GetStreamOffset();
        if (offset < 0)
        {
            // No offset to read: the code must not run with one made up.
            FailCompile();
            continue;
        }
        m_pCode->SetVariableOffset(IndexedName("in", i), offset);
    }
    // A patch the code refused (an offset out of range) leaves code that must not run.
    if (m_pCode->HasError())
        FailCompile();
}

// Emits one section of the stream, sources before readers: the inputs' code is appended first and
// this component's after it. Each section has its own stamp, so a component is emitted once per
// section.
void CInstStreamBase::R2L_Compile(uint32_t stamp, StreamCodeBuffer* code, int section,
                                  uint8_t* data, int* pos, int)
{
    if (section < 0 || section > 3 ||
        !SetIntIfChanged(static_cast<int32_t>(stamp), &m_compileStamps[section]))
        return;
    // When nothing this walk reaches from here has code in the section, the walk need not go
    // on (the main section's walk always does, for the list of emitters).
    const bool upstream = section == kMainCodeSection ||
                          m_sectionsStamp != static_cast<int32_t>(stamp) ||
                          (m_upstreamSections & (1 << section));
    // In the main section such a component queues its inputs in deferredInputs instead of walking
    // them now, so its own code comes ahead of theirs.
    const bool afterMain = section == kMainCodeSection && code && ReadsInputsAfterMainSection();
    for (size_t i = 0; upstream && i < m_inputs.size(); ++i)
        if (afterMain)
            code->deferredInputs.push_back(m_inputs[i]);
        else
            m_inputs[i]->R2L_Compile(stamp, code, section, data, pos);
    if (m_pCode && code)
    {
        code->AppendSection(m_pCode.get(), section, pos);
        code->emitters.push_back(static_cast<const CInst*>(this));
    }
}

// Binds the variables for one lane, or for all lanes at once when the process and the component
// both allow it. In the second case the visit for lane 0 does the work and later visits at most
// pass the walk on upstream.
void CInstStreamBase::R2L_InitDataForProcess(uint32_t stamp, CSoundProcess* process, int channel,
                                             int)
{
    const bool inRow = process && process->IsBindingLanesInRow() && BindsLanesAlike();
    if (inRow && m_lanesBoundStamp == static_cast<int32_t>(stamp))
    {
        // Bound in every lane at the lane-0 visit: a later lane's walk passes on only where
        // something upstream may still wait for it.
        if (!m_lanesBoundUpstream)
            BeginProcessInit(stamp, process, channel);
        return;
    }
    if (!BeginProcessInit(stamp, process, channel))
        return;
    BindLane(process, channel);
    InitVoiceData(stamp, process, channel);
    if (!inRow || channel != 0)
        return;
    for (int lane = 1; lane < CSoundProcess::kLaneCount; ++lane)
    {
        BindLane(process, lane);
        InitVoiceData(stamp, process, lane);
    }
    m_lanesBoundStamp = static_cast<int32_t>(stamp);
    m_lanesBoundUpstream = InputsBoundAllLanes(stamp);
    // The later lanes' walks stop here: the check is left as the last of them would leave it,
    // for any other binding under this stamp. Otherwise they pass through and move it on.
    if (m_lanesBoundUpstream)
        m_processInitChannel = CSoundProcess::kLaneCount - 1;
}

void CInstStreamBase::BindLane(CSoundProcess* process, int channel)
{
    uint8_t* data = process ? process->GetDataMemory() : nullptr;
    if (data && m_pCode && channel >= 0 && channel < CSoundProcess::kLaneCount)
        for (const std::unique_ptr<CVar>& var : m_pCode->Variables())
        {
            // Outputs start from their declared value too; inputs belong to what feeds them.
            // The variable refuses a place outside the process's memory (an offset of another
            // layout) and writes nothing there.
            if (!IsInName(NameOf(*var)))
                var->Bind(this, data, channel, process->GetDataSize());
        }
}

// True when the source and everything above it were bound in all lanes under this stamp. A source
// still in the middle of its own visit, as in a loop, has not set its stamp yet and answers false.
bool CInstStreamBase::BoundAllLanesThrough(const CInst* source, void* stamp)
{
    const auto* from = Of(source);
    return from && from->m_lanesBoundStamp == *static_cast<const int32_t*>(stamp) &&
           from->m_lanesBoundUpstream;
}

// With no inputs the answer is true, so the property starts at components without inputs and
// spreads downstream.
bool CInstStreamBase::InputsBoundAllLanes(uint32_t stamp) const
{
    auto bound = static_cast<int32_t>(stamp);
    for (const CInstInput* input : m_inputs)
        if (!input->AllStreamSources(BoundAllLanesThrough, &bound))
            return false;
    return true;
}

// Answers false when the source's mask cannot be relied on; NoteUpstreamSections then falls back
// to every section.
bool CInstStreamBase::AddUpstreamSections(const CInst* source, void* context)
{
    auto& gathered = *static_cast<UpstreamSections*>(context);
    const auto* from = Of(source);
    if (!from || from->m_sectionsStamp != static_cast<int32_t>(gathered.stamp))
        return false;
    gathered.sections |= from->m_upstreamSections;
    return true;
}

// Records which sections have code here or anywhere upstream, which R2L_Compile uses to end a walk
// early. A bit too many costs only a needless walk, while a missing bit would leave code out of
// the stream.
void CInstStreamBase::NoteUpstreamSections(uint32_t stamp)
{
    UpstreamSections gathered{stamp, 0};
    for (int section = 0; section < CompiledCode::kSectionCount; ++section)
        if (m_pCode && m_pCode->GetSectionSize(section) > 0)
            gathered.sections |= static_cast<uint8_t>(1 << section);
    for (const CInstInput* input : m_inputs)
        // An input of its own slot emits its sum in every section; a source that is no
        // stream component, or not allocated yet in this pass (a loop), may emit anything.
        if (input->UsesOwnSlot() || !input->AllStreamSources(AddUpstreamSections, &gathered))
        {
            gathered.sections = kEverySection;
            break;
        }
    m_upstreamSections = gathered.sections;
    m_sectionsStamp = static_cast<int32_t>(stamp);
}

// Answers true on the first visit for a stamp and lane. Both are compared because one stamp serves
// several lanes: stamp 7 lane 0 and then stamp 7 lane 1 both pass, a second 7 and 1 does not.
bool CInstStreamBase::BeginProcessInit(uint32_t stamp, CSoundProcess* process, int channel)
{
    if (m_processInitStamp == static_cast<int32_t>(stamp) && m_processInitChannel == channel)
        return false;
    // Noted before the inputs are visited, so a loop that returns here stops instead of recursing
    // forever.
    m_processInitStamp = static_cast<int32_t>(stamp);
    m_processInitChannel = channel;
    for (CInstInput* input : m_inputs)
        input->R2L_InitDataForProcess(stamp, process, channel);
    return true;
}

// Hook for derived components, called after BindLane for the same lane, so the variables are
// already bound when it runs.
void CInstStreamBase::InitVoiceData(uint32_t, CSoundProcess*, int) {}

// Collects the variables of the whole upstream chain, sources first. Inputs are left out since
// they stand for a slot the source already lists. The list holds plain pointers into this
// component's code, so it must not be used once that code is replaced.
void CInstStreamBase::R2L_InitData(uint32_t stamp, StreamInitContext* context, int)
{
    if (!SetIntIfChanged(static_cast<int32_t>(stamp), &m_voiceInitStamp))
        return;
    for (CInstInput* input : m_inputs)
        input->R2L_InitData(stamp, context);
    if (!context || !m_pCode)
        return;
    for (const std::unique_ptr<CVar>& var : m_pCode->Variables())
    {
        if (!IsInName(NameOf(*var)))
            context->m_voiceVariables.push_back(var.get());
    }
}

// Answers the place R2L_AllocateOffsets gave the output; before any allocation the list is empty
// and every index ends in the message below.
int CInstStreamBase::R2L_GetOffset(int outIndex)
{
    if (outIndex >= 0 && outIndex < static_cast<int>(m_outOffsets.size()))
        return m_outOffsets[static_cast<size_t>(outIndex)];
    CString module;
    if (GetParent())
        module = GetParent()->m_caption;
    else
        module = m_caption;
    CString text;
    text.Format("CInstStreamBase::R2L_GetOffset> error: outIndex[=%d]>=m_outOffsets.GetSize()[=%d]"
                "\r\nTypeId=%d\r\nModule=%s",
                outIndex, static_cast<int>(m_outOffsets.size()), m_pSymbol ? GetTypeId() : 0,
                module.GetString());
    kestrune::ShowMessage(text);
    // The 0 answered is no offset: whatever was to be patched with it must not run.
    FailCompile();
    return 0;
}

void CInstStreamBase::L2R_ReLink(uint32_t stamp, int)
{
    if (!SetIntIfChanged(static_cast<int32_t>(stamp), &m_relinkStamp))
        return;
    for (CInstOutput* output : m_outputs)
        output->L2R_ReLink(stamp);
}

// Patches one input after its source moved, without a new allocation pass. The variable is sought
// by the input's label first, then as "in" plus the index, so input 2 without a label is patched
// as "in2".
void CInstStreamBase::L2R_OffsetChange(CInst*, int inIndex)
{
    if (!m_pCode || inIndex < 0 || inIndex >= GetInputCount())
        return;
    CInstInput* input = m_inputs[static_cast<size_t>(inIndex)];
    const CString label = input->GetLabel();
    const std::string_view byLabel(label.GetString(), static_cast<size_t>(label.GetLength()));
    const std::string byIndex = IndexedName("in", inIndex);
    CVar* var = label.IsEmpty() ? nullptr : m_pCode->FindVariable(byLabel);
    if (!var)
        var = m_pCode->FindVariable(byIndex);
    if (!var)
        return;
    const int offset = input->GetStreamOffset();
    if (offset < 0)
    {
        FailCompile();
        return;
    }
    m_pCode->SetVariableOffset(NameOf(*var), offset);
}

// True when any output leads to something active. The answer is kept per stamp, so further links
// asking in the same pass get it without another walk.
bool CInstStreamBase::L2R_StreamIsActive(uint32_t stamp, int)
{
    if (!SetIntIfChanged(static_cast<int32_t>(stamp), &m_activeStamp))
        return m_activeResult;
    // Set before the outputs are asked: a loop coming back here reads false, so a ring does not
    // count as active merely through itself.
    m_activeResult = false;
    for (CInstOutput* output : m_outputs)
        if (output->L2R_StreamIsActive(stamp))
        {
            m_activeResult = true;
            break;
        }
    return m_activeResult;
}

// Walks both ways from here, so the search covers the whole connected network. Both directions
// share one stamp, which keeps a component from being visited twice; the flag only sets the order
// in which points are gathered.
void CInstStreamBase::VisitPolyStreamEndPoints(uint32_t stamp, CInstList* points, bool inputsFirst)
{
    if (!SetIntIfChanged(static_cast<int32_t>(stamp), &m_endPointStamp))
        return;
    auto upstream = [&]
    {
        for (CInstInput* input : m_inputs)
            input->R2L_GetPolyStreamEndPoints(stamp, points);
    };
    if (inputsFirst)
        upstream();
    for (CInstOutput* output : m_outputs)
        output->L2R_GetPolyStreamEndPoints(stamp, points);
    if (!inputsFirst)
        upstream();
}

void CInstStreamBase::L2R_GetPolyStreamEndPoints(uint32_t stamp, CInstList* points, int)
{
    VisitPolyStreamEndPoints(stamp, points, false);
}

void CInstStreamBase::R2L_GetPolyStreamEndPoints(uint32_t stamp, CInstList* points, int)
{
    VisitPolyStreamEndPoints(stamp, points, true);
}

// ---- generic stream connectors ----

void CInstStreamBase::SetInputStreamType(int inIndex, int type, uint32_t stamp, int declared)
{
    if (inIndex < 0 || inIndex >= GetInputCount() ||
        !IsConnectorTypeInClass(declared, kTypeClassPlainStream) ||
        !IsConnectorTypeInClass(type, kTypeClassStream))
        return;
    const int newType = AdaptedStreamType(declared, type);
    CInstInput* input = m_inputs[static_cast<size_t>(inIndex)];
    input->SetType(newType);
    input->R2L_SetInOutType(stamp, newType);
}

// The output side under the same conditions, but it sets only the connector and passes nothing on.
void CInstStreamBase::SetOutputStreamType(int outIndex, int type, int declared)
{
    if (outIndex < 0 || outIndex >= GetOutputCount() ||
        !IsConnectorTypeInClass(declared, kTypeClassPlainStream) ||
        !IsConnectorTypeInClass(type, kTypeClassStream))
        return;
    m_outputs[static_cast<size_t>(outIndex)]->SetType(AdaptedStreamType(declared, type));
}

/*
 * Runs a text typed by the user as stream code; in mode 1 the text is DSP code and is translated
 * to assembler first. An edit passes through UpdateCodeText and Recompile, which assembles
 * m_codeText into m_pCode, fits the connectors to it and binds its variables to the inputs. The
 * R2L passes then give the variables their offsets and bind them to the process data. Output 0
 * carries text, so code output k is connector k + 1 throughout. Loading a record with a text
 * leaves the assembling to ReLinkStreamInputs.
 */
#include "components/code/CInstStreamCode.h"

#include "code/asm/CAsmCompiler.h"
#include "code/asm/CVar.h"
#include "code/asm/CompiledCode.h"
#include "code/dsp/DspTranslator.h"
#include "engine/CInOutSymbol.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CSoundProcess.h"
#include "engine/CSynth.h"
#include "engine/StreamInitContext.h"
#include "platform/mfc/CArchive.h"
#include "platform/text/GridOffset.h"
#include "resources/StringResources.h"

#include <algorithm>
#include <atomic>
#include <set>

namespace
{
// One switch for all instances. While it is off, an edit updates the texts but leaves the
// assembled code as it was.
std::atomic<bool> g_compileAsYouType{true};

// An input offset from 0 up to this limit marks an unlinked input. The allocation pass and
// R2L_InitDataForProcess must use the same limit, or a variable could get a slot of its own and
// then not be bound to it.
constexpr int kFirstAllocatedOffset = 4112; // below it the shared zero area
constexpr const char kCompatibilityLine[] =
    "# COMPATIBILITY_3_0_8 // remove this line and check for errors\r\n";

bool IsStreamType(int type)
{
    return IsConnectorTypeInClass(type, kTypeClassStream);
}

// Replaces every occurrence of the piece from `keyword` up to the first `close` after it, when
// the text between them (blanks trimmed) is exactly "1" and `open` (if given) follows the
// keyword after blanks only; answers whether anything was replaced.
bool ReplaceStageOne(CString& text, char open, char close, const char* replacement)
{
    std::string& s = text.Str();
    bool changed = false;
    size_t at = 0;
    while ((at = s.find("stage", at)) != std::string::npos)
    {
        size_t p = at + 5;
        if (open)
        {
            while (p < s.size() && (s[p] == ' ' || s[p] == '\t'))
                ++p;
            if (p >= s.size() || s[p] != open)
            {
                at += 5;
                continue;
            }
            ++p;
        }
        const size_t end = s.find(close, p);
        // With no closing character after this place there is none for later occurrences either,
        // so the search ends.
        if (end == std::string::npos)
            break;
        CString inner(s.substr(p, end - p));
        inner.Trim();
        if (inner == "1")
        {
            const std::string piece = s.substr(at, end + 1 - at);
            // Replaces every copy of this exact piece at once; copies with other blanks are found
            // by later rounds. With '(' and ')', "stage ( 1 )" becomes "stage(2)"; without an
            // opening character, "stage 1;" becomes "stage2;".
            text.Replace(piece.c_str(), replacement);
            changed = true;
            at += std::strlen(replacement);
        }
        else
            at += 5;
    }
    return changed;
}
} // namespace

void CInstStreamCode::SetCompileAsYouType(bool on)
{
    g_compileAsYouType = on;
}

bool CInstStreamCode::CompileAsYouType()
{
    return g_compileAsYouType;
}

CInstStreamCode::CInstStreamCode(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInstStreamBase(typeId, engine, parent, x, y), m_mode(typeId == 154 ? 1 : 0),
      m_streamType(kConnectorTypeStream)
{
    // The text output has to exist before any code output is added, since all code outputs are
    // numbered from 1.
    if (m_outputs.empty())
        AppendOutput(kConnectorTypeString, SaturateToInt16(m_width + 2), 1);
    QueueForAfterLoad();
}

CInstStreamCode::~CInstStreamCode()
{
    // Spares have been taken out of m_inputs and m_outputs, so they are deleted here; the
    // connectors still in those lists are not.
    for (CInstInput* input : m_spareInputs)
        delete input;
    for (CInstOutput* output : m_spareOutputs)
        delete output;
}

// ---- text and code ----

void CInstStreamCode::UpdateCodeText()
{
    m_previewReady = false;
    // Recompile assembles m_codeText and not m_text, so this has to run after each change of
    // m_text and before Recompile.
    m_codeText = m_mode == 1 ? Translate(m_text) : m_text;
}

CString CInstStreamCode::DescribeTextError() const
{
    if (m_text.IsEmpty())
        return CString();
    CString words;
    if (m_mode == 1)
    {
        // Translates afresh to learn where the text fails. The cases go from the most exact place
        // to the least: an offset in the text, no place at all, the construct at fault, and last
        // an assembler error in the translation.
        const DspTranslation translation = CDspTranslator().TranslateDetailed(m_text);
        if (translation.errorOffset >= 0)
        {
            const TextPlace place =
                PlaceInText(m_text.View(), static_cast<size_t>(translation.errorOffset));
            words.Format("line %d: DSP Code Error near: %s", place.line, place.rest.c_str());
            return words;
        }
        if (!translation.ok && translation.errorConstruct < 0)
            return CString("DSP Code Error: ") + translation.error;
        if (!translation.ok)
        {
            const TextPlace place =
                PlaceInText(m_text.View(), static_cast<size_t>(translation.errorConstruct));
            words.Format("line %d: DSP Code Error: %s", place.line, translation.error.GetString());
            return words;
        }
        // Code that translates but does not assemble: the line of the DSP text whose
        // construct wrote the failing line of the translation.
        const AsmTextError error = FindAsmTextError(translation.text, 2);
        if (error.line <= 0)
            return words;
        // Leads from a line of the translation back to an offset in the DSP text. When it is
        // negative, only the line of the translation can be named.
        const int source = translation.SourceOfLine(error.line);
        if (source >= 0)
            words.Format("line %d: its translation does not assemble (line %d of it): %s",
                         PlaceInText(m_text.View(), static_cast<size_t>(source)).line, error.line,
                         error.message.GetString());
        else
            words.Format("its translation does not assemble (line %d of it): %s", error.line,
                         error.message.GetString());
        return words;
    }
    const AsmTextError error = FindAsmTextError(m_text, 2);
    if (error.line > 0)
        words.Format("line %d: %s", error.line, error.message.GetString());
    return words;
}

// Output 0 carries the assembler text: what reads it hears of every change, once the DSP text
// is translated and again after the code is rebuilt.
void CInstStreamCode::OnEditorTextChanged(const CString& text)
{
    m_text = text;
    UpdateCodeText();
    CSynth* engine = GetSynth();
    if (engine && m_mode == 1)
        m_outputs[0]->L2R_TriggerId(NewStamp());
    // With the switch off this returns at once and the former m_pCode stays in use, which is why
    // the rebuild below depends on the switch too.
    Recompile(CompileAsYouType());
    if (!engine)
        return;
    m_outputs[0]->L2R_TriggerId(NewStamp());
    if (CompileAsYouType())
        engine->RebuildAfterEdit(true, false, true);
}

void CInstStreamCode::SetText(const CString& text)
{
    // Unlike an edit, this assembles whatever the switch says, and it neither triggers output 0
    // nor rebuilds the engine.
    m_text = text;
    UpdateCodeText();
    Recompile(true);
}

void CInstStreamCode::Recompile(bool when)
{
    if (!when || !GetSynth())
        return;
    {
        // Code, connectors and bindings change under one lock, because the audio thread must not
        // run code whose variables are half replaced.
        EngineLock lock;
        m_pCode = AssembleCode(m_codeText, 2);
        ++m_compileCount;
        m_codeFromFile = false;
        // Must come before BindInputs, which matches inputs to variables by the labels set here.
        UpdateConnectors(false);
        BindInputs();
    }
    // No code at all counts as no error and clears the flag.
    if (m_pCode && m_pCode->HasError())
        SetErrorFlag();
    else
        ClearErrorFlag();
}

void CInstStreamCode::ReLinkStreamInputs()
{
    // Each input gets a new stamp, since L2R_UpdateStreamType ignores one it has just seen and
    // would pass over the second input.
    for (int k = 0; k < GetInputCount(); ++k)
        if (IsMonoOrPolyCodeInput(k))
            L2R_UpdateStreamType(NewStamp(), k);
    // Code from a file came without a text, so assembling here would replace it with the result of
    // an empty one.
    if (m_codeFromFile || !GetSynth())
        return;
    Recompile(true);
    m_outputs[0]->L2R_TriggerId(NewStamp());
}

namespace
{
// The first spare connector, or a new one from `make`, appended to `list` at `row`.
template <class T, class Make>
T* TakeConnector(std::vector<T*>& list, std::vector<T*>& spares, int16_t row, Make make)
{
    // make() appends the connector by itself; only a reused spare has to be pushed onto the list
    // here.
    if (spares.empty())
        return make();
    // Removed connectors are put in at the front, so they return in their old order: after 3 and
    // then 2 are removed, 2 comes back first.
    T* connector = spares.front();
    spares.erase(spares.begin());
    connector->m_offsetY = row;
    list.push_back(connector);
    return connector;
}
} // namespace

void CInstStreamCode::AddCodeInput(int type)
{
    // Inputs start one row pair lower than outputs, so input 0 and output 1 both lie at row 3,
    // beside the text output's row 1.
    const int16_t row = static_cast<int16_t>(2 * GetInputCount() + 3);
    // Taken before TakeConnector, which lengthens the list.
    const auto index = static_cast<int16_t>(GetInputCount());
    CInstInput* input =
        TakeConnector(m_inputs, m_spareInputs, row, [&] { return AppendInput(type, 0, row); });
    input->SetType(type);
    input->m_index = static_cast<uint8_t>(index);
}

void CInstStreamCode::AddCodeOutput(int type)
{
    const int16_t row = static_cast<int16_t>(2 * GetOutputCount() + 1);
    const auto index = static_cast<int16_t>(GetOutputCount());
    CInstOutput* output =
        TakeConnector(m_outputs, m_spareOutputs, row,
                      [&] { return AppendOutput(type, SaturateToInt16(m_width + 2), row); });
    output->SetType(type);
    output->m_index = static_cast<uint8_t>(index);
}

void CInstStreamCode::RemoveLastOutput()
{
    // The text output stays, and so does a linked output. As only the last one can go, a linked
    // output also keeps those before it.
    if (m_outputs.size() <= 1 || m_outputs.back()->GetLinkCount() > 0)
        return;
    m_spareOutputs.insert(m_spareOutputs.begin(), m_outputs.back());
    m_outputs.pop_back();
}

// Fits the connectors to the code by position, so links stay on their place even when the name or
// type there changes. Without code both counts are 0, and unlinked connectors are taken off the
// end unless keepExtra is set.
void CInstStreamCode::UpdateConnectors(bool keepExtra)
{
    const size_t n = m_pCode ? m_pCode->Outputs().size() : 0;
    const size_t m = m_pCode ? m_pCode->Inputs().size() : 0;
    const size_t outputsBefore = m_outputs.size(), inputsBefore = m_inputs.size();
    while (m_outputs.size() < n + 1)
        AddCodeOutput(m_pCode->Outputs()[m_outputs.size() - 1].typeId);
    // The number of tries is fixed beforehand because RemoveLastOutput may refuse; waiting for the
    // size to shrink would then loop forever. The loop above ensures at least n + 1 outputs, so
    // the subtraction cannot wrap.
    if (!keepExtra)
        for (size_t surplus = m_outputs.size() - (n + 1); surplus > 0; --surplus)
            RemoveLastOutput();
    for (size_t k = 0; k < n; ++k)
    {
        CInstOutput* output = m_outputs[k + 1];
        output->SetType(m_pCode->Outputs()[k].typeId);
        output->m_index = static_cast<uint8_t>(k + 1);
        output->m_label = m_pCode->Outputs()[k].name;
    }
    while (m_inputs.size() < m)
        AddCodeInput(m_pCode->Inputs()[m_inputs.size()].typeId);
    if (!keepExtra)
        while (m_inputs.size() > m && m_inputs.back()->GetLinkCount() == 0)
        {
            m_spareInputs.insert(m_spareInputs.begin(), m_inputs.back());
            m_inputs.pop_back();
        }
    for (size_t k = 0; k < m; ++k)
    {
        CInstInput* input = m_inputs[k];
        const int type = m_pCode->Inputs()[k].typeId;
        input->SetType(type);
        input->m_index = static_cast<uint8_t>(k);
        input->m_label = m_pCode->Inputs()[k].name;
        input->R2L_SetInOutType(NewStamp(), type);
    }
    // The types set above are the declared ones; this applies the current stream form to them
    // again.
    SetStreamTypes(m_streamType, NewStamp());
    if (m_outputs.size() != outputsBefore || m_inputs.size() != inputsBefore)
        m_height = std::max(
            m_height, 2.0f * static_cast<float>(std::max(m_outputs.size(), m_inputs.size() + 1)));
}

void CInstStreamCode::SetStreamTypes(int type, uint32_t stamp)
{
    // Only stream types are requests of a stream form; anything else leaves the form as it is.
    if (!IsStreamType(type))
        return;
    // Kept even without code, so that UpdateConnectors can apply it once there is some.
    m_streamType = type;
    if (!m_pCode)
        return;
    const std::vector<CompiledCodeConnector>& outputs = m_pCode->Outputs();
    for (size_t k = 0; k < outputs.size(); ++k)
        SetOutputStreamType(static_cast<int>(k + 1), type, outputs[k].typeId);
    const std::vector<CompiledCodeConnector>& inputs = m_pCode->Inputs();
    for (size_t k = 0; k < inputs.size(); ++k)
        SetInputStreamType(static_cast<int>(k), type, stamp, inputs[k].typeId);
}

bool CInstStreamCode::IsMonoOrPolyCodeInput(int inIndex) const
{
    // Both bounds are needed, since a linked surplus input can outlast the code input it belonged
    // to.
    return m_pCode && inIndex >= 0 && inIndex < GetInputCount() &&
           inIndex < static_cast<int>(m_pCode->Inputs().size()) &&
           IsConnectorTypeInClass(m_pCode->Inputs()[static_cast<size_t>(inIndex)].typeId,
                                  kTypeClassMonoOrPoly);
}

void CInstStreamCode::NotifyVariables(uint32_t stamp, int inIndex)
{
    if (!m_pCode || inIndex < 0 || inIndex >= GetInputCount())
        return;
    CInstInput* input = m_inputs[static_cast<size_t>(inIndex)];
    const int type = input->GetType();
    // Streams reach the code through their offsets and Template inputs have no real type yet, so
    // neither is read as a value.
    if (IsStreamType(type) || type == kConnectorTypeTemplate)
        return;
    // The audio thread reads what the variables hold while it runs the code.
    EngineLock lock;
    for (const std::unique_ptr<CVar>& var : m_pCode->Variables())
        if (var->GetName() == input->m_label)
            var->ReadInput(stamp);
}

// ---- stream types and link changes ----

void CInstStreamCode::InputUnlinked(int inIndex)
{
    if (inIndex >= GetInputCount())
    {
        // A spare input that still has links (a link put back by an undo) comes back, with
        // Template inputs up to it.
        const bool named =
            std::any_of(m_spareInputs.begin(), m_spareInputs.end(),
                        [&](const CInstInput* spare)
                        { return spare->m_index == inIndex && spare->GetLinkCount() > 0; });
        if (named)
            while (GetInputCount() <= inIndex)
                AddCodeInput(kConnectorTypeTemplate);
    }
    // The link just removed may have been what held a surplus input in place.
    UpdateConnectors(false);
}

void CInstStreamCode::OutputUnlinked(int outIndex)
{
    if (outIndex < 1)
        return;
    if (IsOutputStream(outIndex))
    {
        // Back to the generic form, then every consumer downstream asks for its own again.
        const uint32_t stamp = NewStamp();
        SetStreamTypes(kConnectorTypeStream, stamp);
        for (int k = 1; k < GetOutputCount(); ++k)
            if (IsOutputStream(k))
                m_outputs[static_cast<size_t>(k)]->L2R_UpdateStreamType(stamp);
    }
    UpdateConnectors(false);
}

void CInstStreamCode::L2R_UpdateStreamType(uint32_t stamp, int inIndex)
{
    if (IsMonoOrPolyCodeInput(inIndex))
    {
        // Such an input answers with its own type and passes nothing on. The stamp check stops a
        // request that comes round again.
        if (SetIntIfChanged(static_cast<int32_t>(stamp), &m_stamp))
        {
            CInstInput* input = m_inputs[static_cast<size_t>(inIndex)];
            input->R2L_SetInOutType(NewStamp(), input->GetType());
        }
        return;
    }
    NotifyVariables(stamp, inIndex);
    CInstStreamBase::L2R_UpdateStreamType(stamp, inIndex);
}

void CInstStreamCode::R2L_SetInOutType(uint32_t stamp, int type, int outIndex)
{
    if (!SetIntIfChanged(static_cast<int32_t>(stamp), &m_stamp))
        return;
    // One stream form is shared by all connectors, so a request at one plain stream output changes
    // the others as well.
    if (IsOutputStream(outIndex))
        SetStreamTypes(type, stamp);
}

void CInstStreamCode::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    NotifyVariables(stamp, inIndex);
}

void CInstStreamCode::BindInputs()
{
    if (!m_pCode)
        return;
    for (CInstInput* input : m_inputs)
    {
        const int type = input->GetType();
        // Only value inputs are bound; streams get their data by offset in the allocation pass.
        if (IsStreamType(type) || type == kConnectorTypeTemplate)
            continue;
        for (const std::unique_ptr<CVar>& var : m_pCode->Variables())
            if (var->GetName() == input->m_label)
                var->SetInput(input);
    }
}

bool CInstStreamCode::CodeIsOutName(std::string_view name) const
{
    if (!m_pCode)
        return false;
    for (const CompiledCodeConnector& c : m_pCode->Outputs())
        if (c.name.View() == name)
            return true;
    return false;
}

bool CInstStreamCode::CodeIsInName(std::string_view name) const
{
    if (!m_pCode)
        return false;
    for (const CompiledCodeConnector& c : m_pCode->Inputs())
        if (c.name.View() == name && IsStreamType(c.typeId))
            return true;
    return false;
}

bool CInstStreamCode::IsOutputStream(int outIndex)
{
    // Output 0 is text and belongs to no code output, so it is refused before outIndex - 1 is used
    // as a position.
    if (outIndex < 1 || !m_pCode || outIndex - 1 >= static_cast<int>(m_pCode->Outputs().size()))
        return false;
    return IsConnectorTypeInClass(m_pCode->Outputs()[static_cast<size_t>(outIndex - 1)].typeId,
                                  kTypeClassPlainStream);
}

void CInstStreamCode::SetSize(float w, float h)
{
    // The margins of 4 and 2 are added again by the loaders, so a saved width of 100 passes
    // through SetSize(104) and stays 100.
    m_width = std::max(1.0f, w - 4);
    m_height =
        std::max(2.0f * static_cast<float>(std::max(GetOutputCount(), GetInputCount() + 1)), h - 2);
    for (int k = 0; k < GetOutputCount(); ++k)
    {
        m_outputs[static_cast<size_t>(k)]->m_index = static_cast<uint8_t>(k);
        // Outputs sit at the right edge and have to move with the width.
        m_outputs[static_cast<size_t>(k)]->m_offsetX = SaturateToInt16(m_width + 2);
    }
}

// ---- stream passes ----

void CInstStreamCode::R2L_AllocateOffsets(uint32_t stamp, int* next, int)
{
    // A component reached along several links allocates once per pass; a second round would move
    // the slots already handed out.
    if (!SetIntIfChanged(static_cast<int32_t>(stamp), &m_allocationStamp))
        return;
    m_outOffsets.clear();
    if (!m_pCode)
    {
        // Even without code the pass goes on upstream, so that the components there get their
        // offsets.
        for (CInstInput* input : m_inputs)
            input->R2L_AllocateOffsets(stamp, next);
        return;
    }
    // Remembered so that the check at the end reports only an error that arose while the offsets
    // were being set.
    const bool refusedBefore = m_pCode->HasError();
    // Outputs get their slots before the inputs are followed, so a loop leading back here finds
    // them in m_outOffsets.
    for (const CompiledCodeConnector& out : m_pCode->Outputs())
    {
        m_pCode->SetVariableOffset(out.name.View(), *next);
        m_outOffsets.push_back(*next);
        *next += GetStreamSlotSize(out.typeId);
    }
    for (CInstInput* input : m_inputs)
        input->R2L_AllocateOffsets(stamp, next);
    for (const std::unique_ptr<CVar>& var : m_pCode->Variables())
    {
        const std::string_view name = var->GetName().View();
        // Outputs already have their slots and stream inputs are placed below; the variables left
        // over get slots of their own here.
        if (CodeIsOutName(name) || CodeIsInName(name))
            continue;
        m_pCode->SetVariableOffset(name, *next);
        *next += var->GetDataSize();
    }
    for (size_t k = 0; k < m_inputs.size() && k < m_pCode->Inputs().size(); ++k)
    {
        const CompiledCodeConnector& in = m_pCode->Inputs()[k];
        if (!IsStreamType(in.typeId))
            continue;
        // A negative offset fails the code, one below the limit means nothing is linked, and any
        // other is the source's own slot, which the variable shares without copying.
        const int offset = m_inputs[k]->GetStreamOffset();
        if (offset < 0)
        {
            FailCompile();
            continue;
        }
        if (offset < kFirstAllocatedOffset)
        {
            // An unlinked input gets a zeroed slot of its own: code that writes its input must
            // not change what every other unlinked input reads.
            m_pCode->SetVariableOffset(in.name.View(), *next);
            *next += GetStreamSlotSize(in.typeId);
        }
        else
            m_pCode->SetVariableOffset(in.name.View(), offset);
    }
    if (!refusedBefore && m_pCode->HasError())
        FailCompile();
}

void CInstStreamCode::R2L_InitDataForProcess(uint32_t stamp, CSoundProcess* process, int channel,
                                             int)
{
    if (!BeginProcessInit(stamp, process, channel))
        return;
    uint8_t* data = process ? process->GetDataMemory() : nullptr;
    // Binding needs memory, code and a valid lane; the two calls around it run without them.
    if (data && m_pCode && channel >= 0 && channel < CSoundProcess::kLaneCount)
        for (size_t k = 0; k < m_pCode->Variables().size(); ++k)
        {
            CVar& var = *m_pCode->Variables()[k];
            // A linked input's variable lies over the data of what feeds it.
            bool overlaid = false;
            for (size_t i = 0; i < m_inputs.size() && i < m_pCode->Inputs().size(); ++i)
                overlaid = overlaid || (m_pCode->Inputs()[i].name == var.GetName() &&
                                        IsStreamType(m_pCode->Inputs()[i].typeId) &&
                                        m_inputs[i]->GetStreamOffset() >= kFirstAllocatedOffset);
            if (!overlaid)
                var.Bind(this, data, channel, process->GetDataSize());
        }
    InitVoiceData(stamp, process, channel);
}

void CInstStreamCode::R2L_InitData(uint32_t stamp, StreamInitContext* context, int)
{
    if (!SetIntIfChanged(static_cast<int32_t>(stamp), &m_voiceInitStamp))
        return;
    // Inputs go first, so the variables of what feeds this component are listed before its own.
    for (CInstInput* input : m_inputs)
        input->R2L_InitData(stamp, context);
    if (!context || !m_pCode)
        return;
    // The list holds plain pointers into m_pCode and is valid only until the code is replaced.
    // Stream input variables are left out.
    for (const std::unique_ptr<CVar>& var : m_pCode->Variables())
        if (!CodeIsInName(var->GetName().View()))
            context->m_voiceVariables.push_back(var.get());
}

bool CInstStreamCode::OwnVariablesAreCodeOnly() const
{
    return m_pCode && m_pCode->GetSectionSize(0) == 0;
}

CString CInstStreamCode::GetHelp()
{
    return LoadResourceString(m_mode == 1 ? 20882 : 20881);
}

bool CInstStreamCode::IsConnectorVariable(std::string_view name) const
{
    if (CInstStreamBase::IsConnectorVariable(name) || CodeIsOutName(name))
        return true;
    // Inputs of any type count here, unlike in CodeIsInName, which accepts streams only.
    if (m_pCode)
        for (const CompiledCodeConnector& c : m_pCode->Inputs())
            if (c.name.View() == name)
                return true;
    return false;
}

int CInstStreamCode::R2L_GetOffset(int outIndex)
{
    // Output 0, and any output before offsets are allocated, falls through to the base class.
    if (outIndex >= 1 && outIndex - 1 < static_cast<int>(m_outOffsets.size()))
        return m_outOffsets[static_cast<size_t>(outIndex - 1)];
    return CInstStreamBase::R2L_GetOffset(-1);
}

CString CInstStreamCode::R2L_GetString(uint32_t, int)
{
    if (!m_pCode)
        return CString();
    // DSP mode hands out the translation as text; assembler mode hands out the dump of the
    // assembled code.
    return m_mode == 1 ? m_codeText : m_pCode->Dump();
}

// ---- payload ----

void CInstStreamCode::SaveBinData(CArchive& ar)
{
    // LoadBinData reads these fields in this same order for versions from 154 on.
    ar << m_width << m_height;
    ar << static_cast<uint8_t>(std::min<size_t>(m_inputs.size(), 255));
    // Output 0 is not counted because the constructor creates it; counting it would add one output
    // on each load. Counts are held to 255 to fit their byte.
    ar << static_cast<uint8_t>(std::min<size_t>(m_outputs.empty() ? 0 : m_outputs.size() - 1, 255));
    ar << m_text;
    ar << static_cast<int32_t>(m_lineFlags.size());
    for (const auto& [line, flags] : m_lineFlags)
        ar << line << flags;
    // Read back as a number of code records, of which this writes none or one.
    ar << static_cast<uint8_t>(m_pCode ? 1 : 0);
    if (m_pCode)
        m_pCode->SaveBin(ar);
}

void CInstStreamCode::LoadLineFlags(CArchive& ar, int16_t version)
{
    m_lineFlags.clear();
    if (version < 144)
        return;
    int32_t count = 0;
    ar >> count;
    if (count < 0)
        count = 0;
    // Checks the count against the archive before the loop relies on it: 100 entries need 800
    // bytes from version 153 on and 400 before.
    ar.RequireBytes(static_cast<uint64_t>(count) * (version >= 153 ? 8u : 4u));
    for (int32_t i = 0; i < count; ++i)
    {
        // Before version 153 the entries carry no line number, so the position is the line and
        // zero flags are dropped. Later records store pairs of line and flags.
        int32_t line = i, flags = 0;
        if (version >= 153)
            ar >> line;
        ar >> flags;
        if (version >= 153 || flags != 0)
            m_lineFlags[line] = flags;
    }
}

void CInstStreamCode::ConvertOldText(int16_t version)
{
    // A text of version 112 or older gets both changes, one of 113 to 138 only the compatibility
    // line.
    if (version <= 112)
    {
        if (m_mode == 1)
            ReplaceStageOne(m_text, '(', ')', "stage(2)");
        else
            ReplaceStageOne(m_text, 0, ';', "stage2;");
    }
    if (version < 139)
        m_text = CString(kCompatibilityLine) + m_text;
}

void CInstStreamCode::LoadOldFormat(CArchive& ar, int16_t version)
{
    uint8_t hasCode = 0;
    ar >> hasCode;
    if (hasCode)
        CompiledCode().LoadBin(ar, version); // read and dropped
    ar >> m_text;
    ConvertOldText(version);
    float w = 0, h = 0;
    ar >> w >> h;
    SetSize(w + 4, h + 2);
    uint8_t inputs = 0, outputs = 0;
    ar >> inputs >> outputs;
    // Template connectors hold the places until UpdateConnectors gives them the types and names of
    // the code.
    for (int i = 0; i < inputs; ++i)
        AddCodeInput(kConnectorTypeTemplate);
    for (int i = 0; i < outputs; ++i)
        AddCodeOutput(kConnectorTypeTemplate);
    CString discarded;
    // This string and the byte after it are not used, but they must be read to reach the fields
    // that follow.
    ar >> discarded;
    uint8_t skipped = 0;
    ar >> skipped;
    if (version > 85)
    {
        ar >> hasCode;
        if (hasCode)
            CompiledCode().LoadBin(ar, version);
    }
    LoadLineFlags(ar, version);
}

void CInstStreamCode::LoadBinData(CArchive& ar, int16_t version)
{
    // Dropped first, so that former code cannot outlive the load when the record brings none that
    // is kept.
    m_pCode.reset();
    m_codeFromFile = false;
    m_topLine = 0;
    if (version >= 154)
    {
        float w = 0, h = 0;
        ar >> w >> h;
        SetSize(w + 4, h + 2);
        uint8_t inputs = 0, outputs = 0;
        ar >> inputs >> outputs;
        for (int i = 0; i < inputs; ++i)
            AddCodeInput(kConnectorTypeTemplate);
        for (int i = 0; i < outputs; ++i)
            AddCodeOutput(kConnectorTypeTemplate);
        ar >> m_text;
        LoadLineFlags(ar, version);
        uint8_t count = 0;
        ar >> count;
        for (int i = 0; i < count; ++i)
        {
            auto code = std::make_unique<CompiledCode>();
            // Every record is read even when it is then dropped, since the archive has to move
            // past it.
            code->LoadBin(ar, version);
            // Native code from a file runs only for a record without source (an export);
            // a record beside a text is dropped and the text assembled again.
            if (code->GetKind() == 2 && version >= 156 && m_text.IsEmpty() && !m_pCode)
            {
                m_pCode = std::move(code);
                m_codeFromFile = true;
            }
        }
    }
    else
        LoadOldFormat(ar, version);
    // Keeps all the connectors the record counted, linked or not, while naming and typing those
    // the code knows.
    if (m_codeFromFile)
        UpdateConnectors(true);
    UpdateCodeText();
    // Has an effect only for code taken from the file; otherwise m_pCode is still null and
    // Recompile binds the inputs later.
    BindInputs();
}

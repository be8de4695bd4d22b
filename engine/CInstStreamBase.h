// CInstStreamBase: the base of components that carry stream code of their own (the stream
// primitives with their assembler templates, the code component, the envelope). It owns the
// component's CompiledCode - a clone of the template cached under a key, so each template is
// assembled once per process - and answers the engine's stream compile passes, which run right
// to left from the engine's outputs and end points through inputs and links to everything that
// feeds them. Each pass kind carries a stamp; a component called again with the stamp of its
// previous call of that kind returns at once, so shared upstream components are visited once.
//
// Code variables follow fixed names: "in%d" reads stream input %d, "out%d" is the slot of
// stream output %d; a name beginning with "in" is an input name, one beginning with "out" an
// output name, and every other variable is the component's own state.
//
// Allocation (R2L_AllocateOffsets) gives, in this order: each output's slot the running offset
// (16 bytes, 32 for doubles); then the inputs forward the pass upstream; then the own
// variables take the next offsets; last each input variable is laid over the offset its input
// reads (the linked output's slot, the input's own sum slot, or 0 when unlinked - offsets
// below 4112 stay zero). Emission (R2L_Compile) lets the inputs emit upstream code first, then
// copies the component's own code of that section, checked against the buffer before the
// copy; in the main section a component that reads its inputs only in stage 3 leaves them to
// the end of the section's walk (ReadsInputsAfterMainSection). Binding
// (R2L_InitDataForProcess) writes every own variable's initial value into one lane of a sound
// process; it binds again for another channel under the same stamp. While the engine binds the
// four lanes of a process in a row (CSoundProcess::IsBindingLanesInRow), a component whose
// lanes bind alike binds all four at its lane-0 visit, and the later lanes' walks stop at it
// when everything it binds through did the same: one walk of the network instead of four, the
// same values in every lane.
//
// Generic connectors (Stream, StreamBoolean, StreamDouble) follow the requested stream type by
// CInst's own R2L_SetInOutType, which keeps the type stamp; a component whose connectors come
// from its code rather than its symbol adapts them one by one (SetInputStreamType,
// SetOutputStreamType) with the declared types of its code.
//
// An offset that cannot be had (an output index the component has no slot for, an input
// answering -1) sets the component's error flag and marks the engine's stream compile as
// failed, so the code patched with it never runs; the passes run under the engine lock.
#pragma once

#include "engine/CInst.h"

#include <memory>
#include <string_view>
#include <vector>

class CompiledCode;

class CInstStreamBase : public CInst
{
  public:
    CInstStreamBase(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstStreamBase() override;
    const char* GetRuntimeClassName() const override { return "CInstStreamBase"; }

    // ---- slots of CInst ----
    void UnregisterFromSynth() override;
    void RegisterWithSynth() override;
    bool DrawsTexturedBorder() override { return m_errorFlag; }

    void R2L_AllocateOffsets(uint32_t stamp, int* next, int outIndex) override;
    void R2L_Compile(uint32_t stamp, StreamCodeBuffer* code, int section, uint8_t* data, int* pos,
                     int outIndex) override;
    void R2L_InitData(uint32_t stamp, StreamInitContext* context, int outIndex) override;
    void R2L_InitDataForProcess(uint32_t stamp, CSoundProcess* process, int channel,
                                int outIndex) override;
    int R2L_GetOffset(int outIndex) override;
    void L2R_ReLink(uint32_t stamp, int inIndex) override;
    void L2R_OffsetChange(CInst* source, int inIndex) override;
    bool L2R_StreamIsActive(uint32_t stamp, int inIndex) override;
    void L2R_GetPolyStreamEndPoints(uint32_t stamp, CInstList* points, int inIndex) override;
    void R2L_GetPolyStreamEndPoints(uint32_t stamp, CInstList* points, int outIndex) override;

    // True when nothing but generated code reads this component's data-memory slots while the
    // engine runs (its C++ reads none of them, its inputs' slots neither): the optimiser may
    // then drop stores to the outputs' slots that only such components read. False in the
    // base.
    virtual bool ReadsDataOnlyInCode() const { return false; }
    // True when, besides, the own variables (those IsConnectorVariable leaves) are read by
    // this buffer's per-sample code alone (no initialisation code reads them). False in the
    // base.
    virtual bool OwnVariablesAreCodeOnly() const { return false; }
    // True when the variable of that name is one of the component's connectors, whose slot
    // something beyond its own code may read or write: in the base a name starting "in" or
    // "out".
    virtual bool IsConnectorVariable(std::string_view name) const
    {
        return IsInName(name) || IsOutName(name);
    }

    // True when the component's code reads its stream inputs only after the main section
    // (stage 3: the delays, whose stage-1 output is the input of an earlier sample). Its
    // inputs then walk upstream at the end of the main section, after everything the component
    // feeds, so a loop through it lags by the component's delay alone whatever order the walk
    // meets the loop in. False in the base.
    virtual bool ReadsInputsAfterMainSection() const { return false; }

    // Called at the end of every binding with its arguments; nothing in the base.
    virtual void InitVoiceData(uint32_t stamp, CSoundProcess* process, int channel);
    // True when binding one lane is the same work as binding any other, with nothing that
    // depends on when it runs beside other components' bindings: the four lanes may then bind
    // together. A component with an InitVoiceData of its own answers false; true in the base.
    virtual bool BindsLanesAlike() const { return true; }

    // The component as a stream component; null for any other (or none).
    static const CInstStreamBase* Of(const CInst* component);

    static bool IsOutName(std::string_view name) { return name.starts_with("out"); }
    static bool IsInName(std::string_view name) { return name.starts_with("in"); }

    // ---- code ----
    // With an engine, under the engine lock: the code becomes a clone of the code cached under
    // `key`, assembled from `text` and cached first when the key is new. Without an engine
    // the component keeps no code.
    void InitCodeFromTemplate(const CString& key, const CString& text);
    // With an engine and a cached key: the code becomes a clone of it (true); else false and
    // the code stays.
    bool ReplaceCodeFromCache(const CString& key);
    // A component that keeps one template's code: with an engine and no code yet, the code
    // becomes the cached clone (assembled first when new). True when the code was taken now:
    // the caller binds its named constants.
    bool TakeTemplateCode(const CString& key, const CString& text);
    CompiledCode* GetCode() const { return m_pCode.get(); }
    const std::vector<int32_t>& GetOutOffsets() const { return m_outOffsets; }

    // ---- generic stream connectors of a component whose connectors follow its code ----
    // Connector `index`, declared `declared`, takes AdaptedStreamType(declared, type); an input
    // also passes the stamp and its new type upstream over its links. Nothing for an index the
    // component does not have, a connector not declared as a generic stream or a request that
    // is no stream type.
    void SetInputStreamType(int inIndex, int type, uint32_t stamp, int declared);
    void SetOutputStreamType(int outIndex, int type, int declared);

    // ---- error flag (the component's marked border, which flags its module) ----
    void SetErrorFlag();
    void ClearErrorFlag();
    bool HasErrorFlag() const { return m_errorFlag; }

  protected:
    // Own variables: neither input nor output names.
    template <class Each> void ForEachOwnVariable(Each each);
    // The binding pass's stamp and channel check; on the first call of a (stamp, channel) the
    // inputs bind upstream first and the answer is true.
    bool BeginProcessInit(uint32_t stamp, CSoundProcess* process, int channel);
    // The own and output variables' initial values into lane `channel` of the process.
    void BindLane(CSoundProcess* process, int channel);
    // Whether every component the inputs bind through bound all its lanes in this row
    // (m_lanesBoundStamp) and could say the same of its own inputs.
    bool InputsBoundAllLanes(uint32_t stamp) const;
    static bool BoundAllLanesThrough(const CInst* source, void* stamp);
    // The sections in which this component or anything the emission walks upstream of it has
    // code, noted by the allocation under its stamp (m_upstreamSections).
    void NoteUpstreamSections(uint32_t stamp);
    static bool AddUpstreamSections(const CInst* source, void* context);
    // Marks the engine's current stream compile as failed (the error path of the passes).
    void FailCompile();
    // The end-point query, once per stamp (shared by both directions): downstream through the
    // outputs and upstream through the inputs, in the order given.
    void VisitPolyStreamEndPoints(uint32_t stamp, CInstList* points, bool inputsFirst);
    // The code becomes a clone of the cache's entry; an entry that did not assemble sets the
    // error flag.
    void TakeCachedClone(const CompiledCode* cached);

    std::unique_ptr<CompiledCode> m_pCode;
    int32_t m_activeStamp = -1;
    bool m_activeResult = false;
    int32_t m_allocationStamp = -1;
    int32_t m_processInitStamp = -1;
    int32_t m_voiceInitStamp = -1;
    int32_t m_endPointStamp = -1;
    int32_t m_compileStamps[4] = {-1, -1, -1, -1};
    std::vector<int32_t> m_outOffsets;
    int32_t m_processInitChannel = -1;
    // The stamp of the row in which this component bound all four lanes at once, and whether
    // everything upstream of it had too (the later lanes' walks then stop here).
    int32_t m_lanesBoundStamp = -1;
    bool m_lanesBoundUpstream = false;
    // Bit s: the component or something upstream has code in section s (under m_sectionsStamp).
    uint8_t m_upstreamSections = 0;
    int32_t m_sectionsStamp = -1;
    int32_t m_relinkStamp = -1;
    bool m_errorFlag = false;
};

// The data-memory slot of a connector type: 32 bytes for double streams, 16 for the other
// stream types, 0 otherwise.
int GetStreamSlotSize(int connectorType);

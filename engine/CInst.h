// CInst: the base of every component of a schematic (primitives, modules and every component
// family). It holds what all components have: their input and output connectors (owned; the
// position in the vector is the connector index), their place in a module, their type
// description, caption and grid position. It reads and writes the common head of every
// component record (type id, x, y, caption, then the class's payload), clones components
// through that record, hands out trigger stamps and keeps stream connector types consistent
// when links change.
//
// The virtual interface below is the one through which connectors, links, modules, the engine
// and the editor reach components; each operation's base behaviour is the empty answer unless
// noted. It ends with the connector operations, declared from their table
// (engine/ConnectorOps.def): pushes (L2R_, T_Event) arrive at an input and carry the input's
// index, pulls (R2L_) arrive at an output and carry the output's index (last, except where the
// table gives tail parameters). Nothing depends on the order of the virtual table. Family
// bases append their own operations after the last one here.
#pragma once

#include "engine/CInstTypes.h"
#include "engine/ConnectorOps.h"
#include "platform/mfc/CObject.h"

#include <cstdint>
#include <vector>

class CArchive;

namespace kestrune
{
// The value, hidden from the optimiser: a comparison of the result tells the compiler nothing
// about the argument, so it keeps using the argument where the code says so (the hints of
// CInst and of the connectors, schematic/LinkHops.h, must be used, not the value they were found
// equal to).
template <class T> inline T* Opaque(T* p)
{
    asm("" : "+r"(p));
    return p;
}
} // namespace kestrune

// The current schematic format version, handed to LoadBin when a component is cloned.
constexpr int16_t kSchematicFileVersion = 156;

// Cursor resource of a cursor kind (1 .. 14); 5011 for any other kind.
int GetCursorResourceId(int cursorKind);

class CInst : public CObject
{
  public:
    CInst(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInst() override;
    CInst(const CInst&) = delete;
    CInst& operator=(const CInst&) = delete;

    const char* GetRuntimeClassName() const override { return "CInst"; }

    // ---- the virtual interface, in declaration order ----
    virtual CString GetName();
    virtual CString GetHelp();
    virtual void LoadBin(CArchive& ar, int16_t version);
    virtual void SaveBin(CArchive& ar);
    virtual void LoadBinData(CArchive& ar, int16_t version);
    virtual void SaveBinData(CArchive& ar);
    virtual CInst* Clone(CInstCustom* module);
    virtual void Detach();
    virtual void Reattach();
    virtual void UnregisterFromSynth();
    virtual void RegisterWithSynth();
    virtual void ReLinkStreamInputs();
    virtual void ReLinkStreamInputsGuarded();
    virtual void Draw(Gdiplus::Graphics* g, float zoom);
    virtual void DrawConnectors(Gdiplus::Graphics* g, float zoom);
    virtual void DrawAt(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom);
    virtual void DrawConnectorsAt(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom, int pass);
    virtual void SetOutIndex(int index);
    virtual void SetInIndex(int index);
    virtual Gdiplus::RectF GetRect(float zoom);
    virtual void NoOpA();
    virtual void RemoveVoice(CSoundProcess* process);
    virtual uint16_t GetX();
    virtual uint16_t GetY();
    virtual void MoveBy(int dx, int dy);
    virtual void SetSize(float w, float h);
    virtual bool IsResizable();
    virtual void OnSchematicMouse(CMouseEventInfo& event);
    virtual HitRecord* HitTest(Gdiplus::PointF point);
    virtual void NoOpB();
    virtual void NoOpC();
    virtual void NoOpD();
    virtual bool ContainsPoint(float x, float y);
    virtual void SetData(CStateData* state);
    virtual CStateData* GetData();
    virtual bool HasTag(CString tag);
    virtual void InputUnlinked(int inIndex);
    virtual void OutputUnlinked(int outIndex);
    virtual bool CanEditInPlace();
    virtual void BeginEditInPlace();
    virtual bool IsModule();
    virtual void RefreshRules();
    virtual bool NoOpE();
    virtual bool IsInputTemplate(int inIndex);
    virtual bool IsOutputTemplate(int outIndex);
    virtual void SetInputType(int inIndex, int type);
    virtual void SetOutputType(int outIndex, int type);
    virtual bool TriggersOnInput(int inIndex);
    virtual CInstInput* GetInput(int index);
    virtual void NoOpF();
    virtual void BroadcastToChildren();
    virtual bool HasProperties();
    virtual void OnPropertyChanged(uint32_t stamp, int property, int value);
    virtual bool IsPropertiesOpen();
    virtual PropertiesPanel* GetPropertiesPanel();
    virtual void ToggleProperties();
    virtual bool IsWirelessIn();
    virtual bool IsWirelessOut();
    virtual bool IsHighLevel();
    virtual bool IsInputStream(int inIndex);
    virtual bool IsOutputStream(int outIndex);
    virtual bool IsInputBoolStream(int inIndex);
    virtual bool IsOutputBoolStream(int outIndex);
    virtual bool IsInputDoubleStream(int inIndex);
    virtual bool IsOutputDoubleStream(int outIndex);
    virtual CInstInput* GetLinkInput(int16_t index);
    virtual CInstOutput* GetLinkOutput(int16_t index);
    virtual void CreatePropertiesPanel();
    virtual void TriggerPropertiesPanel();
    virtual void DestroyPropertiesPanel();
    virtual CSynth* GetSynth();
    // Whether its engine runs none of the schematic's code (an engine that only inspects or
    // exports a file).
    bool IsCodeInert();
    virtual void InvalidateVoice(int32_t voiceId);
    virtual int GetRequiredLibraries();
    virtual bool IsInViewedModule();
    virtual bool IsInModuleContents();
    virtual bool CanChangeOutputType(int outIndex);
    virtual bool CanChangeInputType(int inIndex);
    virtual bool HasUserConnectors();
    virtual std::vector<int> GetInputTypeChoices(int inIndex);
    virtual std::vector<int> GetOutputTypeChoices(int outIndex);
    virtual void InputDeleted(int index);
    virtual void InputInserted(int index);
    virtual void InputChanged(int index, int value);
    virtual void OutputDeleted(int index);
    virtual void OutputInserted(int index);
    virtual void OutputChanged(int index, int value);
    virtual bool DrawsTexturedBorder();
    virtual bool DefersMidi(MidiMessage* message, int inIndex);
    virtual void ReceiveMidi(MidiMessage* message, int inIndex);
    virtual int NoOpG();
    virtual int NoOpH();
    virtual int GetTemplateInputType(uint32_t stamp, int inIndex);
    virtual void NoOpI();

    // ---- the connector operations (engine/ConnectorOps.def), in the table's order ----
#define KESTRUNE_CONNECTOR_OP(Kind, Ret, Name, Lead, LeadArgs, IndexType, Tail, TailArgs, ...)     \
    virtual Ret Name(KESTRUNE_OP_WITH_INDEX(Lead, IndexType index, Tail));
#include "engine/ConnectorOps.def"
#undef KESTRUNE_CONNECTOR_OP

    // ---- stamps ----
    // With an engine: its counter, incremented first; without one: a process-wide counter,
    // answered first and then incremented.
    uint32_t NewStamp();
    // False when value equals *last; else stores it and answers true. A component's
    // L2R_TriggerId starts with this test on its own last-stamp field.
    static bool SetIntIfChanged(int32_t value, int32_t* last)
    {
        if (value == *last)
            return false;
        *last = value;
        return true;
    }
    // With an engine whose "Trigger Limit" is not 1: a fresh stamp into *stamp; else *stamp.
    uint32_t RenewStamp(uint32_t* stamp);
    // The trigger-limit setting (of the engine, else of the settings) is not 1.
    bool RenewsStamps();

    // ---- placement and relations ----
    bool IsInsideModule(CInstCustom* module) const;
    // This component is `ancestor` or lies inside it (in its contents, at any depth).
    bool IsSelfOrInside(const CInst* ancestor) const;
    void QueueForAfterLoad();
    void RegisterWithParentModule();
    void UnregisterFromParentModule();
    bool IsInMultiLinkSend();
    bool IsEngineShuttingDown();
    // Stores `state` (owned from here on) through an undoable change of the editor window, or
    // directly when there is none.
    void RecordStateChange(CStateData* state);
    void LockSynthMutex();
    void UnlockSynthMutex();

    // ---- connectors and description ----
    int GetTypeId() const;
    int GetInputCount() const
    {
        return static_cast<int>(m_inputs.size());
    }
    int GetOutputCount() const
    {
        return static_cast<int>(m_outputs.size());
    }
    CInstOutput* GetOutput(int index) const;
    bool HasConnectorType(int type) const;
    CString GetSymbolLastTag() const;
    CPrimitiveSymbol* GetSymbol() const
    {
        return m_pSymbol;
    }
    CInstCustom* GetParent() const
    {
        return m_pParent;
    }
    void SetParent(CInstCustom* parent)
    {
        m_pParent = parent;
    }

    // True for a class whose trigger does nothing but keep the stamp and pass the trigger on
    // through its outputs (engine/QuietTriggers.h): false unless a class says so.
    virtual bool OnlyPassesTriggers() const
    {
        return false;
    }

    // Draws the description's shapes in their shadow form and the connectors' shadows.
    void DrawShadowPass(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom);
    // Draws the component scaled into a target rectangle (toolbox previews).
    void DrawPreview(Gdiplus::Graphics* g, Gdiplus::RectF target);
    // For components drawn as the standard box of `rows` connector rows, `width` units wide:
    // while the shadow option is on the shadow pass (the box's and the connectors' shadows),
    // then the box with its title `name`. What the component shows on the box follows, then
    // DrawConnectorsAndCaption: the connectors and the caption bubble over `bubbleWidth` units.
    void DrawStandardBody(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom, float width,
                          int rows, const CString& name);
    void DrawConnectorsAndCaption(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom,
                                  float bubbleWidth);

    // Connector set-up for classes whose connectors do not come from a description.
    CInstInput* AppendInput(int type, int16_t offsetX, int16_t offsetY);
    CInstOutput* AppendOutput(int type, int16_t offsetX, int16_t offsetY);

    // The components at the far end of the first link of input 0 and of output 0, as the last
    // hop through them saw them: hints for the components whose pulls and triggers pass
    // straight through those connectors (schematic/LinkHops.h, PullInput0Float and
    // TriggerOutput0), which the processor has a load sooner than the connector's own hint, so
    // a chain of such components calls each next one as soon as it has read this one. Only
    // compared with the link's own answer; nothing keeps them up to date and nothing may use
    // them unchecked. Before the vectors, so that a hop's reads of the component lie together.
    CInst* m_pInput0FarOwnerHint = nullptr;
    CInst* m_pOutput0FarOwnerHint = nullptr;
    std::vector<CInstInput*> m_inputs;
    std::vector<CInstOutput*> m_outputs;
    CInstCustom* m_pParent;
    CPrimitiveSymbol* m_pSymbol;
    CString m_caption;
    int32_t m_stamp;
    int16_t m_index;
    uint16_t m_x;
    uint16_t m_y;
    // Set only during an edit of many components, while nothing a trigger changes lies
    // downstream (engine/QuietTriggers.h): a trigger then ends here once its stamp is kept.
    // The component's place in the edit's marks; -1 when it is not quiet.
    int32_t m_quietSlot = -1;
    bool IsTriggerQuiet() const
    {
        return m_quietSlot >= 0;
    }
    // Set by the stream component base (CInstStreamBase): the stream passes ask it of what a
    // link leads to, once per component and pass, where a dynamic_cast cost more than the walk.
    bool m_isStreamComponent = false;

  protected:
    // Deletes inputs then outputs (each deletes its links); every destructor runs it.
    void DeleteConnectors();
    // Before a component's memory goes, its engine's scheduler must hold nothing aimed at it
    // or at one of its outputs: the audio thread would deliver into freed memory. ~CInst does
    // it for the component; a module's destructor does it first, for itself and its whole
    // contents in one pass over the queue, and the components inside then skip it (their
    // module, or one around it, has taken their events already). Runs once per component.
    void CancelTimedEventsBeforeDeletion(CSynth* engine);

  private:
    // Set by CancelTimedEventsBeforeDeletion: nothing queued is aimed at this component or at
    // anything inside it any more.
    bool m_timedEventsCancelled = false;

    bool HasProgressCancelled();
    int DeclaredInputType(int index) const;
    int DeclaredOutputType(int index) const;
};

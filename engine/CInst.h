// CInst: the base of every component of a schematic (primitives, modules and every component
// family). It holds what all components have: their input and output connectors (owned; the
// position in the vector is the connector index), their place in a module, their type
// description, caption and grid position. It reads and writes the common head of every
// component record (type id, x, y, caption, then the class's payload), clones components
// through that record, hands out trigger stamps and keeps stream connector types consistent
// when links change.
//
// The virtual interface below is the one through which connectors, links, modules, the engine
// and the editor reach components, in its fixed declaration order; each operation's base
// behaviour is the empty answer unless noted. Pushes (L2R_) arrive at an input and carry the
// input's index last, pulls (R2L_) arrive at an output and carry the output's index last.
// Family bases append their own operations after the last one here.
#pragma once

#include "engine/CInstTypes.h"
#include "platform/mfc/CObject.h"

#include <cstdint>
#include <vector>

class CArchive;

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
    virtual void RemoveVoice(VoiceRecord* voice);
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
    virtual WndArea* R2L_GetWndArea(uint32_t stamp, Gdiplus::RectF* rect, float zoom, int outIndex);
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
    virtual void InvalidateVoice(VoiceRecord* voice);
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
    virtual void R2L_AllocateOffsets(uint32_t stamp, int* next, int outIndex);
    virtual void R2L_BusAllocateOffsets(CString name, uint32_t stamp, int* next, int outIndex);
    virtual void R2L_Compile(uint32_t stamp, StreamCodeBuffer* code, int channel, uint8_t* data,
                             int* pos, int outIndex);
    virtual void R2L_BusCompile(CString name, uint32_t stamp, StreamCodeBuffer* code, int channel,
                                uint8_t* data, int* pos, int outIndex);
    virtual void R2L_InitData(uint32_t stamp, StreamInitContext* context, int outIndex);
    virtual void R2L_InitDataForProcess(uint32_t stamp, CSoundProcess* process, int processIndex,
                                        int outIndex);
    virtual void R2L_BusInitData(CString name, uint32_t stamp, uint8_t* data, int lane,
                                 int outIndex);
    virtual void R2L_BusInitSound(CString name, uint32_t stamp, CSoundProcess* sound, int outIndex);
    virtual int R2L_GetOffset(int outIndex);
    virtual int R2L_BusGetOffset(CString name, int outIndex);
    virtual void R2L_SetMouseCapture(uint32_t stamp, CLink* link, int outIndex);
    virtual void R2L_ClearMouseCapture(uint32_t stamp, int outIndex);
    virtual bool R2L_GetBoolean(uint32_t stamp, int outIndex);
    virtual int R2L_GetInt(uint32_t stamp, int outIndex);
    virtual float R2L_GetFloat(uint32_t stamp, int outIndex);
    virtual CString R2L_GetString(uint32_t stamp, int outIndex);
    virtual AreaValue* R2L_GetArea(uint32_t stamp, int outIndex);
    virtual StringFormatValue* R2L_GetStringFormat(uint32_t stamp, int outIndex);
    virtual PointArrayValue* R2L_GetPointArray(uint32_t stamp, int outIndex);
    virtual ColourValue* R2L_GetColor(uint32_t stamp, int outIndex);
    virtual PenValue* R2L_GetPen(uint32_t stamp, float zoom, int outIndex);
    virtual FontValue* R2L_GetFont(uint32_t stamp, float zoom, int outIndex);
    virtual Gdiplus::Bitmap* R2L_GetBitmap(uint32_t stamp, int outIndex);
    virtual void* R2L_GetNull(uint32_t stamp, int outIndex);
    virtual MemoryBlock* R2L_GetMem(uint32_t stamp, int outIndex);
    virtual std::vector<int32_t>* R2L_GetIntArray(uint32_t stamp, int outIndex);
    virtual std::vector<float>* R2L_GetFloatArray(uint32_t stamp, int outIndex);
    virtual std::vector<CString>* R2L_GetStringArray(uint32_t stamp, int outIndex);
    virtual BitmapArray* R2L_GetBitmapArray(uint32_t stamp, int outIndex);
    virtual MemoryBlockArray* R2L_GetMemArray(uint32_t stamp, int outIndex);
    virtual float R2L_BusGetFloat(CString name, uint32_t stamp, int outIndex);
    virtual int R2L_BusGetInt(CString name, uint32_t stamp, int outIndex);
    virtual CString R2L_BusGetString(CString name, uint32_t stamp, int outIndex);
    virtual AreaValue* R2L_BusGetArea(CString name, uint32_t stamp, int outIndex);
    virtual ColourValue* R2L_BusGetColor(CString name, uint32_t stamp, int outIndex);
    virtual PenValue* R2L_BusGetPen(CString name, uint32_t stamp, float zoom, int outIndex);
    virtual std::vector<int32_t>* R2L_BusGetIntArray(CString name, uint32_t stamp, int outIndex);
    virtual std::vector<float>* R2L_BusGetFloatArray(CString name, uint32_t stamp, int outIndex);
    virtual std::vector<CString>* R2L_BusGetStringArray(CString name, uint32_t stamp, int outIndex);
    virtual MousePositionInfo* L2R_GetMousePositionInfo(uint32_t stamp, Gdiplus::PointF* point,
                                                        int inIndex);
    virtual bool R2L_GetVstCanDo(uint32_t stamp, CString canDo, int outIndex);
    virtual int NoOpG();
    virtual CInstCustom* R2L_GetInstCustom(uint32_t stamp, int outIndex);
    virtual void R2L_Invalidate(uint32_t stamp, int outIndex);
    virtual void R2L_InvalidateRect(uint32_t stamp, Gdiplus::RectF* rect, int outIndex);
    virtual int NoOpH();
    virtual void R2L_PresetFloatAutomation(int parameterIndex, float value, int outIndex);
    virtual void R2L_PresetFloatAutomationRecording(int parameterIndex, int state, int outIndex);
    virtual void L2R_TriggerId(uint32_t stamp, int inIndex);
    virtual void L2R_BusTriggerId(CString name, uint32_t stamp, int inIndex);
    virtual void L2R_MidiEvent(uint32_t stamp, MidiMessage* message, int inIndex);
    virtual void L2R_MidiAllNotesOff(uint32_t stamp, int inIndex);
    virtual void L2R_GetGuiItems(uint32_t stamp, CInstList* items, int inIndex);
    virtual void L2R_GetPresetInsts(CInstList* items, int inIndex);
    virtual void L2R_MouseEvent(uint32_t stamp, CMouseEventInfo* event, int inIndex);
    virtual void L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y, float zoom,
                          int inIndex, const Gdiplus::RectF* clip);
    virtual int GetTemplateInputType(uint32_t stamp, int inIndex);
    virtual void L2R_SetVstParameter(int parameter, int kind, double value, int inIndex);
    virtual void L2R_SetNProgs(int count, int inIndex, bool flag);
    virtual void L2R_SetCurrentProg(int program, int inIndex, bool flag);
    virtual void L2R_ClearCurrentProg(int inIndex, bool flag);
    virtual void L2R_SaveCurrentProg(int inIndex);
    virtual void L2R_SetLock(int lock, int inIndex);
    virtual GuiRule* L2R_GetRule(uint32_t stamp, int inIndex);
    virtual void L2R_ReLink(uint32_t stamp, int inIndex);
    virtual void L2R_OffsetChange(CInst* source, int inIndex);
    virtual void L2R_UpdateStreamType(uint32_t stamp, int inIndex);
    virtual void L2R_BusReLink(CString name, uint32_t stamp, int inIndex);
    virtual void L2R_BusOffsetChange(CInst* source, CString name, int inIndex);
    virtual void R2L_SetInOutType(uint32_t stamp, int type, int outIndex);
    virtual void L2R_GetWirelessOuts(int level, CInstList* outs, int inIndex);
    virtual ViewArea* R2L_GetViewArea(uint32_t stamp, int outIndex);
    virtual void L2R_ViewAreaChanged(uint32_t stamp, int inIndex);
    virtual void NoOpI();
    virtual void R2L_BusSetInOutType(CString name, uint32_t stamp, int type, int outIndex);
    virtual ColourMatrix* R2L_GetColorMatrix(uint32_t stamp, int outIndex);
    virtual ColourMatrix* R2L_BusGetColorMatrix(CString name, uint32_t stamp, int outIndex);
    virtual void L2R_VoiceNew(uint32_t stamp, VoiceRecord* voice, bool flag, int a, int b,
                              VoiceList* voices, int inIndex);
    virtual void L2R_VoiceAttack(uint32_t stamp, VoiceRecord* voice, bool flag, int a, int b,
                                 int inIndex);
    virtual void L2R_VoiceUpdate(uint32_t stamp, VoiceRecord* voice, bool flag, int a, int b,
                                 int inIndex);
    virtual void L2R_VoiceRelease(uint32_t stamp, VoiceRecord* voice, bool flag, int a, int b,
                                  int inIndex);
    virtual void R2L_BusGetNames(uint32_t stamp, std::vector<CString>* names, int outIndex);
    virtual int L2R_BusGetInputType(CString name, uint32_t stamp, int inIndex);
    virtual void L2R_VoiceNewFiltered(uint32_t stamp, VoiceRecord* voice, float value, int a, int b,
                                      int c, VoiceList* voices, int inIndex);
    virtual void L2R_VoiceEndFiltered(uint32_t stamp, VoiceRecord* voice, int inIndex);
    virtual void L2R_VoiceRetrigger(uint32_t stamp, VoiceRecord* voice, float value, int a, int b,
                                    int c, int inIndex);
    virtual void L2R_VoiceLegato(uint32_t stamp, VoiceRecord* voice, float value, int a, int b,
                                 int c, int inIndex);
    virtual CInstModuleGui* R2L_GetModuleGui(uint32_t stamp, int outIndex);
    virtual void T_Event(CTimedEventBase* event, int16_t index);
    virtual bool L2R_StreamIsActive(uint32_t stamp, int inIndex);
    virtual void L2R_GetPolyStreamEndPoints(uint32_t stamp, CInstList* points, int inIndex);
    virtual void L2R_BusGetPolyStreamEndPoints(CString name, uint32_t stamp, CInstList* points,
                                               int inIndex);
    virtual void R2L_GetPolyStreamEndPoints(uint32_t stamp, CInstList* points, int outIndex);
    virtual void R2L_BusGetPolyStreamEndPoints(CString name, uint32_t stamp, CInstList* points,
                                               int outIndex);

    // ---- stamps ----
    // With an engine: its counter, incremented first; without one: a process-wide counter,
    // answered first and then incremented.
    uint32_t NewStamp();
    // False when value equals *last; else stores it and answers true. A component's
    // L2R_TriggerId starts with this test on its own last-stamp field.
    static bool SetIntIfChanged(int32_t value, int32_t* last);
    // With an engine whose "Trigger Limit" is not 1: a fresh stamp into *stamp; else *stamp.
    uint32_t RenewStamp(uint32_t* stamp);
    // The trigger-limit setting (of the engine, else of the settings) is not 1.
    bool RenewsStamps();

    // ---- placement and relations ----
    bool IsInsideModule(CInstCustom* module) const;
    void QueueForAfterLoad();
    void RegisterWithParentModule();
    void UnregisterFromParentModule();
    bool IsInMultiLinkSend();
    bool IsEngineShuttingDown();
    void RecordStateChange(CStateData* oldState);
    void LockSynthMutex();
    void UnlockSynthMutex();

    // ---- connectors and description ----
    int GetTypeId() const;
    int GetInputCount() const { return static_cast<int>(m_inputs.size()); }
    int GetOutputCount() const { return static_cast<int>(m_outputs.size()); }
    CInstOutput* GetOutput(int index) const;
    bool HasConnectorType(int type) const;
    CString GetSymbolLastTag() const;
    CPrimitiveSymbol* GetSymbol() const { return m_pSymbol; }
    CInstCustom* GetParent() const { return m_pParent; }
    void SetParent(CInstCustom* parent) { m_pParent = parent; }

    // Draws the description's shapes in their shadow form and the connectors' shadows.
    void DrawShadowPass(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom);
    // Draws the component scaled into a target rectangle (toolbox previews).
    void DrawPreview(Gdiplus::Graphics* g, Gdiplus::RectF target);

    // Connector set-up for classes whose connectors do not come from a description.
    CInstInput* AppendInput(int type, int16_t offsetX, int16_t offsetY);
    CInstOutput* AppendOutput(int type, int16_t offsetX, int16_t offsetY);

    std::vector<CInstInput*> m_inputs;
    std::vector<CInstOutput*> m_outputs;
    CInstCustom* m_pParent;
    CPrimitiveSymbol* m_pSymbol;
    CString m_caption;
    int32_t m_stamp;
    int16_t m_index;
    uint16_t m_x;
    uint16_t m_y;

  protected:
    // Deletes inputs then outputs (each deletes its links); every destructor runs it.
    void DeleteConnectors();

  private:
    bool HasProgressCancelled();
    int DeclaredInputType(int index) const;
    int DeclaredOutputType(int index) const;
};

// CLink joins one output connector (its left end) to one input connector (its right end)
// inside one module; the module's contents own it and both connectors list it. Pushes (L2R_)
// cross from the output end to the input end, pulls (R2L_) from the input end to the output
// end; a missing end makes every operation answer its empty value.
//
// Beyond forwarding a link adds: a guard against runaway recursion (it counts how deeply
// triggers, and separately pulls, are nested through it; from depth L it flags itself and
// raises its module's recursion warning, beyond L + M - 1 the call is cut off), the mouse
// capture of the GUI chain, a once-per-pass filter on poly end-point queries, and its bend
// points. LinkRecord (LoadBin/SaveBin), little-endian, inside the module contents record:
//
//   [p:u8]  [p points: u8 x, u8 y before version 126; i16 x, i16 y from 126]
//   [source component:i16] [output:u8] [destination component:i16] [input:u8]
//   [output order:u8] [input order:u8]          (version > 61 only)
//
// From version 126 the point (-999, -999) ends the list (flag 0x20) and is not stored; other
// points are stored only when both values lie in 0..1020. The writer always writes the
// version-126 layout with the order bytes.
#pragma once

#include "engine/CInstTypes.h"
#include "platform/mfc/CObject.h"

#include <cstdint>

class CArchive;
class CLinkPoints;

class CLink : public CObject
{
  public:
    enum Flags : uint8_t
    {
        kFlagOutputDropped = 0x01, // the output dropped the link
        kFlagInputDropped = 0x02,  // the input dropped the link
        kFlagTriggerLimit = 0x04,  // a trigger through the link reached the limit
        kFlagMouseCapture = 0x08,  // the link holds the GUI chain's mouse capture
        kFlagPullLimit = 0x10,     // a pull through the link reached the limit
        kFlagEndSentinel = 0x20,   // the bend points end with (-999, -999)
    };

    explicit CLink(CInstCustom* module);
    ~CLink() override;
    CLink(const CLink&) = delete;
    CLink& operator=(const CLink&) = delete;
    const char* GetRuntimeClassName() const override { return "CLink"; }

    // ---- life and wiring ----
    // Both answer false when the connector refused the link (it is full); the end stays empty.
    bool SetOutput(CInstOutput* output);
    bool SetInput(CInstInput* input);
    void Disconnect(bool notify);
    void Reconnect();
    void UnhookFromOutput();
    void UnhookFromInput();
    void RehookOutput();
    void RehookInput();
    // Take the link out everywhere and delete it (run by the connectors' destructors).
    void RemoveEverywhere();
    void DeleteFromOutputSide();
    bool SetRecursionFlag(bool on, bool pullSide);
    bool TouchesExcludedModule() const;
    int GetOutputType() const;
    int GetEffectiveInputType(uint32_t stamp = 0) const;

    void LoadBin(CArchive& ar, int16_t version);
    void SaveBin(CArchive& ar);
    // Drawing is provided by the drawing work; nothing is drawn yet.
    void Draw(Gdiplus::Graphics* g, float zoom, bool dragPreview, Gdiplus::PointF* freeEnd,
              int fadePercent);

    // ---- towards the input end (left to right) ----
    int L2R_BusGetInputType(CString name, uint32_t stamp);
    void L2R_BusGetPolyStreamEndPoints(CString name, uint32_t stamp, CInstList* points);
    void L2R_BusOffsetChange(CInst* source, CString name);
    void L2R_BusReLink(CString name, uint32_t stamp);
    void L2R_BusTriggerId(CString name, uint32_t stamp);
    void L2R_ClearCurrentProg(bool flag);
    void L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y, float zoom,
                  const Gdiplus::RectF* clip);
    void L2R_GetGuiItems(uint32_t stamp, CInstList* items);
    MousePositionInfo* L2R_GetMousePositionInfo(uint32_t stamp, Gdiplus::PointF* point);
    void L2R_GetPolyStreamEndPoints(uint32_t stamp, CInstList* points);
    void L2R_GetPresetInsts(CInstList* items);
    GuiRule* L2R_GetRule(uint32_t stamp);
    void L2R_GetWirelessOuts(int level, CInstList* outs);
    void L2R_MidiAllNotesOff(uint32_t stamp);
    void L2R_MidiEvent(uint32_t stamp, MidiMessage* message);
    void L2R_MouseEvent(uint32_t stamp, CMouseEventInfo* event);
    void L2R_OffsetChange(CInst* source);
    void L2R_ReLink(uint32_t stamp);
    void L2R_SaveCurrentProg();
    void L2R_SetCurrentProg(int program, bool flag);
    void L2R_SetLock(int lock);
    void L2R_SetNProgs(int count, bool flag);
    void L2R_SetVstParameter(int parameter, int kind, double value);
    bool L2R_StreamIsActive(uint32_t stamp);
    void L2R_TriggerId(uint32_t stamp);
    void L2R_UpdateStreamType(uint32_t stamp);
    void L2R_ViewAreaChanged(uint32_t stamp);
    void L2R_VoiceAttack(uint32_t stamp, VoiceRecord* voice, bool flag, int a, int b);
    void L2R_VoiceRetrigger(uint32_t stamp, VoiceRecord* voice, float value, int a, int b, int c);
    void L2R_VoiceNew(uint32_t stamp, VoiceRecord* voice, bool flag, int a, int b,
                      VoiceList* voices);
    void L2R_VoiceNewFiltered(uint32_t stamp, VoiceRecord* voice, float value, int a, int b, int c,
                              VoiceList* voices);
    void L2R_VoiceRelease(uint32_t stamp, VoiceRecord* voice, bool flag, int a, int b);
    void L2R_VoiceEndFiltered(uint32_t stamp, VoiceRecord* voice);
    void L2R_VoiceUpdate(uint32_t stamp, VoiceRecord* voice, bool flag, int a, int b);
    void L2R_VoiceLegato(uint32_t stamp, VoiceRecord* voice, float value, int a, int b, int c);
    void T_Event(CTimedEventBase* event);

    // ---- towards the output end (right to left) ----
    void R2L_AllocateOffsets(uint32_t stamp, int* next);
    void R2L_BusAllocateOffsets(CString name, uint32_t stamp, int* next);
    void R2L_BusCompile(CString name, uint32_t stamp, StreamCodeBuffer* code, int channel,
                        uint8_t* data, int* pos);
    AreaValue* R2L_BusGetArea(CString name, uint32_t stamp);
    ColourValue* R2L_BusGetColor(CString name, uint32_t stamp);
    ColourMatrix* R2L_BusGetColorMatrix(CString name, uint32_t stamp);
    float R2L_BusGetFloat(CString name, uint32_t stamp);
    std::vector<float>* R2L_BusGetFloatArray(CString name, uint32_t stamp);
    int R2L_BusGetInt(CString name, uint32_t stamp);
    std::vector<int32_t>* R2L_BusGetIntArray(CString name, uint32_t stamp);
    void R2L_BusGetNames(uint32_t stamp, std::vector<CString>* names);
    int R2L_BusGetOffset(CString name);
    PenValue* R2L_BusGetPen(CString name, uint32_t stamp, float zoom);
    void R2L_BusGetPolyStreamEndPoints(CString name, uint32_t stamp, CInstList* points);
    CString R2L_BusGetString(CString name, uint32_t stamp);
    std::vector<CString>* R2L_BusGetStringArray(CString name, uint32_t stamp);
    void R2L_BusInitData(CString name, uint32_t stamp, uint8_t* data, int lane);
    void R2L_BusInitSound(CString name, uint32_t stamp, CSoundProcess* sound);
    void R2L_BusSetInOutType(CString name, uint32_t stamp, int type);
    void R2L_ClearMouseCapture(uint32_t stamp);
    void R2L_Compile(uint32_t stamp, StreamCodeBuffer* code, int channel, uint8_t* data, int* pos);
    AreaValue* R2L_GetArea(uint32_t stamp);
    Gdiplus::Bitmap* R2L_GetBitmap(uint32_t stamp);
    BitmapArray* R2L_GetBitmapArray(uint32_t stamp);
    bool R2L_GetBoolean(uint32_t stamp);
    ColourValue* R2L_GetColor(uint32_t stamp);
    ColourMatrix* R2L_GetColorMatrix(uint32_t stamp);
    float R2L_GetFloat(uint32_t stamp);
    std::vector<float>* R2L_GetFloatArray(uint32_t stamp);
    FontValue* R2L_GetFont(uint32_t stamp, float zoom);
    CInstCustom* R2L_GetInstCustom(uint32_t stamp);
    int R2L_GetInt(uint32_t stamp);
    std::vector<int32_t>* R2L_GetIntArray(uint32_t stamp);
    MemoryBlock* R2L_GetMem(uint32_t stamp);
    MemoryBlockArray* R2L_GetMemArray(uint32_t stamp);
    CInstModuleGui* R2L_GetModuleGui(uint32_t stamp);
    int R2L_GetOffset();
    PenValue* R2L_GetPen(uint32_t stamp, float zoom);
    PointArrayValue* R2L_GetPointArray(uint32_t stamp);
    void R2L_GetPolyStreamEndPoints(uint32_t stamp, CInstList* points);
    CString R2L_GetString(uint32_t stamp);
    std::vector<CString>* R2L_GetStringArray(uint32_t stamp);
    StringFormatValue* R2L_GetStringFormat(uint32_t stamp);
    ViewArea* R2L_GetViewArea(uint32_t stamp);
    bool R2L_GetVstCanDo(uint32_t stamp, CString canDo);
    WndArea* R2L_GetWndArea(uint32_t stamp, Gdiplus::RectF* rect, float zoom);
    void R2L_InitDataForProcess(uint32_t stamp, CSoundProcess* process, int processIndex);
    void R2L_InitData(uint32_t stamp, StreamInitContext* context);
    void R2L_Invalidate(uint32_t stamp);
    void R2L_InvalidateRect(uint32_t stamp, Gdiplus::RectF* rect);
    void R2L_PresetFloatAutomation(int parameterIndex, float value);
    void R2L_PresetFloatAutomationRecording(int parameterIndex, int state);
    void R2L_SetInOutType(uint32_t stamp, int type);
    void R2L_SetMouseCapture(uint32_t stamp, CLink* link);

    CInstCustom* m_pParentInstCustom;
    int16_t m_pullDepth = 0;
    uint8_t m_flags = 0;
    CLinkPoints* m_pPoints = nullptr;
    CInstInput* m_pInput = nullptr;
    CInstOutput* m_pOutput = nullptr;
    uint8_t m_outputOrder = 0;
    uint8_t m_inputOrder = 0;
    int16_t m_triggerDepth = 0;
    int32_t m_lastPassStamp = -1;

  private:
    // Sets or clears a recursion flag and tells the module when it changed.
    void UpdateRecursionFlag(uint8_t flag, bool on);
    // Raises the pull depth, passes the pull on while it is below L + M, lowers the depth.
    template <class T, class Pull> T GuardedPull(Pull pull);
    template <class T, class Pull> T* GuardedArrayPull(Pull pull);
    void RemoveFromModule();
    void AddToModule();
    void NotifyEnds();
};

// CInstOutput: one output connector of a component. Pushes from its owner (L2R_) go out over
// all its links in order; pulls arriving over a link (R2L_) are answered by the owner's slot
// of the same name with this output's index. Where the data-flow types meet, a float, int,
// boolean or string pull of another type is converted from the owner's value (the table in
// CInstOutput.cpp). Each link's output order byte equals its index here, so an output holds
// at most 255 links and refuses a 256th with a message.
//
// Outputs of the event types Float (2), Int (3), Boolean (15) and Value (51) also give stream
// code a 16-byte slot that holds their current value four times (one per SSE lane); it is made
// on first use and rewritten each time the output triggers.
#pragma once

#include "engine/CInstConnector.h"
#include "engine/CInstTypes.h"

#include <cstdint>
#include <vector>

class CInOutSymbol;
class IValueReceiver;

struct ConnectorValueSlot
{
    int32_t allocationStamp = -1;
    int32_t initStamp = -1;
    int32_t offset = 0;
    float value = 0.0f;
    int32_t secondOffset = 0;
    CSoundProcess* soundProcess = nullptr;
    IValueReceiver* valueReceiver = nullptr;
};

class CInstOutput : public CInstConnector
{
  public:
    static constexpr int kMaxLinks = 255;

    CInstOutput(CInst* owner, int16_t offsetX, int16_t offsetY);
    ~CInstOutput() override;
    CInstOutput(const CInstOutput&) = delete;
    CInstOutput& operator=(const CInstOutput&) = delete;
    const char* GetRuntimeClassName() const override { return "CInstOutput"; }

    // ---- type, place, links ----
    CString GetLabel() const;
    // Answers the link's index, or -1 when the output already holds kMaxLinks links.
    int AddLink(CLink* link, bool renumberAll, bool sortByPosition);
    bool InsertLink(CLink* link);
    void RemoveLink(CLink* link);
    void RemoveAllLinks();
    void RestoreLinks();
    void NotifyLinkChanged();
    int GetLinkedInputType(uint32_t stamp);
    // The value slot forgets `process` when it belongs to it.
    void DetachSoundProcess(CSoundProcess* process);
    bool HoldsSoundProcess(const CSoundProcess* process) const
    {
        return m_pValueSlot && m_pValueSlot->soundProcess == process;
    }

    // ---- pushes from the owner ----
    void L2R_TriggerId(uint32_t stamp);
    void T_Event(CTimedEventBase* event);
    void L2R_MouseEvent(uint32_t stamp, CMouseEventInfo* event);
    MousePositionInfo* L2R_GetMousePositionInfo(uint32_t stamp, Gdiplus::PointF* point);
    bool L2R_StreamIsActive(uint32_t stamp);
    int L2R_BusGetInputType(CString name, uint32_t stamp);
    GuiRule* L2R_GetRule(uint32_t stamp);
    void L2R_GetPolyStreamEndPoints(uint32_t stamp, CInstList* points);
    void L2R_BusGetPolyStreamEndPoints(CString name, uint32_t stamp, CInstList* points);
    void L2R_BusTriggerId(CString name, uint32_t stamp);
    void L2R_MidiEvent(uint32_t stamp, MidiMessage* message);
    void L2R_MidiAllNotesOff(uint32_t stamp);
    void L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y, float zoom,
                  const Gdiplus::RectF* clip);
    void L2R_GetGuiItems(uint32_t stamp, CInstList* items);
    void L2R_GetPresetInsts(CInstList* items);
    void L2R_GetWirelessOuts(int level, CInstList* outs);
    void L2R_SetVstParameter(int parameter, int kind, double value);
    void L2R_SetNProgs(int count, bool flag);
    void L2R_SetCurrentProg(int program, bool flag);
    void L2R_ClearCurrentProg(bool flag);
    void L2R_SaveCurrentProg();
    void L2R_SetLock(int lock);
    void L2R_ReLink(uint32_t stamp);
    void L2R_OffsetChange(CInst* source);
    void L2R_UpdateStreamType(uint32_t stamp);
    void L2R_ViewAreaChanged(uint32_t stamp);
    void L2R_BusReLink(CString name, uint32_t stamp);
    void L2R_BusOffsetChange(CInst* source, CString name);
    void L2R_VoiceNew(uint32_t stamp, VoiceRecord* voice, bool flag, int a, int b,
                      VoiceList* voices);
    void L2R_VoiceAttack(uint32_t stamp, VoiceRecord* voice, bool flag, int a, int b);
    void L2R_VoiceUpdate(uint32_t stamp, VoiceRecord* voice, bool flag, int a, int b);
    void L2R_VoiceRelease(uint32_t stamp, VoiceRecord* voice, bool flag, int a, int b);
    void L2R_VoiceNewFiltered(uint32_t stamp, VoiceRecord* voice, float value, int a, int b, int c,
                              VoiceList* voices);
    void L2R_VoiceEndFiltered(uint32_t stamp, VoiceRecord* voice);
    void L2R_VoiceRetrigger(uint32_t stamp, VoiceRecord* voice, float value, int a, int b, int c);
    void L2R_VoiceLegato(uint32_t stamp, VoiceRecord* voice, float value, int a, int b, int c);

    // ---- pulls arriving from a link ----
    bool R2L_GetBoolean(uint32_t stamp);
    float R2L_GetFloat(uint32_t stamp);
    int R2L_GetInt(uint32_t stamp);
    CString R2L_GetString(uint32_t stamp);
    AreaValue* R2L_GetArea(uint32_t stamp);
    Gdiplus::Bitmap* R2L_GetBitmap(uint32_t stamp);
    BitmapArray* R2L_GetBitmapArray(uint32_t stamp);
    ColourValue* R2L_GetColor(uint32_t stamp);
    ColourMatrix* R2L_GetColorMatrix(uint32_t stamp);
    std::vector<float>* R2L_GetFloatArray(uint32_t stamp);
    FontValue* R2L_GetFont(uint32_t stamp, float zoom);
    CInstCustom* R2L_GetInstCustom(uint32_t stamp);
    std::vector<int32_t>* R2L_GetIntArray(uint32_t stamp);
    MemoryBlock* R2L_GetMem(uint32_t stamp);
    MemoryBlockArray* R2L_GetMemArray(uint32_t stamp);
    CInstModuleGui* R2L_GetModuleGui(uint32_t stamp);
    PenValue* R2L_GetPen(uint32_t stamp, float zoom);
    PointArrayValue* R2L_GetPointArray(uint32_t stamp);
    std::vector<CString>* R2L_GetStringArray(uint32_t stamp);
    StringFormatValue* R2L_GetStringFormat(uint32_t stamp);
    ViewArea* R2L_GetViewArea(uint32_t stamp);
    bool R2L_GetVstCanDo(uint32_t stamp, CString canDo);
    WndArea* R2L_GetWndArea(uint32_t stamp, Gdiplus::RectF* rect, float zoom);
    void R2L_Invalidate(uint32_t stamp);
    void R2L_InvalidateRect(uint32_t stamp, Gdiplus::RectF* rect);
    void R2L_SetMouseCapture(uint32_t stamp, CLink* link);
    void R2L_ClearMouseCapture(uint32_t stamp);
    void R2L_PresetFloatAutomation(int parameterIndex, float value);
    void R2L_PresetFloatAutomationRecording(int parameterIndex, int state);
    float R2L_BusGetFloat(CString name, uint32_t stamp);
    int R2L_BusGetInt(CString name, uint32_t stamp);
    CString R2L_BusGetString(CString name, uint32_t stamp);
    AreaValue* R2L_BusGetArea(CString name, uint32_t stamp);
    ColourValue* R2L_BusGetColor(CString name, uint32_t stamp);
    ColourMatrix* R2L_BusGetColorMatrix(CString name, uint32_t stamp);
    PenValue* R2L_BusGetPen(CString name, uint32_t stamp, float zoom);
    std::vector<int32_t>* R2L_BusGetIntArray(CString name, uint32_t stamp);
    std::vector<float>* R2L_BusGetFloatArray(CString name, uint32_t stamp);
    std::vector<CString>* R2L_BusGetStringArray(CString name, uint32_t stamp);
    void R2L_BusGetNames(uint32_t stamp, std::vector<CString>* names);
    int R2L_BusGetOffset(CString name);
    void R2L_BusSetInOutType(CString name, uint32_t stamp, int type);
    void R2L_BusAllocateOffsets(CString name, uint32_t stamp, int* next);
    void R2L_BusCompile(CString name, uint32_t stamp, StreamCodeBuffer* code, int channel,
                        uint8_t* data, int* pos);
    void R2L_BusInitData(CString name, uint32_t stamp, uint8_t* data, int lane);
    void R2L_BusInitSound(CString name, uint32_t stamp, CSoundProcess* sound);
    void R2L_Compile(uint32_t stamp, StreamCodeBuffer* code, int channel, uint8_t* data, int* pos);
    void R2L_SetInOutType(uint32_t stamp, int type);
    void R2L_GetPolyStreamEndPoints(uint32_t stamp, CInstList* points);
    void R2L_BusGetPolyStreamEndPoints(CString name, uint32_t stamp, CInstList* points);
    void R2L_AllocateOffsets(uint32_t stamp, int* next);
    int R2L_GetOffset();
    void R2L_InitData(uint32_t stamp, StreamInitContext* context);
    void R2L_InitDataForProcess(uint32_t stamp, CSoundProcess* process, int processIndex);

    // ---- value slot (types 2, 3, 15 and 51) ----
    bool HasValueSlotType() const;
    void EnsureValueSlot();
    void RefreshValueSlot(uint32_t stamp);
    void WriteValueTo(void* data, bool second) const;

    ConnectorValueSlot* m_pValueSlot = nullptr;

  private:
    void Renumber();
};

// The word test of text conversions: upper-cased, "TRUE", "YES", "T", "Y" or "ON".
bool IsTrueWord(const CString& text);
// Truncation toward zero as the processor does it: NaN and values outside the int32 range
// give INT32_MIN.
int32_t TruncateToInt32(double value);

// CInstInput: one input connector of a component. It knows its owner, its index, its
// connector type and the links that end at it (in order; each link's input order byte equals
// its index here, so an input holds at most 255 links and refuses a 256th with a message).
//
// Pushes arriving over a link (L2R_) go to the owner's slot of the same name with this
// input's index. Pulls from the owner (R2L_) go out over the links; with several links the
// answers combine: floats and ints are summed (ints wrap around), booleans OR-ed (stopping at
// the first true), strings concatenated in link order, arrays added element by element into a
// result vector that is reused from pull to pull (the float-array sum under the engine's third
// mutex). Unlinked, every pull answers its empty value.
//
// For stream types the input takes part in the compile passes: with exactly one link of its
// own value kind it reads that link's output slot directly; otherwise it owns a 64-byte slot
// and emits glue code that loads, accumulates and stores its links into it.
#pragma once

#include "engine/CInstConnector.h"
#include "engine/CInstTypes.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class CInOutSymbol;

struct InputSumBuffer
{
    int32_t allocationStamp = -1;
    int32_t initStamp = -1;
    int32_t initProcessIndex = 0;
    int32_t ownOffset = 0;
    int32_t compileStamps[4] = {-1, -1, -1, -1};
    std::unique_ptr<std::vector<float>> floatArray;
    std::unique_ptr<std::vector<int32_t>> intArray;
    std::unique_ptr<std::vector<CString>> stringArray;
};

struct InputBusMap
{
    int32_t offsetBase = 0;
    std::map<CString, int32_t> offsets;
    CString initBusName;
    int32_t initStamp = -1;
    int32_t allocationStamp = -1;
};

class CInstInput : public CInstConnector
{
  public:
    static constexpr int kMaxLinks = 255;

    CInstInput(CInst* owner, int16_t offsetX, int16_t offsetY);
    ~CInstInput() override;
    CInstInput(const CInstInput&) = delete;
    CInstInput& operator=(const CInstInput&) = delete;
    const char* GetRuntimeClassName() const override { return "CInstInput"; }

    // ---- type and place ----
    int GetEffectiveType(uint32_t stamp);
    int GetLinkedType() const;
    CString GetLabel() const;

    // ---- link list ----
    // Answers the link's index, or -1 when the input already holds kMaxLinks links.
    int AddLink(CLink* link, bool renumberAll, bool sortByPosition);
    void RemoveLink(CLink* link);
    bool InsertLink(CLink* link);
    bool MoveLink(int from, int to);
    void DetachLinks();
    void RestoreLinks();
    void NotifyLinkChanged();

    // ---- pushes arriving from a link ----
    void L2R_TriggerId(uint32_t stamp);
    void L2R_BusTriggerId(CString name, uint32_t stamp);
    void L2R_MidiEvent(uint32_t stamp, MidiMessage* message);
    void L2R_MidiAllNotesOff(uint32_t stamp);
    void L2R_MouseEvent(uint32_t stamp, CMouseEventInfo* event);
    void L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y, float zoom,
                  const Gdiplus::RectF* clip);
    void L2R_GetGuiItems(uint32_t stamp, CInstList* items);
    MousePositionInfo* L2R_GetMousePositionInfo(uint32_t stamp, Gdiplus::PointF* point);
    void L2R_GetPresetInsts(CInstList* items);
    GuiRule* L2R_GetRule(uint32_t stamp);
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
    bool L2R_StreamIsActive(uint32_t stamp);
    void L2R_BusReLink(CString name, uint32_t stamp);
    void L2R_BusOffsetChange(CInst* source, CString name);
    int L2R_BusGetInputType(CString name, uint32_t stamp);
    void L2R_BusGetPolyStreamEndPoints(CString name, uint32_t stamp, CInstList* points);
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
    void T_Event(CTimedEventBase* event);
    void L2R_GetPolyStreamEndPoints(uint32_t stamp, CInstList* points);

    // ---- pulls from the owner ----
    float R2L_GetFloat(uint32_t stamp);
    int R2L_GetInt(uint32_t stamp);
    bool R2L_GetBoolean(uint32_t stamp);
    CString R2L_GetString(uint32_t stamp);
    std::vector<float>* R2L_GetFloatArray(uint32_t stamp);
    std::vector<int32_t>* R2L_GetIntArray(uint32_t stamp);
    std::vector<CString>* R2L_GetStringArray(uint32_t stamp);
    AreaValue* R2L_GetArea(uint32_t stamp);
    Gdiplus::Bitmap* R2L_GetBitmap(uint32_t stamp);
    BitmapArray* R2L_GetBitmapArray(uint32_t stamp);
    ColourValue* R2L_GetColor(uint32_t stamp);
    ColourMatrix* R2L_GetColorMatrix(uint32_t stamp);
    FontValue* R2L_GetFont(uint32_t stamp, float zoom);
    PenValue* R2L_GetPen(uint32_t stamp, float zoom);
    CInstCustom* R2L_GetInstCustom(uint32_t stamp);
    MemoryBlock* R2L_GetMem(uint32_t stamp);
    MemoryBlockArray* R2L_GetMemArray(uint32_t stamp);
    CInstModuleGui* R2L_GetModuleGui(uint32_t stamp);
    PointArrayValue* R2L_GetPointArray(uint32_t stamp);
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
    void R2L_SetInOutType(uint32_t stamp, int type);
    void R2L_GetPolyStreamEndPoints(uint32_t stamp, CInstList* points);
    float R2L_BusGetFloat(CString name, uint32_t stamp);
    int R2L_BusGetInt(CString name, uint32_t stamp);
    CString R2L_BusGetString(CString name, uint32_t stamp);
    std::vector<float>* R2L_BusGetFloatArray(CString name, uint32_t stamp);
    std::vector<int32_t>* R2L_BusGetIntArray(CString name, uint32_t stamp);
    std::vector<CString>* R2L_BusGetStringArray(CString name, uint32_t stamp);
    AreaValue* R2L_BusGetArea(CString name, uint32_t stamp);
    ColourValue* R2L_BusGetColor(CString name, uint32_t stamp);
    ColourMatrix* R2L_BusGetColorMatrix(CString name, uint32_t stamp);
    PenValue* R2L_BusGetPen(CString name, uint32_t stamp, float zoom);
    void R2L_BusGetNames(uint32_t stamp, std::vector<CString>* names);
    void R2L_BusGetPolyStreamEndPoints(CString name, uint32_t stamp, CInstList* points);
    void R2L_BusSetInOutType(CString name, uint32_t stamp, int type);
    void R2L_BusInitSound(CString name, uint32_t stamp, CSoundProcess* sound);

    // ---- stream compile passes ----
    // True when the input reads its one link's output slot directly.
    bool ReadsLinkDirectly() const;
    bool UsesOwnSlot() const;
    int GetStreamOffset();
    void R2L_AllocateOffsets(uint32_t stamp, int* next);
    void R2L_Compile(uint32_t stamp, StreamCodeBuffer* code, int channel, uint8_t* data, int* pos);
    void R2L_InitData(uint32_t stamp, StreamInitContext* context);
    void R2L_InitDataForProcess(uint32_t stamp, CSoundProcess* process, int processIndex);
    void R2L_BusAllocateOffsets(CString name, uint32_t stamp, int* next);
    int R2L_BusGetOffset(CString name);
    void R2L_BusCompile(CString name, uint32_t stamp, StreamCodeBuffer* code, int channel,
                        uint8_t* data, int* pos);
    void R2L_BusInitData(CString name, uint32_t stamp, uint8_t* data, int lane);

    InputBusMap* m_pBusMap = nullptr;
    InputSumBuffer* m_pSumBuffer = nullptr;

  private:
    bool IsStreamInputType() const;
    InputSumBuffer& SumBuffer();
    void Renumber();
};

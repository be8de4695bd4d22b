// CInstWirelessIn, the wireless receiver (type 402): the far end of one or more wireless
// senders (CInstWirelessOut) that match it by connector type and caption. Pushes reach it from
// its senders and leave through its one output; every pull arriving at the output is handed to
// the senders' inputs. With several senders the answers combine as an input connector with
// several links does: numbers summed, booleans OR-ed, texts joined in sender order, arrays
// added element by element (into the receiver's own arrays), streams summed into a 64-byte slot
// of its own; the other pulls take the first sender's answer.
//
// Payload after the component record head:
//
//   [connector type u8] [stream flags u8] [order i16, from version 58]
//
// (types mapped and flags normalised as the sender's). The order places the receiver among
// the receivers of a View sender; a receiver read while no schematic is being loaded (a paste,
// a saved module) gets 10000 more, a clone 30000 more again, all in 16-bit arithmetic. The
// legacy ids 188 (View) and 203 (Preset) read nothing and are saved back as 402.
#pragma once

#include "engine/CInst.h"

#include <cstdint>
#include <memory>
#include <vector>

class CInstWirelessOut;
struct InputBusMap;
struct InputSumBuffer;

class CInstWirelessIn : public CInst
{
  public:
    static constexpr int kTypeId = 402;
    static constexpr int16_t kInitialOrder = 20000;

    CInstWirelessIn(int typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstWirelessIn() override;
    const char* GetRuntimeClassName() const override { return "CInstWirelessIn"; }

    CString GetName() override;
    CString GetHelp() override;
    void LoadBinData(CArchive& ar, int16_t version) override;
    void SaveBinData(CArchive& ar) override;
    CInst* Clone(CInstCustom* module) override;
    void Detach() override;
    void Reattach() override;
    void UnregisterFromSynth() override;
    void RegisterWithSynth() override;
    void ReLinkStreamInputsGuarded() override;
    void DrawAt(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom) override;
    void OutputUnlinked(int outIndex) override;
    bool IsOutputTemplate(int outIndex) override;
    void SetOutputType(int outIndex, int type) override;
    WndArea* R2L_GetWndArea(uint32_t stamp, Gdiplus::RectF* rect, float zoom,
                            int outIndex) override;
    bool IsWirelessIn() override { return true; }
    bool IsOutputStream(int outIndex) override;
    bool IsOutputBoolStream(int outIndex) override;
    bool IsOutputDoubleStream(int outIndex) override;
    bool CanChangeOutputType(int) override { return true; }
    std::vector<int> GetOutputTypeChoices(int outIndex) override;

    // ---- stream compile through the receiver ----
    void R2L_AllocateOffsets(uint32_t stamp, int* next, int outIndex) override;
    void R2L_BusAllocateOffsets(CString name, uint32_t stamp, int* next, int outIndex) override;
    void R2L_Compile(uint32_t stamp, StreamCodeBuffer* code, int channel, uint8_t* data, int* pos,
                     int outIndex) override;
    void R2L_BusCompile(CString name, uint32_t stamp, StreamCodeBuffer* code, int channel,
                        uint8_t* data, int* pos, int outIndex) override;
    void R2L_InitData(uint32_t stamp, StreamInitContext* context, int outIndex) override;
    void R2L_InitDataForProcess(uint32_t stamp, CSoundProcess* process, int processIndex,
                                int outIndex) override;
    void R2L_BusInitData(CString name, uint32_t stamp, uint8_t* data, int lane,
                         int outIndex) override;
    void R2L_BusInitSound(CString name, uint32_t stamp, CSoundProcess* sound,
                          int outIndex) override;
    int R2L_GetOffset(int outIndex) override;
    int R2L_BusGetOffset(CString name, int outIndex) override;

    // ---- pulls handed to the senders' inputs ----
    void R2L_SetMouseCapture(uint32_t stamp, CLink* link, int outIndex) override;
    void R2L_ClearMouseCapture(uint32_t stamp, int outIndex) override;
    bool R2L_GetBoolean(uint32_t stamp, int outIndex) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;
    CString R2L_GetString(uint32_t stamp, int outIndex) override;
    AreaValue* R2L_GetArea(uint32_t stamp, int outIndex) override;
    StringFormatValue* R2L_GetStringFormat(uint32_t stamp, int outIndex) override;
    ColourValue* R2L_GetColor(uint32_t stamp, int outIndex) override;
    PenValue* R2L_GetPen(uint32_t stamp, float zoom, int outIndex) override;
    FontValue* R2L_GetFont(uint32_t stamp, float zoom, int outIndex) override;
    Gdiplus::Bitmap* R2L_GetBitmap(uint32_t stamp, int outIndex) override;
    MemoryBlock* R2L_GetMem(uint32_t stamp, int outIndex) override;
    std::vector<int32_t>* R2L_GetIntArray(uint32_t stamp, int outIndex) override;
    std::vector<float>* R2L_GetFloatArray(uint32_t stamp, int outIndex) override;
    std::vector<CString>* R2L_GetStringArray(uint32_t stamp, int outIndex) override;
    BitmapArray* R2L_GetBitmapArray(uint32_t stamp, int outIndex) override;
    MemoryBlockArray* R2L_GetMemArray(uint32_t stamp, int outIndex) override;
    float R2L_BusGetFloat(CString name, uint32_t stamp, int outIndex) override;
    int R2L_BusGetInt(CString name, uint32_t stamp, int outIndex) override;
    CString R2L_BusGetString(CString name, uint32_t stamp, int outIndex) override;
    AreaValue* R2L_BusGetArea(CString name, uint32_t stamp, int outIndex) override;
    ColourValue* R2L_BusGetColor(CString name, uint32_t stamp, int outIndex) override;
    PenValue* R2L_BusGetPen(CString name, uint32_t stamp, float zoom, int outIndex) override;
    std::vector<int32_t>* R2L_BusGetIntArray(CString name, uint32_t stamp, int outIndex) override;
    std::vector<float>* R2L_BusGetFloatArray(CString name, uint32_t stamp, int outIndex) override;
    std::vector<CString>* R2L_BusGetStringArray(CString name, uint32_t stamp,
                                                int outIndex) override;
    bool R2L_GetVstCanDo(uint32_t stamp, CString canDo, int outIndex) override;
    CInstCustom* R2L_GetInstCustom(uint32_t stamp, int outIndex) override;
    void R2L_Invalidate(uint32_t stamp, int outIndex) override;
    void R2L_InvalidateRect(uint32_t stamp, Gdiplus::RectF* rect, int outIndex) override;
    void R2L_PresetFloatAutomation(int parameterIndex, float value, int outIndex) override;
    void R2L_PresetFloatAutomationRecording(int parameterIndex, int state, int outIndex) override;
    void R2L_SetInOutType(uint32_t stamp, int type, int outIndex) override;
    ViewArea* R2L_GetViewArea(uint32_t stamp, int outIndex) override;
    void R2L_BusSetInOutType(CString name, uint32_t stamp, int type, int outIndex) override;
    ColourMatrix* R2L_GetColorMatrix(uint32_t stamp, int outIndex) override;
    ColourMatrix* R2L_BusGetColorMatrix(CString name, uint32_t stamp, int outIndex) override;
    void R2L_BusGetNames(uint32_t stamp, std::vector<CString>* names, int outIndex) override;
    CInstModuleGui* R2L_GetModuleGui(uint32_t stamp, int outIndex) override;
    void R2L_BusGetPolyStreamEndPoints(CString name, uint32_t stamp, CInstList* points,
                                       int outIndex) override;

    // ---- matching and the sender list ----
    int GetConnectorType() const;
    bool Matches(int connectorType, const CString& caption) const;
    bool MatchesSender(const CInstWirelessOut* sender) const;
    // Appends (again, when listed already); refuses a sender that does not match unless the
    // engine is loading a schematic.
    bool AddSender(CInstWirelessOut* sender);
    // Removes every occurrence; a linked output then triggers with a new stamp, so that the
    // components behind it see the lost value (not while the engine shuts down).
    void RemoveSender(CInstWirelessOut* sender);
    void CopySenders(std::vector<CInstWirelessOut*>* out) const;
    InputSumBuffer& EnsureSumBuffer();

    int16_t m_loadTypeId;
    std::unique_ptr<InputBusMap> m_busMap;
    std::unique_ptr<InputSumBuffer> m_sumBuffer;
    int16_t m_order = kInitialOrder;
    std::vector<CInstWirelessOut*> m_senders;
    uint8_t m_streamFlags = 0;
    // The engine state's panel-building flag when the receiver was made.
    bool m_panelBuilt = false;

  private:
    // The stream passes act only for a stream, Template or untyped output.
    bool PassesStreams(int outIndex) const;
    bool IsLiveSender(const CInstWirelessOut* sender) const;
    CInstInput* SenderInput(size_t i) const;
};

// CInstAllIn, the module-input component (type 138): placed inside a module it makes one of
// the module's inputs. Everything pulled from its one output inside the module is passed on to
// the module's input m_inIndex and from there across the link outside; pushes arriving at that
// module input are handed to its output by the module (CInstCustomForwarding.cpp). Its output
// is an any-type connector: it follows what it is linked to unless the type is fixed
// (m_typeFlags bit 0), and remembers a stream mode (bits 1 to 3: float, boolean, double
// stream) so that the stream form announced on one side reaches the other.
//
// Payload after the component record head: [type i32] [flags u8] [label]. Before version 145
// a component created as 138 reads [type u8], from version 6 [flags u8] (only 0 or 1 before
// version 60), from version 11 [label]; one created with a legacy id reads nothing. Below
// version 127 a stored label and the caption trade places.
#pragma once

#include "engine/CInst.h"

// The stream-mode bits of a boundary component's m_typeFlags.
enum BoundaryTypeFlags : uint8_t
{
    kBoundaryFixedType = 0x01,
    kBoundaryFloatStream = 0x02,
    kBoundaryBoolStream = 0x04,
    kBoundaryDoubleStream = 0x08,
};

// The connector type a stored value stands for (retired ids mapped to their successors).
int TranslateBoundaryType(int type);
// Flags bit 1, 2 or 3 for a type of the float, boolean or double stream classes; 0 otherwise.
uint8_t BoundaryStreamBitFor(int type);

class CInstAllIn : public CInst
{
  public:
    static constexpr int kTypeId = 138;
    // The factory: inside a module, the component also becomes the module's next input.
    static CInst* Create(int typeId, CSynth* engine, CInstCustom* parent, int x, int y);

    CInstAllIn(int typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstAllIn"; }

    void LoadBinData(CArchive& ar, int16_t version) override;
    void SaveBinData(CArchive& ar) override;
    CInst* Clone(CInstCustom* module) override;
    void Detach() override;
    void Reattach() override;
    void SetInIndex(int index) override { m_inIndex = index; }

    bool IsOutputStream(int outIndex) override;
    bool IsOutputBoolStream(int outIndex) override;
    bool IsOutputDoubleStream(int outIndex) override;
    bool IsOutputTemplate(int outIndex) override;
    bool CanChangeOutputType(int) override { return true; }
    void SetOutputType(int outIndex, int type) override;
    void OutputUnlinked(int outIndex) override;
    virtual bool IsPropertyConnector() { return false; }

    bool IsPendingFloatStream() const;
    bool IsPendingBoolStream() const;
    bool IsPendingDoubleStream() const;
    bool HasPendingStreamType() const
    {
        return IsPendingFloatStream() || IsPendingBoolStream() || IsPendingDoubleStream();
    }

    // ---- pulls passed to the module's input m_inIndex ----
    WndArea* R2L_GetWndArea(uint32_t stamp, Gdiplus::RectF* rect, float zoom,
                            int outIndex) override;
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
    ViewArea* R2L_GetViewArea(uint32_t stamp, int outIndex) override;
    void R2L_BusSetInOutType(CString name, uint32_t stamp, int type, int outIndex) override;
    ColourMatrix* R2L_GetColorMatrix(uint32_t stamp, int outIndex) override;
    ColourMatrix* R2L_BusGetColorMatrix(CString name, uint32_t stamp, int outIndex) override;
    void R2L_BusGetNames(uint32_t stamp, std::vector<CString>* names, int outIndex) override;
    CInstModuleGui* R2L_GetModuleGui(uint32_t stamp, int outIndex) override;
    void R2L_GetPolyStreamEndPoints(uint32_t stamp, CInstList* points, int outIndex) override;
    void R2L_BusGetPolyStreamEndPoints(CString name, uint32_t stamp, CInstList* points,
                                       int outIndex) override;
    void R2L_SetInOutType(uint32_t stamp, int type, int outIndex) override;

    int16_t m_createdType;
    CString m_label;
    CInstInput* m_detachedInput = nullptr;
    int32_t m_inIndex = -1;
    uint8_t m_typeFlags = 0;

  private:
    // The module input this component serves; null after the message when the index is -1.
    CInstInput* ModuleInput(const char* message);
    // The module input, without a message (the type operations).
    CInstInput* ServedInput() const;
};

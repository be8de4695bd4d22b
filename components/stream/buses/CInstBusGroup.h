// CInstBusGroup (type 134): packs named elements into a bus. Input 0 holds the
// comma-separated element names, input k (k >= 1) carries element k - 1, output 0 is the bus.
// It answers the bus forms of pulls from the first element of the asked name, passes a trigger
// on an element input along the bus under that element's name, and in the stream compile pass
// hands every bus call to the element inputs of that name in its plain form.
#pragma once

#include "components/stream/buses/CInstBusBase.h"

#include <vector>

class CInstBusGroup : public CInstBusBase
{
  public:
    static constexpr int kTypeId = 134;

    CInstBusGroup(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstBusGroup() override;
    const char* GetRuntimeClassName() const override { return "CInstBusGroup"; }

    void LoadBinData(CArchive& ar, int16_t version) override;
    void SaveBinData(CArchive& ar) override;
    void ReLinkStreamInputs() override;
    CInstInput* GetInput(int index) override;
    void InputUnlinked(int inIndex) override;
    void OutputUnlinked(int outIndex) override;

    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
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
    ColourMatrix* R2L_BusGetColorMatrix(CString name, uint32_t stamp, int outIndex) override;
    void R2L_BusGetNames(uint32_t stamp, std::vector<CString>* names, int outIndex) override;

    // ---- the stream compile pass ----
    void R2L_BusAllocateOffsets(CString name, uint32_t stamp, int* next, int outIndex) override;
    void R2L_BusCompile(CString name, uint32_t stamp, StreamCodeBuffer* code, int section,
                        uint8_t* data, int* pos, int outIndex) override;
    int R2L_BusGetOffset(CString name, int outIndex) override;
    void R2L_BusInitData(CString name, uint32_t stamp, CSoundProcess* process, int channel,
                         int outIndex) override;
    void R2L_BusInitSound(CString name, uint32_t stamp, StreamInitContext* dispatcher,
                          int outIndex) override;
    void R2L_BusSetInOutType(CString name, uint32_t stamp, int type, int outIndex) override;
    void R2L_BusGetPolyStreamEndPoints(CString name, uint32_t stamp, CInstList* points,
                                       int outIndex) override;
    void L2R_ReLink(uint32_t stamp, int inIndex) override;
    void L2R_OffsetChange(CInst* source, int inIndex) override;
    void L2R_GetPolyStreamEndPoints(uint32_t stamp, CInstList* points, int inIndex) override;
    bool L2R_StreamIsActive(uint32_t stamp, int inIndex) override;

    // ---- the element list ----
    void SyncInputs();
    void TrimInputs();
    void ApplyNamesToInputs();
    const std::vector<CInstInput*>& GetSpareInputs() const { return m_spareInputs; }

    std::vector<bool> m_initByName;
    int32_t m_initStamp = -1;
    int32_t m_relinkStamp = -1;

  protected:
    std::vector<CString> ElementLabels() override;

  private:
    // The element input of the first element named `name`, or null.
    CInstInput* FirstNamed(const CString& name);
    template <class Each> void ForEachNamedInput(const CString& name, Each each);
    CInstInput* NewInput(size_t index);
    void Maintain();

    std::vector<CInstInput*> m_spareInputs;
};

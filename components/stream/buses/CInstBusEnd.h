// CInstBusEnd (type 200): unpacks a bus. Input 0 holds the comma-separated element names,
// input 1 the bus; output k carries element k. A pull on output k goes along the bus as the
// bus form of the same pull with element k's name, and the bus group that carries the name
// answers it; a bus trigger for a name triggers every output of that name once per stamp.
//
// Streams cross by copy: the bus end owns a block of stream data memory (a 32-byte scratch
// slot, then one 32-byte slot per output of a stream type, in output order), and for every
// element it compiles it appends glue that copies the element from its source's slot into
// its own slot once per sample. Consumers read the bus end's slot.
#pragma once

#include "components/stream/buses/CInstBusBase.h"

#include <vector>

class CInstBusEnd : public CInstBusBase
{
  public:
    static constexpr int kTypeId = 200;

    CInstBusEnd(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstBusEnd() override;
    const char* GetRuntimeClassName() const override { return "CInstBusEnd"; }

    void LoadBinData(CArchive& ar, int16_t version) override;
    void SaveBinData(CArchive& ar) override;
    void ReLinkStreamInputs() override;
    void OutputUnlinked(int outIndex) override;

    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void L2R_BusTriggerId(CString name, uint32_t stamp, int inIndex) override;
    int L2R_BusGetInputType(CString name, uint32_t stamp, int inIndex) override;
    bool R2L_GetBoolean(uint32_t stamp, int outIndex) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;
    CString R2L_GetString(uint32_t stamp, int outIndex) override;
    AreaValue* R2L_GetArea(uint32_t stamp, int outIndex) override;
    ColourValue* R2L_GetColor(uint32_t stamp, int outIndex) override;
    PenValue* R2L_GetPen(uint32_t stamp, float zoom, int outIndex) override;
    std::vector<int32_t>* R2L_GetIntArray(uint32_t stamp, int outIndex) override;
    std::vector<float>* R2L_GetFloatArray(uint32_t stamp, int outIndex) override;
    std::vector<CString>* R2L_GetStringArray(uint32_t stamp, int outIndex) override;
    ColourMatrix* R2L_GetColorMatrix(uint32_t stamp, int outIndex) override;

    // ---- the stream compile pass ----
    void R2L_AllocateOffsets(uint32_t stamp, int* next, int outIndex) override;
    int R2L_GetOffset(int outIndex) override;
    void R2L_Compile(uint32_t stamp, StreamCodeBuffer* code, int section, uint8_t* data, int* pos,
                     int outIndex) override;
    void R2L_InitData(uint32_t stamp, StreamInitContext* context, int outIndex) override;
    void R2L_InitDataForProcess(uint32_t stamp, CSoundProcess* process, int channel,
                                int outIndex) override;
    void R2L_GetPolyStreamEndPoints(uint32_t stamp, CInstList* points, int outIndex) override;
    void R2L_SetInOutType(uint32_t stamp, int type, int outIndex) override;
    bool L2R_StreamIsActive(uint32_t stamp, int inIndex) override;
    void L2R_BusReLink(CString name, uint32_t stamp, int inIndex) override;
    void L2R_BusOffsetChange(CInst* source, CString name, int inIndex) override;
    void L2R_BusGetPolyStreamEndPoints(CString name, uint32_t stamp, CInstList* points,
                                       int inIndex) override;

    // ---- the element list ----
    bool RefreshNames() override;
    void SyncOutputs();
    void TrimOutputs();
    void ApplyNamesToOutputs();
    const std::vector<CInstOutput*>& GetSpareOutputs() const { return m_spareOutputs; }
    int GetBaseOffset() const { return m_baseOffset; }

    int32_t m_activeStamp = -1;
    bool m_active = false;
    std::vector<int32_t> m_triggerStamps;
    int32_t m_allocStamp = -1;
    int32_t m_typeStamp = -1;
    int32_t m_baseOffset = 0;

  protected:
    std::vector<CString> ElementLabels() override;

  private:
    bool IsElement(int outIndex) const;
    CInstOutput* NewOutput(size_t index);
    // An unlinked output of a float stream type asks the element's source for the generic
    // stream type.
    void ReleaseStreamType(int outIndex);
    void AfterNamesChange(uint32_t stamp);

    std::vector<CInstOutput*> m_spareOutputs;
};

// CInstStreamMonoToPoly (type 1167): one mono signal into every voice. Its mono half is a
// stream end point of the main process: per sample it stores lane 0 of its input, copied to
// all four lanes, into a shared 16-byte cell. Its poly half is compiled into the voice code:
// per sample it copies the cell into its poly output slot. The poly-to-mono dispatchers run
// in the first round of the main code, before the mono half stores, so voices read the value
// of the previous sample (1, 2, 3, 4 in lanes 0 to 3 before the first).
#pragma once

#include "engine/CInst.h"
#include "engine/EngineListeners.h"

#include <memory>

class CompiledCode;

class CInstStreamMonoToPoly : public CInst, public IStreamEndPoint
{
  public:
    CInstStreamMonoToPoly(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstStreamMonoToPoly() override;
    const char* GetRuntimeClassName() const override { return "CInstStreamMonoToPoly"; }
    CString GetName() override;
    CString GetHelp() override;

    // ---- the mono half ----
    void Compile(uint32_t stamp, uint8_t* data, int section, StreamCodeBuffer* code,
                 int* position) override;
    void AllocateOffsets(uint32_t stamp, int* offset) override;
    void InitData(uint32_t stamp, CSoundProcess* process, int lane) override;
    void OnBlockEnd(int) override {}
    void BeforeBlockEvents(int) override {}
    void AfterBlockEvents(int) override {}

    // ---- the poly half ----
    void R2L_AllocateOffsets(uint32_t stamp, int* next, int outIndex) override;
    void R2L_Compile(uint32_t stamp, StreamCodeBuffer* code, int section, uint8_t* data, int* pos,
                     int outIndex) override;
    void R2L_InitData(uint32_t stamp, StreamInitContext* context, int outIndex) override;
    void R2L_InitDataForProcess(uint32_t stamp, CSoundProcess* process, int channel,
                                int outIndex) override;
    int R2L_GetOffset(int outIndex) override;
    void L2R_OffsetChange(CInst* source, int inIndex) override;
    void L2R_GetPolyStreamEndPoints(uint32_t stamp, CInstList* points, int inIndex) override;
    void R2L_GetPolyStreamEndPoints(uint32_t stamp, CInstList* points, int outIndex) override;
    void L2R_ReLink(uint32_t stamp, int inIndex) override;
    bool L2R_StreamIsActive(uint32_t stamp, int inIndex) override;
    void RegisterWithSynth() override;
    void UnregisterFromSynth() override;
    void Detach() override;
    void Reattach() override;

    const float* GetSharedCell() const { return m_cell; }

  private:
    void TakeCodes();
    void VisitEndPoints(uint32_t stamp, CInstList* points, bool inputFirst);

    int32_t m_endPointStamp = -1;
    int32_t m_monoCompileStamps[4] = {-1, -1, -1, -1};
    int32_t m_polyCompileStamps[4] = {-1, -1, -1, -1};
    int32_t m_monoInitStamps[4] = {-1, -1, -1, -1};
    int32_t m_polyInitStamps[4] = {-1, -1, -1, -1};
    int32_t m_monoAllocationStamp = -1;
    int32_t m_polyAllocationStamp = -1;
    int32_t m_polyInitStamp = -1;
    int32_t m_outputOffset = 0;
    std::unique_ptr<CompiledCode> m_pMonoCode;
    std::unique_ptr<CompiledCode> m_pPolyCode;
    alignas(16) float m_cell[4] = {1.0f, 2.0f, 3.0f, 4.0f};
};

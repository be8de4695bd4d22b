// CInstModMatrix (type 541): routes any number of stream sources to any number of stream
// destinations. Every destination output carries the sum of the sources the routing text
// sends to it, summed in the compiled stream code (one load, one add per further source and
// one store per destination, four lanes at once); the component itself computes nothing per
// sample.
//
// Connectors: input 0 is the routing text (String); inputs 1 .. n are the sources (source s
// is input s + 1) and one spare; outputs 0 .. m - 1 are the destinations and one spare. The
// spares are Template, ready for the next link; row k of either side sits at y = 2k + 3.
// Asking for a connector at or beyond a spare grows both sides a row at a time; an unlink
// adds a spare where the last connector became linked and trims trailing unlinked ones into
// pools, from which later growth takes them back as the same objects. Each side stops at the
// 256 connectors a one-byte connector index can name.
//
// Routing text: comma-separated decimal integers, read in pairs (source, destination). A pair
// counts when both numbers are in range; other pairs, pieces that are not decimal integers
// and a trailing single number are skipped. A pair given twice counts twice in the sum.
//
// Types: the matrix takes the first real type linked to it. A type that is not a float or
// boolean stream of single precision (a value type, a double stream) becomes Stream: the
// sums are single-precision adds over 16-byte slots, and a source input of type Stream
// converts what feeds it.
//
// Payload: int32 type, int32 source count, int32 destination count, the routing text as an
// archive string.
#pragma once

#include "engine/CInst.h"

#include <vector>

class CInstModMatrix : public CInst
{
  public:
    static constexpr int kTypeId = 541;
    // The data-memory slot of the zero area that a destination without sources copies.
    static constexpr int32_t kZeroSlot = 4096;
    // A side holds at most 256 connectors (a one-byte index): the routing-text input, up to
    // 254 sources and the spare; up to 255 destinations and the spare.
    static constexpr int kMaxSources = 254;
    static constexpr int kMaxDestinations = 255;

    CInstModMatrix(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstModMatrix() override;
    const char* GetRuntimeClassName() const override { return "CInstModMatrix"; }

    CString GetName() override;
    CString GetHelp() override;
    void LoadBinData(CArchive& ar, int16_t version) override;
    void SaveBinData(CArchive& ar) override;
    void DrawAt(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom) override;
    Gdiplus::RectF GetRect(float zoom) override;
    void InputUnlinked(int inIndex) override;
    void OutputUnlinked(int outIndex) override;
    CInstInput* GetLinkInput(int16_t index) override;
    CInstOutput* GetLinkOutput(int16_t index) override;

    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void R2L_AllocateOffsets(uint32_t stamp, int* next, int outIndex) override;
    void R2L_Compile(uint32_t stamp, StreamCodeBuffer* code, int section, uint8_t* data, int* pos,
                     int outIndex) override;
    void R2L_InitData(uint32_t stamp, StreamInitContext* context, int outIndex) override;
    void R2L_InitDataForProcess(uint32_t stamp, CSoundProcess* process, int channel,
                                int outIndex) override;
    int R2L_GetOffset(int outIndex) override;
    void R2L_SetInOutType(uint32_t stamp, int type, int outIndex) override;
    void R2L_GetPolyStreamEndPoints(uint32_t stamp, CInstList* points, int outIndex) override;
    void L2R_GetPolyStreamEndPoints(uint32_t stamp, CInstList* points, int inIndex) override;
    void L2R_ReLink(uint32_t stamp, int inIndex) override;
    bool L2R_StreamIsActive(uint32_t stamp, int inIndex) override;

    // ---- what the tests read ----
    int GetSourceCount() const { return GetInputCount() - 2; }
    int GetDestinationCount() const { return GetOutputCount() - 1; }
    const CString& GetRoutingText() const { return m_routingText; }
    const std::vector<std::vector<int>>& GetDestinationsOfSource() const
    {
        return m_destinationsOfSource;
    }
    const std::vector<std::vector<int>>& GetSourcesOfDestination() const
    {
        return m_sourcesOfDestination;
    }
    int GetInputType() const { return m_inputType; }
    int GetOutputType() const { return m_outputType; }
    size_t GetSpareInputCount() const { return m_spareInputs.size(); }
    size_t GetSpareOutputCount() const { return m_spareOutputs.size(); }

  private:
    bool IsStream() const;
    bool IsSourceIndex(int source) const;
    // The sources the routing tables cover (they follow every change of the counts).
    int RoutedSourceCount() const;
    // Parses `text` into the two tables, sized to the current counts.
    void ParseRouting(const CString& text);
    // The routing text at input 0 becomes the tables; a changed text is kept and relinks the
    // stream code (outside loading, once offsets exist) and redraws the component.
    void ApplyRoutingFromInput(uint32_t stamp);
    void ResetRouting();
    // After a link change: the tables from input 0, or (while the engine loads) from the
    // kept text, input 0 being read before the next drawing.
    void RebuildRouting();
    bool IsEngineLoading();

    // ---- connector lists ----
    CInstInput* TakeInput();
    CInstOutput* TakeOutput();
    // One input and one output more: the old spares take the matrix's types, the new ones
    // Template. False at either side's limit.
    bool GrowStep();
    // Grows until connector `index` of one side has a spare after it; false when it cannot.
    bool GrowUntilSpareFollows(int index, bool inputs);
    void AddSpareWhereLinked();
    void TrimTrailing();
    // Sources take the input type, destinations the output type, the spares Template.
    void ApplyTypes();
    void AdoptTypes(bool inputChange, int linkedType);

    CString m_routingText;
    std::vector<std::vector<int>> m_destinationsOfSource;
    std::vector<std::vector<int>> m_sourcesOfDestination;
    int32_t m_outputType;
    int32_t m_inputType;
    int32_t m_savedType;
    std::vector<int32_t> m_destinationOffsets;
    bool m_routingDirty = false;
    bool m_offsetsAllocated = false;

    int32_t m_triggerStamp = -1;
    int32_t m_allocationStamp = -1;
    int32_t m_compileStamps[4] = {-1, -1, -1, -1};
    int32_t m_processInitStamps[4] = {-1, -1, -1, -1};
    int32_t m_endPointStamp = -1;
    int32_t m_relinkStamp = -1;
    int32_t m_typeStamp = -1;
    int32_t m_activeStamp = -1;
    bool m_active = false;

    std::vector<CInstInput*> m_spareInputs;
    std::vector<CInstOutput*> m_spareOutputs;
};

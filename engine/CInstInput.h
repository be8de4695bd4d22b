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
#include "engine/ConnectorOps.h"

#include <cstdint>
#include <map>
#include <memory>
#include <type_traits>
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

    // The result vector of the element type T (float, int32_t or CString).
    template <class T> std::unique_ptr<std::vector<T>>& Array()
    {
        if constexpr (std::is_same_v<T, float>)
            return floatArray;
        else if constexpr (std::is_same_v<T, int32_t>)
            return intArray;
        else
            return stringArray;
    }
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
    // Tells the owner a link came or went; the stream-type update waits while the engine
    // holds a batch (engine/StreamTypeBatch.h).
    void NotifyLinkChanged();
    // The stream-type update a link change sends from this input.
    void SendStreamTypeUpdate();

    // ---- the connector operations (engine/ConnectorOps.def, the CInstInput column) ----
    // Pushes arriving from a link go to the owner with this input's index; pulls from the
    // owner go out over the links and their answers combine.
#define KESTRUNE_CONNECTOR_OP(...) KESTRUNE_OP_MEMBERS(In, __VA_ARGS__)
#include "engine/ConnectorOps.def"
#undef KESTRUNE_CONNECTOR_OP

    // ---- stream compile passes ----
    // True when the input reads its one link's output slot directly.
    bool ReadsLinkDirectly() const;
    bool UsesOwnSlot() const;
    int GetStreamOffset();
    // The end of a section's walk: the inputs the walk left for it (StreamCodeBuffer::
    // deferredInputs, all of the main section) emit what feeds them, with the section's stamp,
    // and so do the ones that walk defers in turn; the list is then empty. Every compile that
    // walks stream inputs calls it after each section.
    static void CompileDeferred(uint32_t stamp, StreamCodeBuffer* code, int section, uint8_t* data,
                                int* pos);

    InputBusMap* m_pBusMap = nullptr;
    InputSumBuffer* m_pSumBuffer = nullptr;

    // Whether `test` holds for the owner of every linked output that the stream passes reach
    // through this input (true when they do not walk it); it stops at the first that fails.
    bool AllStreamSources(bool (*test)(const CInst* source, void* context), void* context) const;

  private:
    bool IsStreamInputType() const;
    InputSumBuffer& SumBuffer();
    template <class Call> std::vector<float>* SumFloatArrays(Call call);
    void Renumber();
};

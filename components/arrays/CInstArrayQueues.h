// Float and integer queues (first in, first out) and stacks (last in, first out). The
// contents are one array in output order, front or top at index 0, which output 2 hands
// out; pushes and pops at the front move the elements (contents are meant to be short).
#pragma once

#include "engine/CInst.h"

#include <cstdint>
#include <vector>

template <class T, bool Stack> class CInstQueueOf : public CInst
{
  public:
    using CInst::CInst;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void LoadBinData(CArchive& ar, int16_t version) override;
    void SaveBinData(CArchive& ar) override;
    bool TriggersOnInput(int inIndex) override { return inIndex == 4; }

    T Front() const { return m_contents.empty() ? T{} : m_contents.front(); }

    std::vector<T> m_contents;

  protected:
    // The stream version from which the payload is read.
    virtual int16_t FirstPayloadVersion() const { return 0; }
    // Whether a push pulls its value with the incoming stamp (else with a fresh one).
    virtual bool PushesWithIncomingStamp() const { return false; }

  private:
    void Push(T value);
};

template <bool Stack> class CInstFloatQueueOf : public CInstQueueOf<float, Stack>
{
  public:
    using CInstQueueOf<float, Stack>::CInstQueueOf;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    std::vector<float>* R2L_GetFloatArray(uint32_t stamp, int outIndex) override;
};

template <bool Stack> class CInstIntQueueOf : public CInstQueueOf<int32_t, Stack>
{
  public:
    using CInstQueueOf<int32_t, Stack>::CInstQueueOf;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    std::vector<int32_t>* R2L_GetIntArray(uint32_t stamp, int outIndex) override;
};

#define KESTRUNE_ARRAY_QUEUE_CLASS(Class, Base, TypeId)                                            \
    class Class final : public Base                                                                \
    {                                                                                              \
      public:                                                                                      \
        static constexpr int kTypeId = TypeId;                                                     \
        using Base::Base;                                                                          \
        const char* GetRuntimeClassName() const override { return #Class; }                        \
        CString GetName() override;                                                                \
        CString GetHelp() override;                                                                \
                                                                                                   \
      protected:                                                                                   \
        int16_t FirstPayloadVersion() const override;                                              \
        bool PushesWithIncomingStamp() const override;                                             \
    };
using CInstFloatFifo = CInstFloatQueueOf<false>;
using CInstFloatLifo = CInstFloatQueueOf<true>;
using CInstIntFifo = CInstIntQueueOf<false>;
using CInstIntLifo = CInstIntQueueOf<true>;
KESTRUNE_ARRAY_QUEUE_CLASS(CInstFloatQueue, CInstFloatFifo, 559)
KESTRUNE_ARRAY_QUEUE_CLASS(CInstFloatStack, CInstFloatLifo, 238)
KESTRUNE_ARRAY_QUEUE_CLASS(CInstIntQueue, CInstIntFifo, 587)
KESTRUNE_ARRAY_QUEUE_CLASS(CInstIntStack, CInstIntLifo, 588)
#undef KESTRUNE_ARRAY_QUEUE_CLASS

// Code variables: the named values that compiled stream code keeps in data memory. Each
// belongs to one CompiledCode, knows its data-memory offset and every place in the machine
// code that holds that offset (its references), and travels with the code in the schematic
// stream. This file holds what the assembler and the compiled-code record need: the classes by
// type tag, their values and initialisers, cloning, the listing text and the stream record.
// Binding to a sound process and feeding from inputs belong to the stream engine.
#pragma once

#include "platform/mfc/CString.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class CArchive;
class CInst;

struct CVarReference
{
    int32_t position; // byte position within its section
    int32_t section;  // 0-3
    int32_t addend;   // added to the offset when the field is patched
};

class CVar
{
  public:
    enum Tag : int32_t
    {
        TagFloat = 1,
        TagFloatArray = 2,
        TagInt = 3,
        TagDouble = 4,
        TagDoubleArray = 5,
        TagIntArray = 6,
        TagMemRef = 7,
        TagMemArrayRef = 8,
    };

    virtual ~CVar() = default;

    // The class of a type tag, empty; null for a tag outside 1-8.
    static std::unique_ptr<CVar> CreateByTag(int tag);

    int GetTypeTag() const { return m_tag; }
    const CString& GetName() const { return m_name; }
    int32_t GetOffset() const { return m_offset; }
    void SetOffset(int32_t offset) { m_offset = offset; }

    void AddReference(int32_t position, int32_t addend, int32_t section);
    int GetReferenceCount() const { return static_cast<int>(m_refs.size()); }
    const CVarReference* GetReference(int i) const;
    const std::vector<CVarReference>& References() const { return m_refs; }

    virtual int GetElementSize() const = 0;
    virtual int GetDataSize() const = 0;
    virtual std::unique_ptr<CVar> Clone() const = 0;
    CString Dump() const; // own text followed by the reference text
    CString DumpReferences() const;

    // Binding to a sound process: the bound data becomes data + offset and the variable
    // writes its initial value for `lane` there (the base only points). Unbind forgets it.
    virtual void Bind(CInst* component, uint8_t* data, int lane);
    virtual void Unbind(uint8_t* data, int lane);
    uint8_t* GetData() const { return m_pData; }

    void Save(CArchive& ar) const;        // the tag byte, then the record
    void Load(CArchive& ar, int version); // the record after the tag

  protected:
    CVar(int tag, CString name) : m_tag(tag), m_name(std::move(name)) {}
    CVar(const CVar&) = default;

    virtual CString DumpValues() const = 0;
    virtual void SaveFields(CArchive& ar) const = 0;
    virtual void LoadFields(CArchive& ar, int version) = 0;
    void SaveReferences(CArchive& ar) const;
    void LoadReferences(CArchive& ar, int version);

    int m_tag;
    CString m_name;
    int32_t m_offset = 0;
    uint8_t* m_pData = nullptr;
    std::vector<CVarReference> m_refs;
};

// CVarFloat, CVarInt, CVarDouble: four lane values.
template <class T, int TagV> class CVarScalar : public CVar
{
  public:
    explicit CVarScalar(CString name = CString(), std::array<T, 4> lanes = {})
        : CVar(TagV, std::move(name)), m_lanes(lanes)
    {
    }
    const std::array<T, 4>& Lanes() const { return m_lanes; }
    int GetElementSize() const override { return sizeof(T); }
    int GetDataSize() const override { return 4 * sizeof(T); }
    std::unique_ptr<CVar> Clone() const override { return std::make_unique<CVarScalar>(*this); }
    void Bind(CInst* component, uint8_t* data, int lane) override;

  protected:
    CString DumpValues() const override;
    void SaveFields(CArchive& ar) const override;
    void LoadFields(CArchive& ar, int version) override;

  private:
    std::array<T, 4> m_lanes;
};

// CVarFloatArray, CVarIntArray, CVarDoubleArray: an element count per lane and how the
// elements start (0 zeros, 1 lane fill values, 2 random in [low, high], 3 copied from input).
template <class T, int TagV> class CVarArray : public CVar
{
  public:
    explicit CVarArray(CString name = CString(), int32_t count = 0);
    int32_t GetCount() const { return m_count; }
    int32_t initKind = 0;
    std::array<T, 4> fill{};
    T randLow;
    T randHigh;
    int32_t inputIndex = -1;

    int GetElementSize() const override { return sizeof(T); }
    int GetDataSize() const override
    {
        return static_cast<int>(int64_t(m_count) * 4 * int64_t(sizeof(T)));
    }
    std::unique_ptr<CVar> Clone() const override { return std::make_unique<CVarArray>(*this); }

  protected:
    CString DumpValues() const override;
    void SaveFields(CArchive& ar) const override;
    void LoadFields(CArchive& ar, int version) override;

  private:
    int32_t m_count;
};

// CVarMemRef (48-byte record) and CVarMemArrayRef (64 bytes), fed by a memory input.
template <int TagV, int DataSize> class CVarMemoryRef : public CVar
{
  public:
    explicit CVarMemoryRef(CString name = CString()) : CVar(TagV, std::move(name)) {}
    int32_t inputIndex = -1;
    int GetElementSize() const override { return 8; }
    int GetDataSize() const override { return DataSize; }
    std::unique_ptr<CVar> Clone() const override { return std::make_unique<CVarMemoryRef>(*this); }

  protected:
    CString DumpValues() const override;
    void SaveFields(CArchive& ar) const override;
    void LoadFields(CArchive& ar, int version) override;
};

using CVarFloat = CVarScalar<float, CVar::TagFloat>;
using CVarInt = CVarScalar<int32_t, CVar::TagInt>;
using CVarDouble = CVarScalar<double, CVar::TagDouble>;
using CVarFloatArray = CVarArray<float, CVar::TagFloatArray>;
using CVarIntArray = CVarArray<int32_t, CVar::TagIntArray>;
using CVarDoubleArray = CVarArray<double, CVar::TagDoubleArray>;
using CVarMemRef = CVarMemoryRef<CVar::TagMemRef, 48>;
using CVarMemArrayRef = CVarMemoryRef<CVar::TagMemArrayRef, 64>;

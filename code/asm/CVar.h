// Code variables: the named values that compiled stream code keeps in data memory. Each
// belongs to one CompiledCode, knows its data-memory offset and every place in the machine
// code that holds that offset (its references), and travels with the code in the schematic
// stream. The stream compile pass gives it an offset (CompiledCode::SetVariableOffset) and
// binds it to a sound process lane by lane; arrays and memory references can also be filled
// from the component input that feeds them.
//
// Data layout relative to the bound address: a scalar holds lane k at k x element size;
// element i of an array holds lane k at (4i + k) x element size, so one 16-byte (double:
// 32-byte) row carries element i of all four lanes. A memory reference is a 48-byte record of
// six 8-byte elements, a memory-array reference a 64-byte record of eight (see CVar.cpp).
//
// Not thread-safe: binding, reading inputs and patching run under the engine lock, which the
// audio thread holds while it runs the code that reads the data.
#pragma once

#include "platform/mfc/CObject.h"
#include "platform/mfc/CString.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class CArchive;
class CInst;      // the component a variable is bound for (the component model, a layer up)
class CInstInput; // the input that feeds an array or memory reference
struct MemoryBlock;
struct MemoryBlockArray;

struct CVarReference
{
    int32_t position; // byte position within its section
    int32_t section;  // 0-3
    int32_t addend;   // added to the offset when the field is patched
};

// A variable's references. Most variables of generated code are used once, so one reference
// sits in the variable itself and only a second one moves the list to the heap: a text of
// 10^5 variables makes 10^5 fewer allocations.
class CVarReferenceList
{
  public:
    void push_back(const CVarReference& r)
    {
        if (m_count == 0)
            m_first = r;
        else
        {
            if (m_count == 1)
                m_more.assign(1, m_first);
            m_more.push_back(r);
        }
        ++m_count;
    }
    void clear()
    {
        m_count = 0;
        m_more.clear();
    }
    void reserve(size_t n)
    {
        if (n > 1)
            m_more.reserve(n);
    }
    size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    const CVarReference* data() const { return m_count <= 1 ? &m_first : m_more.data(); }
    const CVarReference* begin() const { return data(); }
    const CVarReference* end() const { return data() + m_count; }
    const CVarReference& operator[](size_t i) const { return data()[i]; }

  private:
    uint32_t m_count = 0;
    CVarReference m_first{};
    std::vector<CVarReference> m_more; // all of them, once there are more than one
};

// What the code variables ask of the component model above them: a new stamp of a component
// and the pulls of a feeding input. The model installs its implementation once; without one,
// binding reads no input and an input reads as giving nothing.
class ICodeVarModel
{
  public:
    virtual ~ICodeVarModel() = default;
    virtual uint32_t NewStamp(CInst* component) = 0;
    virtual int GetInputType(CInstInput* input) = 0; // the connector type id
    virtual MemoryBlock* GetMem(CInstInput* input, uint32_t stamp) = 0;
    virtual MemoryBlockArray* GetMemArray(CInstInput* input, uint32_t stamp) = 0;
    virtual std::vector<float>* GetFloatArray(CInstInput* input, uint32_t stamp) = 0;
    virtual std::vector<int32_t>* GetIntArray(CInstInput* input, uint32_t stamp) = 0;
};

// Installs the model (null removes it) and answers the previous one.
ICodeVarModel* SetCodeVarModel(ICodeVarModel* model);
ICodeVarModel* GetCodeVarModel();

// Arrays of more elements than this warn once per run when they are made.
inline constexpr int32_t kLargeCodeArrayElements = 6000000;

class CVar : public CObject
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

    CVar() = default; // the base: no data, lists as "CVar"
    ~CVar() override = default;
    // "CVar", "CVarFloat" ... "CVarMemArrayRef" by the type tag.
    const char* GetRuntimeClassName() const override;
    CVar(const CVar&) = delete;
    CVar& operator=(const CVar&) = delete;

    // Variables come and go by the hundred thousand (a text is assembled again at every edit):
    // their storage is recycled through a store of freed blocks (see CVar.cpp).
    static void* operator new(size_t size);
    static void operator delete(void* p, size_t size) noexcept;

    // The class of a type tag, empty; null for a tag outside 1-8.
    static std::unique_ptr<CVar> CreateByTag(int tag);

    int GetTypeTag() const { return m_tag; }
    const CString& GetName() const { return m_name; }
    int32_t GetOffset() const { return m_offset; }
    void SetOffset(int32_t offset) { m_offset = offset; }
    CInstInput* GetInput() const { return m_input; }

    // Binds the variable to one lane (0-3) of a data memory: the bound address becomes data
    // memory + offset and the variable writes its initial value into that lane. A variable
    // whose data would not lie inside the data memory (a negative offset; or, when the size
    // is given, offset + data size above it), a lane outside 0-3 or a null data memory is
    // refused: nothing is written, the variable is left unbound and the answer is false.
    virtual bool Bind(CInst* component, uint8_t* dataMemory, int lane, int32_t dataSize = -1);
    virtual void SetInput(CInstInput* input) { m_input = input; }
    // Arrays and memory references refill from their input; nothing while unbound.
    virtual void ReadInput(uint32_t stamp) { (void)stamp; }
    virtual void Unbind(uint8_t* dataMemory, int lane);
    // The bound address; null while unbound.
    uint8_t* GetData() const { return m_bound; }

    void AddReference(int32_t position, int32_t addend, int32_t section);
    int GetReferenceCount() const { return static_cast<int>(m_refs.size()); }
    const CVarReference* GetReference(int i) const;
    std::span<const CVarReference> References() const { return {m_refs.data(), m_refs.size()}; }
    // The target's reference list becomes a copy of this variable's.
    void CopyReferences(CVar* target) const;

    virtual int GetElementSize() const { return 0; }
    virtual int GetDataSize() const { return 0; }
    // A new unbound variable of the same class with the same values, offset and references;
    // null for the base.
    virtual std::unique_ptr<CVar> Clone() const { return nullptr; }
    CString Dump() const; // own text followed by the reference text
    CString DumpReferences() const;

    void Save(CArchive& ar) const;        // the tag byte, then the record
    void Load(CArchive& ar, int version); // the record after the tag
    void SaveReferences(CArchive& ar) const;
    // Replaces the list by the stored one: version 140 on as written; 39-139 with the addend
    // in one byte as addend / 4; before 39 also with a 16-bit position. A section outside 0-3
    // or a negative count throws CArchiveException(badIndex).
    void LoadReferences(CArchive& ar, int version);

  protected:
    CVar(int tag, CString name) : m_tag(tag), m_name(std::move(name)) {}

    // Writes the initial value into the lane of the bound data.
    virtual void BindLane(CInst* component, int lane);
    virtual CString DumpValues() const { return CString("CVar\r\n"); }
    virtual void SaveFields(CArchive&) const {}
    virtual void LoadFields(CArchive&, int) {}
    // The offset and the references of a clone.
    std::unique_ptr<CVar> WithPlace(std::unique_ptr<CVar> clone) const;

    int32_t m_tag = 0;
    int32_t m_offset = 0;
    CString m_name;
    uint8_t* m_bound = nullptr;
    CInstInput* m_input = nullptr;
    CVarReferenceList m_refs;
};

// CVarFloat, CVarInt, CVarDouble: four lane values (booleans are ints, -1 true, 0 false).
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
    std::unique_ptr<CVar> Clone() const override;

  protected:
    void BindLane(CInst* component, int lane) override;
    CString DumpValues() const override;
    void SaveFields(CArchive& ar) const override;
    void LoadFields(CArchive& ar, int version) override;

  private:
    std::array<T, 4> m_lanes;
};

// CVarFloatArray, CVarIntArray, CVarDoubleArray: an element count per lane and how the
// elements start when bound (initKind: 0 zeros, 1 the lane's fill value, 2 random in
// [randLow, randHigh], 3 copied from the input).
template <class T, int TagV> class CVarArray : public CVar
{
  public:
    // A negative count makes an empty array; a count above kLargeCodeArrayElements shows the
    // large-array message once per run.
    explicit CVarArray(CString name = CString(), int32_t count = 0);
    int32_t GetCount() const { return m_count; }
    int32_t initKind = 0;
    std::array<T, 4> fill{};
    T randLow;
    T randHigh;
    int32_t inputIndex = -1;

    int GetElementSize() const override { return sizeof(T); }
    // count x 4 x element size; INT32_MAX when that does not fit (no data memory holds it).
    int GetDataSize() const override;
    std::unique_ptr<CVar> Clone() const override;
    // Every lane's column is copied from the input (see CVar.cpp).
    void ReadInput(uint32_t stamp) override;

  protected:
    void BindLane(CInst* component, int lane) override;
    CString DumpValues() const override;
    void SaveFields(CArchive& ar) const override;
    void LoadFields(CArchive& ar, int version) override;

  private:
    void ReadInputLanes(uint32_t stamp, int firstLane, int lastLane);
    void SetElement(int32_t element, int lane, T value);

    int32_t m_count;
};

// CVarMemRef (48-byte record) and CVarMemArrayRef (64 bytes), fed by a memory input.
template <int TagV, int DataSize> class CVarMemoryRef : public CVar
{
  public:
    explicit CVarMemoryRef(CString name = CString()) : CVar(TagV, std::move(name)) {}
    ~CVarMemoryRef() override;
    int32_t inputIndex = -1;
    int GetElementSize() const override { return 8; }
    int GetDataSize() const override { return DataSize; }
    std::unique_ptr<CVar> Clone() const override;
    void ReadInput(uint32_t stamp) override;

  protected:
    void BindLane(CInst* component, int lane) override;
    CString DumpValues() const override;
    void SaveFields(CArchive& ar) const override;
    void LoadFields(CArchive& ar, int version) override;

  private:
    // The four tables of a memory-array reference, one 16-aligned allocation each (channel
    // counts, data pointers, byte sizes, highest frame indexes); replaced at every refresh.
    std::array<void*, 4> m_tables{};
};

using CVarFloat = CVarScalar<float, CVar::TagFloat>;
using CVarInt = CVarScalar<int32_t, CVar::TagInt>;
using CVarDouble = CVarScalar<double, CVar::TagDouble>;
using CVarFloatArray = CVarArray<float, CVar::TagFloatArray>;
using CVarIntArray = CVarArray<int32_t, CVar::TagIntArray>;
using CVarDoubleArray = CVarArray<double, CVar::TagDoubleArray>;
using CVarMemRef = CVarMemoryRef<CVar::TagMemRef, 48>;
using CVarMemArrayRef = CVarMemoryRef<CVar::TagMemArrayRef, 64>;

// The runtime's random generator for array initialisation: 0 to 32767, the sequence of the
// C runtime the product ran on (seed 1 at start). Process-wide; safe from any thread.
int CodeVarRandom();
void SetCodeVarRandomSeed(uint32_t seed);

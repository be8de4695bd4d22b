// CompiledCode: the assembled form of one code text. Four sections of machine code (stage 0 in
// section 0, stage 1 in section 2, stage 2 - the default - in section 1, stage 3 in section 3),
// the code variables, the input and output connector lists and the external references. The
// assembler fills it through the emitter below; the engine gives variables their offsets,
// binds external symbols and copies the sections into executable memory. Every patch is
// checked against its section, and LoadBin refuses a record whose references lie outside.
//
// Symbolic fields are recorded as (section, byte position, addend) and patched in place,
// little-endian. Not thread-safe: one thread at a time (the engine lock).
#pragma once

#include "code/asm/CVar.h"
#include "code/asm/NameIndex.h"
#include "code/asm/RecycledBlocks.h"
#include "platform/mfc/CString.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

class CArchive;

struct CompiledCodeConnector
{
    CString name;
    int typeId;
    friend bool operator==(const CompiledCodeConnector&, const CompiledCodeConnector&) = default;
};

struct CompiledCodeExternalRef
{
    CString name;
    bool is64;
    int section;
    int position;
    int addend;
    friend bool operator==(const CompiledCodeExternalRef&,
                           const CompiledCodeExternalRef&) = default;
};

class CompiledCode
{
  public:
    static constexpr int kSectionCount = 4;

    CompiledCode();
    ~CompiledCode();
    CompiledCode(const CompiledCode&) = delete;
    CompiledCode& operator=(const CompiledCode&) = delete;

    void Reset();
    // Deep copy; the copy has kind 2, no error flag and current section 1.
    std::unique_ptr<CompiledCode> Clone() const;

    int GetKind() const { return m_kind; }
    void SetKind(int kind) { m_kind = kind; }
    bool HasError() const { return m_error; }
    void SetError(bool error) { m_error = error; }

    // The first variable stored under `name` (a name stored twice keeps its first entry).
    CVar* FindVariable(std::string_view name) const;
    void AddVariable(std::unique_ptr<CVar> var);
    // AddVariable for each in turn (they are moved from), the index's slots asked of the
    // memory some variables ahead.
    void AddVariables(std::span<std::unique_ptr<CVar>> vars);
    const RecycledVector<std::unique_ptr<CVar>>& Variables() const { return m_vars; }
    void AddInput(CString name, int typeId) { m_inputs.push_back({std::move(name), typeId}); }
    void AddOutput(CString name, int typeId) { m_outputs.push_back({std::move(name), typeId}); }
    const std::vector<CompiledCodeConnector>& Inputs() const { return m_inputs; }
    const std::vector<CompiledCodeConnector>& Outputs() const { return m_outputs; }
    const std::vector<CompiledCodeExternalRef>& ExternalRefs() const { return m_extRefs; }

    // Patching. Fields that do not lie wholly inside their section are never written. An
    // offset whose sum with one of the variable's addends leaves the 32-bit range is refused:
    // nothing is patched, the error flag is set and the debugger output says why.
    void SetVariableOffset(std::string_view name, int32_t offset);
    void ResolveExternal(std::string_view name, uint64_t address);

    // Copies section `index` into `destination` and answers its byte count; 0 for an index
    // outside 0-3; -1 (nothing copied) when the destination is smaller than the section.
    [[nodiscard]] int CopySection(int index, std::span<uint8_t> destination) const;
    const uint8_t* GetSectionData(int index) const;
    uint8_t* GetSectionData(int index);
    int GetSectionSize(int index) const;
    void SetSection(int n);
    int GetSection() const { return m_section; }

    // Writes `size` little-endian bytes of `value` at `position` of `section` when they fit.
    bool PatchField(int section, int64_t position, uint64_t value, int size);

    // The emitter: everything appends to the current section.
    void EmitByte(uint8_t value);
    void EmitBytes(const uint8_t* bytes, size_t count);
    void EmitInt32(uint32_t value);
    void EmitInt64(uint64_t value);
    void EmitExternalInt32(const CString& name, int32_t addend);
    // The same for a field already emitted (as zeros) at `position` of the current section.
    void BindExternal(const CString& name, int64_t addend, int position, bool is64);
    void BindVariableRef(const CString& name, int32_t addend, int position);
    // What BindVariableRef does for each in turn, each in its own section: the same result as
    // binding them one by one when they are met, with the name look-ups asked of the memory
    // some references ahead (in a big index every look-up misses the caches).
    struct VariableRefToBind
    {
        std::string_view name;
        int32_t addend;
        int32_t position;
        int32_t section;
    };
    void BindVariableRefs(std::span<const VariableRefToBind> refs);

    CString Dump() const;
    void SaveBin(CArchive& ar) const;
    // Reads a record of schematic stream `version`. Throws CArchiveException at an early end
    // or for a record whose references point outside its sections (badIndex), and
    // CArchiveRecordException("Missing Loader for VarType") for an unknown variable tag.
    void LoadBin(CArchive& ar, int version);

  private:
    void CheckReferencesInsideSections() const;
    void BindVariableRefIn(int section, std::string_view name, int32_t addend, int position);

    RecycledVector<std::unique_ptr<CVar>> m_vars; // in stored (and saved) order
    // name -> the first variable of that name; views into the variables' own names.
    NameIndex<CVar*> m_varIndex;
    std::vector<CompiledCodeConnector> m_inputs;
    std::vector<CompiledCodeConnector> m_outputs;
    std::vector<CompiledCodeExternalRef> m_extRefs;
    int m_section = 1;
    std::vector<uint8_t> m_sections[kSectionCount];
    int m_kind = 2;
    bool m_error = false;
};

// 1 "sine", 2 "sawtooth", 3 "triangle", else empty: the names of records before version 143.
CString GetLegacyExternalName(int code);

// Data-memory header: one 16-byte slot per field; variables start at 4256.
constexpr int KT_CHANNEL_GATE_OFFSET = 4112;
constexpr int KT_CHANNEL_TRIGGER_OFFSET = 4128;
constexpr int KT_SAMPLE_POS_OFFSET = 4144;
constexpr int KT_FRAME_POS_OFFSET = 4160;
constexpr int KT_CHANNEL_MASK_OFFSET = 4176;
constexpr int KT_CHANNEL_GLOBAL_ID_OFFSET = 4192;
constexpr int KT_XMM6_SAVE_OFFSET = 4208;
constexpr int KT_XMM7_SAVE_OFFSET = 4224;
constexpr int KT_IS_POLY_PROCESS = 4240;
constexpr int KT_FIRST_VARIABLE_OFFSET = 4256;

// Address of an external table symbol ("sine", "dsawtooth" ...), null for any other name.
// Asking for a wavetable symbol creates that table set.
const void* GetExternalAddress(std::string_view name);
// Whether `address` lies inside one of the tables GetExternalAddress has handed out (the
// tables never change once built, so code that reads them reads nothing another code writes).
bool IsExternalTableAddress(uint64_t address);
// Header offset of a KT_ name, or -1.
int GetNamedOffsetConstant(std::string_view name);

// CompiledCode: sections, patching, the emitter, the listing text and the stream record.
#include "code/asm/CompiledCode.h"

#include "code/asm/Wavetables.h"
#include "platform/app/RunMode.h"
#include "platform/debuglog/DebugOutput.h"
#include "platform/mfc/ArchiveRecordException.h"
#include "platform/mfc/CArchive.h"

#include <array>
#include <atomic>
#include <cstring>
#include <limits>

namespace
{
// Holds a compiled program as four byte sections, with the variables and external tables its code
// refers to and the positions of those operands. The emitter appends to the current section;
// binding records where an operand field lies, and SetVariableOffset and ResolveExternal overwrite
// it through PatchField, so the field's bytes must exist by then. Saving stores the patched code
// and its references; loading checks the positions before it writes this process's table
// addresses. Look-ups by name use an index of pointers to the listed variables, which must be
// filled and cleared together with the list.
constexpr int kStageSection[4] = {0, 2, 1, 3};

// Positions are 64-bit so that the sum cannot overflow for a stored 32-bit one. In a 10-byte
// section a 4-byte field fits at 6 but not at 7.
bool FieldFits(const std::vector<uint8_t>& section, int64_t position, int size)
{
    return position >= 0 && position + size <= static_cast<int64_t>(section.size());
}
} // namespace

CompiledCode::CompiledCode()
{
    Reset();
}

CompiledCode::~CompiledCode() = default;

void CompiledCode::Reset()
{
    m_kind = 2;
    m_error = false;
    for (auto& s : m_sections)
    {
        s.clear();
        s.reserve(1024);
    }
    m_section = 1;
    m_vars.clear();
    // The index holds plain pointers to the variables just destroyed, so it must be emptied with
    // them.
    m_varIndex.Clear();
    m_inputs.clear();
    m_outputs.clear();
    m_extRefs.clear();
}

std::unique_ptr<CompiledCode> CompiledCode::Clone() const
{
    auto copy = std::make_unique<CompiledCode>();
    // The bytes are copied as already patched, so the copy works at the same offsets without
    // patching again.
    for (int i = 0; i < kSectionCount; ++i)
        copy->m_sections[i] = m_sections[i];
    copy->m_inputs = m_inputs;
    copy->m_outputs = m_outputs;
    copy->m_extRefs = m_extRefs;
    // Going through AddVariable makes the copy's index point at its own variables; one whose Clone
    // gives null is left out.
    for (const auto& v : m_vars)
        if (auto clone = v->Clone())
            copy->AddVariable(std::move(clone));
    return copy;
}

CVar* CompiledCode::FindVariable(std::string_view name) const
{
    CVar* const* var = m_varIndex.Find(name);
    return var ? *var : nullptr;
}

void CompiledCode::AddVariable(std::unique_ptr<CVar> var)
{
    // Indexed before the move, which leaves var null. The pointer stays good when the vector
    // grows, as the variable itself does not move. A later duplicate is still listed and saved but
    // not found by name.
    m_varIndex.Insert(var->GetName().View(), var.get()); // an earlier one of the name stays
    m_vars.push_back(std::move(var));
}

void CompiledCode::AddVariables(std::span<std::unique_ptr<CVar>> vars)
{
    constexpr size_t kAhead = 16; // look-ups in flight: enough to cover a miss to memory
    m_varIndex.Reserve(m_vars.size() + vars.size());
    // At least doubling keeps many small batches from reallocating each time: with 90 held, a
    // capacity of 100 and 20 to add, 200 are reserved, not 110.
    if (m_vars.size() + vars.size() > m_vars.capacity())
        m_vars.reserve(std::max(m_vars.size() + vars.size(), 2 * m_vars.capacity()));
    for (size_t i = 0; i < vars.size(); ++i)
    {
        if (i + kAhead < vars.size())
            m_varIndex.Prefetch(vars[i + kAhead]->GetName().View());
        AddVariable(std::move(vars[i]));
    }
}

bool CompiledCode::PatchField(int section, int64_t position, uint64_t value, int size)
{
    if (section < 0 || section >= kSectionCount || !FieldFits(m_sections[section], position, size))
        return false;
    // Low byte first, as x86 reads it: 0x12345678 in 4 bytes becomes 78 56 34 12.
    for (int i = 0; i < size; ++i)
        m_sections[section][static_cast<size_t>(position) + i] =
            static_cast<uint8_t>(value >> (8 * i));
    return true;
}

void CompiledCode::SetVariableOffset(std::string_view name, int32_t offset)
{
    CVar* var = FindVariable(name);
    if (!var)
        return;
    // All sums are checked before a byte is written, so a refused offset leaves the code and the
    // old offset unchanged. Offset 2147483640 with addend 16 gives 2147483656, above 2147483647,
    // and is refused.
    for (const CVarReference& r : var->References())
    {
        const int64_t field = static_cast<int64_t>(offset) + r.addend;
        if (field < std::numeric_limits<int32_t>::min() ||
            field > std::numeric_limits<int32_t>::max())
        {
            m_error = true;
            CString message;
            message.Format("ASM Code Error: offset %d of variable %s out of range\r\n", offset,
                           var->GetName().GetString());
            kestrune::OutputDebugString(message);
            return;
        }
    }
    var->SetOffset(offset);
    // Each field gets the full sum, not a difference, so an offset can be set again later. The
    // loop above ensures that the 32-bit sum does not overflow.
    for (const CVarReference& r : var->References())
        PatchField(r.section, r.position, static_cast<uint32_t>(offset + r.addend), 4);
}

void CompiledCode::ResolveExternal(std::string_view name, uint64_t address)
{
    // A negative addend is widened with its sign, so it subtracts. A 4-byte field takes the low 32
    // bits of the sum.
    for (const CompiledCodeExternalRef& r : m_extRefs)
        if (r.name.View() == name)
            PatchField(r.section, r.position, address + static_cast<int64_t>(r.addend),
                       r.is64 ? 8 : 4);
}

int CompiledCode::CopySection(int index, std::span<uint8_t> destination) const
{
    if (index < 0 || index >= kSectionCount)
        return 0;
    const auto& s = m_sections[index];
    // -1 tells a destination that is too small from an empty section or a bad index, which give 0.
    if (s.size() > destination.size())
        return -1;
    if (!s.empty())
        std::memcpy(destination.data(), s.data(), s.size());
    return static_cast<int>(s.size());
}

const uint8_t* CompiledCode::GetSectionData(int index) const
{
    return index >= 0 && index < kSectionCount ? m_sections[index].data() : nullptr;
}

uint8_t* CompiledCode::GetSectionData(int index)
{
    return index >= 0 && index < kSectionCount ? m_sections[index].data() : nullptr;
}

int CompiledCode::GetSectionSize(int index) const
{
    return index >= 0 && index < kSectionCount ? static_cast<int>(m_sections[index].size()) : 0;
}

void CompiledCode::SetSection(int n)
{
    // Clamped, so -1 selects 0 and 7 selects 3, and the emitter can index m_sections without a
    // check.
    m_section = n < 0 ? 0 : n > 3 ? 3 : n;
}

// ---- emitter ------------------------------------------------------------------------------

void CompiledCode::EmitByte(uint8_t value)
{
    m_sections[m_section].push_back(value);
}

void CompiledCode::EmitBytes(const uint8_t* bytes, size_t count)
{
    m_sections[m_section].insert(m_sections[m_section].end(), bytes, bytes + count);
}

void CompiledCode::EmitInt32(uint32_t value)
{
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    EmitBytes(bytes, 4);
}

void CompiledCode::EmitInt64(uint64_t value)
{
    EmitInt32(static_cast<uint32_t>(value));
    EmitInt32(static_cast<uint32_t>(value >> 32));
}

void CompiledCode::EmitExternalInt32(const CString& name, int32_t addend)
{
    // Taken before the placeholder is added, so it is the field's first byte; PatchField refuses a
    // field the section does not hold yet.
    const int position = GetSectionSize(m_section);
    EmitInt32(0);
    BindExternal(name, addend, position, false);
}

// The field at position must already be in the current section. The reference is kept so that the
// address can be written anew after loading, when the tables may lie elsewhere.
void CompiledCode::BindExternal(const CString& name, int64_t addend, int position, bool is64)
{
    // The record keeps a 32-bit addend; a 64-bit immediate's full value is written now.
    m_extRefs.push_back({name, is64, m_section, position, static_cast<int32_t>(addend)});
    // An unknown name has address 0, so the field then holds just the addend.
    auto address = reinterpret_cast<uintptr_t>(GetExternalAddress(name.View()));
    if (is64)
        PatchField(m_section, position, address + static_cast<uint64_t>(addend), 8);
    else
        PatchField(m_section, position,
                   static_cast<uint32_t>(address + static_cast<int64_t>(addend)), 4);
}

void CompiledCode::BindVariableRef(const CString& name, int32_t addend, int position)
{
    BindVariableRefIn(m_section, name.View(), addend, position);
}

void CompiledCode::BindVariableRefs(std::span<const VariableRefToBind> refs)
{
    constexpr size_t kAhead = 16; // look-ups in flight: enough to cover a miss to memory
    // Strictly in order, since a name first met here creates its variable and later references
    // must find it.
    for (size_t i = 0; i < refs.size(); ++i)
    {
        if (i + kAhead < refs.size())
            m_varIndex.Prefetch(refs[i + kAhead].name);
        const VariableRefToBind& r = refs[i];
        BindVariableRefIn(r.section, r.name, r.addend, r.position);
    }
}

void CompiledCode::BindVariableRefIn(int section, std::string_view name, int32_t addend,
                                     int position)
{
    // An existing variable comes first, then a named offset, then a named number, and last a new
    // float variable of four zeros. A variable thus hides a constant of its name.
    CVar* var = FindVariable(name);
    if (!var)
    {
        // A named offset is fixed, so it is written at once and leaves neither variable nor
        // reference; SetVariableOffset cannot move it later.
        int named = GetNamedOffsetConstant(name);
        if (named >= 0)
        {
            // the addend is not added
            PatchField(section, position, static_cast<uint32_t>(named), 4);
            return;
        }
        struct NamedConstant
        {
            const char* name;
            bool isDouble;
            double value;
        };
        static const NamedConstant constants[] = {
#define CODE_OFFSET(name)
#define CODE_NUMBER(name, isDouble, value) {#name, isDouble, value},
#include "code/asm/CodeConstants.def"
#undef CODE_OFFSET
#undef CODE_NUMBER
        };
        std::unique_ptr<CVar> created;
        for (const NamedConstant& c : constants)
        {
            if (name != c.name)
                continue;
            if (c.isDouble)
                created = std::make_unique<CVarDouble>(
                    CString(name), std::array<double, 4>{c.value, c.value, c.value, c.value});
            else
            {
                float f = static_cast<float>(c.value);
                created =
                    std::make_unique<CVarFloat>(CString(name), std::array<float, 4>{f, f, f, f});
            }
        }
        if (!created)
            created = std::make_unique<CVarFloat>(CString(name));
        var = created.get();
        AddVariable(std::move(created));
    }
    // Only recorded: the field gets its value at the next SetVariableOffset, so references must be
    // bound before the offset is given.
    var->AddReference(position, addend, section);
}

// ---- listing ------------------------------------------------------------------------------

CString CompiledCode::Dump() const
{
    CString text("----- inputs -----\r\n");
    for (const auto& c : m_inputs)
        text.AppendFormat("type=%d name=%s\r\n", c.typeId, c.name.GetString());
    text += "----- outputs -----\r\n";
    for (const auto& c : m_outputs)
        text.AppendFormat("type=%d name=%s\r\n", c.typeId, c.name.GetString());
    text += "----- vars -----\r\n";
    for (const auto& v : m_vars)
        text += v->Dump();
    // The middle two swap places: stage 1 lists section 2 and stage 2 lists section 1.
    for (int stage = 0; stage < 4; ++stage)
    {
        const auto& s = m_sections[kStageSection[stage]];
        text.AppendFormat("\r\n----- stage%d -----", stage);
        text.AppendFormat("\r\nsize=%d", static_cast<int>(s.size()));
        for (size_t i = 0; i < s.size(); ++i)
        {
            if (i % 10 == 0)
                text.AppendFormat("\r\n%.3d--", static_cast<int>(i));
            text.AppendFormat("%.2X ", s[i]);
        }
    }
    return text;
}

// ---- record -------------------------------------------------------------------------------

CString GetLegacyExternalName(int code)
{
    // Records before version 143 hold these codes instead of names; another code gives a name that
    // matches no table.
    switch (code)
    {
    case 1:
        return "sine";
    case 2:
        return "sawtooth";
    case 3:
        return "triangle";
    default:
        return CString();
    }
}

void CompiledCode::SaveBin(CArchive& ar) const
{
    // The count fields are one byte (connectors) and 16 bits (variables): a code that does not
    // fit is refused rather than written as a record that reads back differently.
    if (m_inputs.size() > 255 || m_outputs.size() > 255 || m_vars.size() > 32767)
        throw CArchiveException(CArchiveException::badIndex);
    // LoadBin reads in this same order: kind, connectors, variables, sections, external
    // references.
    ar << static_cast<uint8_t>(m_kind);
    for (const auto* list : {&m_inputs, &m_outputs})
    {
        ar << static_cast<uint8_t>(list->size());
        for (const auto& c : *list)
            ar << static_cast<uint8_t>(c.typeId) << c.name;
    }
    ar << static_cast<int16_t>(m_vars.size());
    for (const auto& v : m_vars)
        v->Save(ar);
    for (const auto& s : m_sections)
    {
        ar << static_cast<int32_t>(s.size());
        ar.Write(s.data(), s.size());
    }
    ar << static_cast<int32_t>(m_extRefs.size());
    for (const auto& r : m_extRefs)
        ar << r.name << static_cast<uint8_t>(r.is64 ? 1 : 0) << static_cast<uint8_t>(r.section)
           << static_cast<int32_t>(r.position) << static_cast<int32_t>(r.addend);
}

void CompiledCode::LoadBin(CArchive& ar, int version)
{
    Reset();
    if (version >= 154)
        m_kind = ar.ReadValue<uint8_t>();
    for (auto* list : {&m_inputs, &m_outputs})
    {
        int count = ar.ReadValue<uint8_t>();
        for (int i = 0; i < count; ++i)
        {
            int type = ar.ReadValue<uint8_t>();
            CString name = ar.ReadValue<CString>();
            list->push_back({std::move(name), type == 26 ? 5 : type});
        }
    }
    int16_t varCount = ar.ReadValue<int16_t>();
    for (int i = 0; i < varCount; ++i)
    {
        std::unique_ptr<CVar> var = CVar::CreateByTag(ar.ReadValue<uint8_t>());
        if (!var)
            throw CArchiveRecordException("Missing Loader for VarType");
        // Load must come before AddVariable, as the name the index needs arrives with the record.
        var->Load(ar, version);
        AddVariable(std::move(var));
    }
    // A record before version 37 has no section 0, which stays empty as Reset left it.
    for (int s = version >= 37 ? 0 : 1; s < kSectionCount; ++s)
    {
        int32_t size = ar.ReadValue<int32_t>();
        if (size < 0)
            throw CArchiveException(CArchiveException::badIndex);
        ar.RequireBytes(static_cast<uint64_t>(size));
        m_sections[s].resize(static_cast<size_t>(size));
        ar.ReadExact(m_sections[s].data(), m_sections[s].size());
    }
    if (version >= 141)
    {
        int32_t count = ar.ReadValue<int32_t>();
        if (count < 0)
            throw CArchiveException(CArchiveException::badIndex);
        // 10 bytes is the shortest entry, that of versions 141 and 142: code 1, section 1,
        // position 4, addend 4. The product is 64-bit because a large count times 10 would
        // overflow 32 bits.
        ar.RequireBytes(static_cast<uint64_t>(count) * 10);
        for (int32_t i = 0; i < count; ++i)
        {
            CompiledCodeExternalRef r{};
            if (version >= 143)
            {
                ar >> r.name;
                r.is64 = ar.ReadValue<uint8_t>() != 0;
            }
            else
            {
                r.name = GetLegacyExternalName(ar.ReadValue<uint8_t>());
            }
            r.section = ar.ReadValue<uint8_t>();
            r.position = ar.ReadValue<int32_t>();
            r.addend = ar.ReadValue<int32_t>();
            m_extRefs.push_back(std::move(r));
        }
    }
    else
    {
        int count = ar.ReadValue<uint8_t>();
        for (int i = 0; i < count; ++i)
        {
            int code = ar.ReadValue<uint8_t>();
            int position = ar.ReadValue<uint16_t>();
            // One byte packs table and section: 53 gives 53 % 50 = 3, triangle, and section 53 /
            // 50 + 1 = 2. Codes from 150 up give section 4 or more, which the check below refuses.
            m_extRefs.push_back(
                {GetLegacyExternalName(code % 50), false, code / 50 + 1, position, 0});
        }
        // The packed form starts at section 1, so references in section 0 have a list of their own
        // with the plain table code.
        if (version >= 92)
        {
            count = ar.ReadValue<uint8_t>();
            for (int i = 0; i < count; ++i)
            {
                int code = ar.ReadValue<uint8_t>();
                int position = ar.ReadValue<uint16_t>();
                m_extRefs.push_back({GetLegacyExternalName(code), false, 0, position, 0});
            }
        }
    }
    // Runs once sections and references are all read and before patching, so a bad position throws
    // instead of being skipped silently by PatchField.
    CheckReferencesInsideSections();
    // A name without a table keeps its stored bytes; a repeated name is written again with the
    // same values.
    for (const CompiledCodeExternalRef& r : m_extRefs)
        if (const void* address = GetExternalAddress(r.name.View()))
            ResolveExternal(r.name.View(), reinterpret_cast<uintptr_t>(address));
}

void CompiledCode::CheckReferencesInsideSections() const
{
    auto inside = [this](int section, int64_t position, int size)
    {
        return section >= 0 && section < kSectionCount &&
               FieldFits(m_sections[section], position, size);
    };
    bool ok = true;
    for (const auto& r : m_extRefs)
        ok = ok && inside(r.section, r.position, r.is64 ? 8 : 4);
    for (const auto& v : m_vars)
        for (const CVarReference& r : v->References())
            ok = ok && inside(r.section, r.position, 4);
    if (!ok)
    {
        // A record that would patch outside its code is refused whole: nothing of it may run.
        const_cast<CompiledCode*>(this)->Reset();
        throw CArchiveException(CArchiveException::badIndex);
    }
}

// ---- external symbols and named offsets -----------------------------------------------------

namespace
{
// The tables handed out so far, by kind (float and double sine, saw and triangle sets): their
// first byte, 0 while not handed out.
constexpr size_t kTableKinds = 6;
std::array<std::atomic<uintptr_t>, kTableKinds> g_tableStarts{};
// The rows follow the kind numbers that GetExternalAddress passes to HandOut.
constexpr std::array<size_t, kTableKinds> kTableBytes = {
    kSineTableEntries * sizeof(float),    kSineTableEntries * sizeof(double),
    kWavetableSetEntries * sizeof(float), kWavetableSetEntries * sizeof(double),
    kWavetableSetEntries * sizeof(float), kWavetableSetEntries * sizeof(double)};

const void* HandOut(size_t kind, const void* table, size_t offset = 0)
{
    // The table's start is stored, not the offset pointer, so sine and cosine share a slot and the
    // range covers the whole table. Relaxed order is enough, as the number is only compared.
    g_tableStarts[kind].store(reinterpret_cast<uintptr_t>(table), std::memory_order_relaxed);
    return static_cast<const uint8_t*>(table) + offset;
}
} // namespace

const void* GetExternalAddress(std::string_view name)
{
    const int mode = GetRunMode();
    const bool folderFlag = mode == 1 || mode == 2;
    const bool waitFlag = mode == 3 || mode == 4;
    if (name == "sine")
        return HandOut(0, GetSineTable());
    if (name == "dsine")
        return HandOut(1, GetDoubleSineTable());
    // Cosine is the sine table entered a quarter period later: 16384 entries, which is 65536 bytes
    // for floats and 131072 for doubles.
    if (name == "cosine")
        return HandOut(0, GetSineTable(), 16384 * sizeof(float));
    if (name == "dcosine")
        return HandOut(1, GetDoubleSineTable(), 16384 * sizeof(double));
    if (name == "sawtooth")
        return HandOut(2, GetSawWavetables(folderFlag, waitFlag));
    if (name == "dsawtooth")
        return HandOut(3, GetDoubleSawWavetables(folderFlag, waitFlag));
    if (name == "triangle")
        return HandOut(4, GetTriangleWavetables(folderFlag, waitFlag));
    if (name == "dtriangle")
        return HandOut(5, GetDoubleTriangleWavetables(folderFlag, waitFlag));
    return nullptr;
}

bool IsExternalTableAddress(uint64_t address)
{
    for (size_t k = 0; k < kTableKinds; ++k)
    {
        const uintptr_t start = g_tableStarts[k].load(std::memory_order_relaxed);
        // Subtracting after the >= test cannot wrap: with a start of 1000 and 400 bytes, 1399 is
        // inside and 1400 is not. A table not handed out yet matches nothing.
        if (start && address >= start && address - start < kTableBytes[k])
            return true;
    }
    return false;
}

int GetNamedOffsetConstant(std::string_view name)
{
    static const struct
    {
        const char* name;
        int offset;
    } offsets[] = {
#define CODE_OFFSET(name) {#name, name},
#define CODE_NUMBER(name, isDouble, value)
#include "code/asm/CodeConstants.def"
#undef CODE_OFFSET
#undef CODE_NUMBER
    };
    for (const auto& o : offsets)
        if (name == o.name)
            return o.offset;
    // BindVariableRefIn takes a result of 0 or more as found, so an offset in the list must not be
    // negative.
    return -1;
}

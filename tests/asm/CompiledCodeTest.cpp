// The compiled-code object: sections and stages, patching, the listing text, and the record
// in the schematic stream at the current and the older versions. Older records are built byte
// by byte here, field by field as the format lays them out.
#include "code/asm/CompiledCode.h"
#include "AsmTestUtil.h"
#include "code/asm/Wavetables.h"
#include "platform/mfc/CArchive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

namespace
{
// Builds a record by chained calls, one per field. Numbers go out low byte first, whatever the
// byte order of the host.
struct Bytes
{
    std::vector<uint8_t> b;
    Bytes& u8(int v)
    {
        b.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    Bytes& i16(int v)
    {
        u8(v & 0xFF);
        return u8((v >> 8) & 0xFF);
    }
    // Takes 64 bits so that both negative numbers and unsigned bit patterns fit in without a
    // change. 4256 is 0x10A0 and is written as A0 10 00 00.
    Bytes& i32(int64_t v)
    {
        i16(static_cast<int>(v & 0xFFFF));
        return i16(static_cast<int>((v >> 16) & 0xFFFF));
    }
    // Writes the bit pattern, not a converted number: 0.5 is 0x3F000000 and goes out as 00 00 00
    // 3F.
    Bytes& f32(float f)
    {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return i32(u);
    }
    // One length byte and then the characters without a terminating zero, so "x" becomes 01 78.
    // The length must stay below 256.
    Bytes& str(const char* s)
    {
        u8(static_cast<int>(std::strlen(s)));
        for (const char* p = s; *p; ++p)
            u8(*p);
        return *this;
    }
    Bytes& zeros(int n)
    {
        b.insert(b.end(), static_cast<size_t>(n), 0);
        return *this;
    }
};

// An exception from LoadBin passes through and takes the half-loaded object with it. A test that
// wants to look at the object after a failure has to call LoadBin itself.
std::unique_ptr<CompiledCode> Load(const Bytes& bytes, int version)
{
    CMemFile file(bytes.b);
    CArchive ar(&file, CArchive::load);
    auto code = std::make_unique<CompiledCode>();
    code->LoadBin(ar, version);
    return code;
}

std::vector<uint8_t> Save(const CompiledCode& code)
{
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    code.SaveBin(ar);
    return file.Data();
}

// Copied with memcpy because code fields sit at unaligned positions. Nothing is checked here: the
// caller must know that four bytes exist at pos.
int32_t Field32(const CompiledCode& code, int section, int pos)
{
    int32_t v;
    std::memcpy(&v, code.GetSectionData(section) + pos, 4);
    return v;
}

TEST(CompiledCode, NewObjectIsEmpty)
{
    CompiledCode code;
    EXPECT_EQ(code.GetKind(), 2);
    EXPECT_EQ(code.GetSection(), 1);
    EXPECT_EQ(code.Dump().Str(),
              "----- inputs -----\r\n----- outputs -----\r\n----- vars -----\r\n"
              "\r\n----- stage0 -----\r\nsize=0\r\n----- stage1 -----\r\nsize=0"
              "\r\n----- stage2 -----\r\nsize=0\r\n----- stage3 -----\r\nsize=0");
}

// Stage and section numbers differ for 1 and 2: "stage 1" fills section 2, and code before any
// stage goes to section 1, which the listing calls stage2. Stages 0 and 3 match their sections.
// The stage number is accepted with and without a space before it.
TEST(CompiledCode, StagesLandInTheirSections)
{
    auto code = AssembleCode("ret; stage 1; cdq; stage0; rdtsc; stage 3; ret; ret;", 2);
    EXPECT_EQ(asmtest::Hex(*code, 1), "C3");
    EXPECT_EQ(asmtest::Hex(*code, 2), "99");
    EXPECT_EQ(asmtest::Hex(*code, 0), "0F 31");
    EXPECT_EQ(asmtest::Hex(*code, 3), "C3 C3");
    EXPECT_NE(code->Dump().Find("----- stage1 -----\r\nsize=1\r\n000--99 "), -1);
}

// The listing puts ten bytes on a row and labels rows with decimal positions, so the 12 bytes make
// rows 000 and 010. Stream connectors also appear among the variables, with four zero lanes. The
// reference "1.2," names the section, so it points into the code shown under stage2.
TEST(CompiledCode, DumpText)
{
    auto code = AssembleCode(
        "streamin in1; streamout out1; float x = 0.5; add eax, x; ret; ret; ret; ret; ret; ret;",
        2);
    EXPECT_EQ(code->Dump().Str(), "----- inputs -----\r\ntype=39 name=in1\r\n"
                                  "----- outputs -----\r\ntype=39 name=out1\r\n"
                                  "----- vars -----\r\n"
                                  "in1={0.000000,0.000000,0.000000,0.000000}\r\n"
                                  "out1={0.000000,0.000000,0.000000,0.000000}\r\n"
                                  "x={0.500000,0.500000,0.500000,0.500000}\r\n  1.2,\r\n"
                                  "\r\n----- stage0 -----\r\nsize=0"
                                  "\r\n----- stage1 -----\r\nsize=0"
                                  "\r\n----- stage2 -----\r\nsize=12"
                                  "\r\n000--03 85 00 00 00 00 C3 C3 C3 C3 \r\n010--C3 C3 "
                                  "\r\n----- stage3 -----\r\nsize=0");
}

TEST(CompiledCode, VariableOffsetPatchesEveryReference)
{
    // Each mov has 6 bytes with its address field 2 bytes in, which puts the fields at 2 and 8.
    // The index [4] skips four floats, or 16 bytes, so the second field holds 4256 + 16 = 4272.
    auto code = AssembleCode("float x; mov eax, x; mov eax, x[4];", 2);
    code->SetVariableOffset("x", 4256);
    EXPECT_EQ(Field32(*code, 1, 2), 4256);
    EXPECT_EQ(Field32(*code, 1, 8), 4272);
    code->SetVariableOffset("nothing", 1); // no effect
    EXPECT_EQ(Field32(*code, 1, 2), 4256);
}

TEST(CompiledCode, ResolveExternalWritesTheFieldWidth)
{
    auto code = AssembleCode("mov rax, sine; mov rcx, 0;", 2);
    CompiledCode& c = *code;
    // Emits a 4-byte field with addend 4. The low half 0x55667788 plus 4 gives 8C 77 66 55, and
    // the rest of the address is dropped.
    c.EmitExternalInt32("p_codeMem", 4);
    // A guard byte right behind the field: a patch of eight bytes instead of four would overwrite
    // it.
    c.EmitByte(0xAA);
    c.ResolveExternal("p_codeMem", 0x1122334455667788ull);
    c.ResolveExternal("sine", 0x0102030405060708ull);
    EXPECT_EQ(asmtest::Hex(c),
              "48 B8 08 07 06 05 04 03 02 01 48 B9 00 00 00 00 00 00 00 00 8C 77 66 55 AA");
}

TEST(CompiledCode, NamedOffsetsAndConstants)
{
    auto code = AssembleCode(
        "mov eax, KT_CHANNEL_MASK_OFFSET[1]; movss xmm0, PI; movsd xmm1, DPI; movss xmm2, io;", 2);
    EXPECT_EQ(asmtest::Hex(*code).substr(0, 17), "8B 85 50 10 00 00");
    const auto* pi = dynamic_cast<const CVarFloat*>(code->FindVariable("PI"));
    ASSERT_NE(pi, nullptr);
    uint32_t bits;
    // The last lane is checked, because the constant has to fill all four and not just the first.
    std::memcpy(&bits, &pi->Lanes()[3], 4);
    EXPECT_EQ(bits, 0x40490FDBu);
    const auto* dpi = dynamic_cast<const CVarDouble*>(code->FindVariable("DPI"));
    ASSERT_NE(dpi, nullptr);
    uint64_t dbits;
    std::memcpy(&dbits, &dpi->Lanes()[0], 8);
    EXPECT_EQ(dbits, 0x400921FB54442D18ull);
    EXPECT_NE(dynamic_cast<const CVarFloat*>(code->FindVariable("io")), nullptr);
    // Cosine has no table of its own. It is the sine table entered a quarter period later, since
    // cos(x) = sin(x + pi/2).
    EXPECT_EQ(GetExternalAddress("cosine"), GetSineTable() + 16384);
    EXPECT_EQ(GetExternalAddress("dcosine"), GetDoubleSineTable() + 16384);
    // This name has no fixed address, so whoever uses it must supply one through ResolveExternal.
    EXPECT_EQ(GetExternalAddress("p_codeMem"), nullptr);
}

// The source has kind 1 and ends in stage 3, so the copy's kind 2 and section 1 are set by Clone
// and not taken over. The bytes are copied with the patched 4300 in them, and patching the copy
// afterwards must leave the source alone.
TEST(CompiledCode, CloneIsDeepAndKindTwo)
{
    auto code = AssembleCode("float x = 1; mov eax, x; stage 3; ret;", 1);
    code->SetVariableOffset("x", 4300);
    auto copy = code->Clone();
    EXPECT_EQ(copy->GetKind(), 2);
    EXPECT_EQ(copy->GetSection(), 1);
    EXPECT_EQ(asmtest::Hex(*copy, 1), asmtest::Hex(*code, 1));
    EXPECT_EQ(asmtest::Hex(*copy, 3), "C3");
    copy->SetVariableOffset("x", 4400);
    EXPECT_EQ(Field32(*code, 1, 2), 4300);
    EXPECT_EQ(copy->FindVariable("x")->GetOffset(), 4400);
}

// Returns the number of bytes copied, 0 for a section that does not exist, and -1 when the
// destination is too small. Callers must tell the last two apart.
TEST(CompiledCode, CopySectionIsBounded)
{
    auto code = AssembleCode("ret; ret;", 2);
    uint8_t buf[2];
    EXPECT_EQ(code->CopySection(4, buf), 0);
    EXPECT_EQ(code->CopySection(-1, buf), 0);
    EXPECT_EQ(code->CopySection(1, buf), 2);
    uint8_t small[1];
    EXPECT_EQ(code->CopySection(1, small), -1);
}

TEST(CompiledCodeRecord, RoundTripAtCurrentVersion)
{
    auto code =
        AssembleCode("streamin a; polyboolout b; floatarrayin t[8]; memrefin m; memarrayrefin ma;"
                     "float f = {1,2,3,4}; int i = 0x10; double d = 2.5; bool k = true;"
                     "float arr[4] = rand(-1, 1); int ia[3] = 7; double da[2];"
                     "mov eax, f; mov rax, sine+8; stage 0; mov eax, d[1]; stage 3; ret;",
                     1);
    // A new object has kind 2, so a different value is needed to show that the kind is read from
    // the record.
    code->SetKind(1);
    const auto bytes = Save(*code);
    Bytes b;
    b.b = bytes;
    auto back = Load(b, 156);
    EXPECT_EQ(back->GetKind(), 1);
    EXPECT_EQ(back->Inputs(), code->Inputs());
    EXPECT_EQ(back->Outputs(), code->Outputs());
    EXPECT_EQ(back->ExternalRefs(), code->ExternalRefs());
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ(asmtest::Hex(*back, s), asmtest::Hex(*code, s));
    ASSERT_EQ(back->Variables().size(), code->Variables().size());
    for (size_t i = 0; i < code->Variables().size(); ++i)
        EXPECT_EQ(back->Variables()[i]->Dump(), code->Variables()[i]->Dump());
    // The listing leaves out addends and offsets. Comparing the saved bytes covers them.
    EXPECT_EQ(Save(*back), bytes);
}

// This old layout has no kind byte at the front and starts its code with section 1. Both missing
// parts keep the values of a new object: kind 2 and an empty section 0.
TEST(CompiledCodeRecord, Version36HasNoSectionZero)
{
    Bytes b;
    b.u8(0).u8(0).i16(0);                              // no connectors, no variables
    b.i32(1).u8(0xC3).i32(2).u8(0x99).u8(0x99).i32(0); // sections 1, 2, 3
    b.u8(0);                                           // no references
    auto code = Load(b, 36);
    EXPECT_EQ(code->GetSectionSize(0), 0);
    EXPECT_EQ(asmtest::Hex(*code, 1), "C3");
    EXPECT_EQ(asmtest::Hex(*code, 2), "99 99");
    EXPECT_EQ(code->GetKind(), 2);
}

TEST(CompiledCodeRecord, Versions120And140LegacyReferencesAndConnectorType26)
{
    for (int version : {120, 140})
    {
        Bytes b;
        // One input of type 26, which loads as type 5, and no outputs.
        b.u8(1).u8(26).str("in").u8(0);
        b.i16(1).u8(1).str("x").f32(0.5f).i32(4256).i16(1).i32(2).u8(
            1); // CVarFloat, one value, one reference
        if (version >= 140)
            b.i32(8);
        else
            b.u8(2); // addend / 4
        // Sections 0 to 3, each as a length and its bytes. They are large enough for the 4-byte
        // fields below: position 10 ends at 14 of 16 in section 2, and position 4 ends exactly at
        // 8 in section 0.
        b.i32(8).zeros(8).i32(8).zeros(8).i32(16).zeros(16).i32(0);
        b.u8(1).u8(52).i16(10); // code 52 at 10: "sawtooth" in section 2
        b.u8(1).u8(1).i16(4);   // second list: "sine" in section 0
        auto code = Load(b, version);
        ASSERT_EQ(code->Inputs().size(), 1u);
        EXPECT_EQ(code->Inputs()[0].typeId, 5);
        const auto& refs = code->ExternalRefs();
        ASSERT_EQ(refs.size(), 2u);
        EXPECT_EQ(refs[0], (CompiledCodeExternalRef{"sawtooth", false, 2, 10, 0}));
        EXPECT_EQ(refs[1], (CompiledCodeExternalRef{"sine", false, 0, 4, 0}));
        // the table symbols are bound at once
        EXPECT_EQ(static_cast<uint32_t>(Field32(*code, 0, 4)),
                  static_cast<uint32_t>(reinterpret_cast<uintptr_t>(GetSineTable())));
        const auto* x = dynamic_cast<const CVarFloat*>(code->FindVariable("x"));
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(x->Lanes()[3], 0.5f);
        // At 120 the addend is one byte counted in units of four, so 2 means 8. At 140 it is
        // stored as 8 in four bytes. Both must load as the same number.
        EXPECT_EQ(x->GetReference(0)->addend, 8) << version;
    }
}

// At this version a symbol is still stored as a number, but its section and addend are written
// out, unlike in the older lists. Section 1 gets 8 bytes so that the field at position 0 lies
// inside it.
TEST(CompiledCodeRecord, Version142ReferencesCarryNameCodes)
{
    Bytes b;
    b.u8(0).u8(0).i16(0).i32(0).i32(8).zeros(8).i32(0).i32(0);
    b.i32(1).u8(3).u8(1).i32(0).i32(16); // "triangle", section 1, position 0, addend 16
    auto code = Load(b, 142);
    ASSERT_EQ(code->ExternalRefs().size(), 1u);
    EXPECT_EQ(code->ExternalRefs()[0], (CompiledCodeExternalRef{"triangle", false, 1, 0, 16}));
}

TEST(CompiledCodeRecord, UnknownVariableTag)
{
    Bytes b;
    // Kind 2, no connectors, one variable, and then a tag just above the highest one in use.
    b.u8(2).u8(0).u8(0).i16(1).u8(9);
    try
    {
        Load(b, 156);
        FAIL() << "no exception";
    }
    catch (const CArchiveException& e)
    {
        // An archive failure, so every load's error path refuses the record with this text.
        EXPECT_STREQ(e.what(), "Missing Loader for VarType");
    }
}

// Each prefix from the empty one up to one byte short must throw, so no field at the end of the
// record may be treated as optional.
TEST(CompiledCodeRecord, TruncatedRecordThrows)
{
    auto code = AssembleCode("float x; mov eax, x;", 2);
    auto bytes = Save(*code);
    for (size_t cut = 0; cut < bytes.size(); ++cut)
    {
        Bytes b;
        b.b.assign(bytes.begin(), bytes.begin() + static_cast<long>(cut));
        EXPECT_THROW(Load(b, 156), CArchiveException) << cut;
    }
}

// A crafted record whose patch positions lie outside its sections is refused, never written.
TEST(CompiledCodeRecord, ReferencesOutsideTheSectionsAreRefused)
{
    struct Crafted
    {
        int section;
        int position;
        bool is64;
    };
    // Section 1 has 8 bytes, so a 4-byte field at 5 ends at 9 and an 8-byte field at 2 ends at 10.
    // Section 0 exists but is empty, and section 4 does not exist.
    const Crafted crafted[] = {{1, 5, false}, {1, 2, true},  {1, -1, false},
                               {4, 0, false}, {0, 0, false}, {1, 1000000, false}};
    for (const Crafted& c : crafted)
    {
        Bytes b;
        b.u8(2).u8(0).u8(0).i16(0).i32(0).i32(8).zeros(8).i32(0).i32(0);
        b.i32(1).str("sine").u8(c.is64).u8(c.section).i32(c.position).i32(0);
        CMemFile file(b.b);
        CArchive ar(&file, CArchive::load);
        // The object is created here rather than through Load, because it must outlive the
        // exception for its section to be examined.
        CompiledCode code;
        EXPECT_THROW(code.LoadBin(ar, 156), CArchiveException) << c.section << " " << c.position;
        EXPECT_EQ(code.GetSectionSize(1), 0) << "refused code must not be kept";
    }
    // a variable reference outside its section
    Bytes v;
    // Variables come before the code in the record, so their references can be checked against the
    // section sizes only later. Position 6 with 4 bytes ends at 10 of 8 and is refused. The byte
    // changed below is the low byte of that position, and 4 + 4 = 8 just fits.
    v.u8(2).u8(0).u8(0).i16(1).u8(1).str("x").zeros(16).i32(0).i16(1).i32(6).u8(1).i32(0);
    v.i32(0).i32(8).zeros(8).i32(0).i32(0).i32(0);
    EXPECT_THROW(Load(v, 156), CArchiveException);
    // the same record with the reference inside loads
    v.b[1 + 1 + 1 + 2 + 1 + 2 + 16 + 4 + 2] = 4;
    EXPECT_NO_THROW(Load(v, 156));
}

TEST(CompiledCode, PatchingNeverWritesOutside)
{
    CompiledCode code;
    code.EmitInt32(0);
    // The arguments are section, position, value and width. Four bytes exist, so a width of 4 fits
    // at position 0 and nowhere else. The final bytes contain no FF, which shows that the refused
    // calls wrote nothing, not even in part.
    EXPECT_FALSE(code.PatchField(1, 1, 0xFFFFFFFF, 4));
    EXPECT_FALSE(code.PatchField(1, 0, 0xFFFFFFFF, 8));
    EXPECT_FALSE(code.PatchField(7, 0, 0xFFFFFFFF, 4));
    EXPECT_TRUE(code.PatchField(1, 0, 0x12345678, 4));
    EXPECT_EQ(asmtest::Hex(code), "78 56 34 12");
}
} // namespace

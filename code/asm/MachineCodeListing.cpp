// Table-driven decoding of the assembler's own instruction subset (see MachineCodeListing.h).
#include "code/asm/MachineCodeListing.h"

#include "code/asm/AsmForms.h"
#include "code/asm/MemoryOperand.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace
{
using K = AsmOperandKind;

// The rows that decode, fixed byte sequences first so that "faddp;" (DE C1) and "fxch;"
// (D9 C9) win over their register forms.
const std::vector<const AsmFormRow*>& ListedRows()
{
    // Built once, on the first call. The entries point into the form table rather than copy it, so
    // that table has to stay in place for as long as listings are made.
    static const std::vector<const AsmFormRow*> rows = []
    {
        std::vector<const AsmFormRow*> v;
        for (const AsmFormRow& r : GetAsmFormRows())
            if (r.listName)
                v.push_back(&r);
        // The partition is stable because DecodeInstruction takes the first row that matches:
        // within the fixed and the other rows, table order still decides between rows that share
        // opcode bytes.
        std::stable_partition(v.begin(), v.end(),
                              [](const AsmFormRow* r) { return r->shape == AsmShape::Fixed; });
        return v;
    }();
    return rows;
}

// IsMemoryOnly and IsRegisterOnly let Matches separate rows with equal opcodes by the ModRM mod
// field, where 3 means a register. Kinds that allow both, such as XmmOrMem, answer false to each
// and so accept either encoding.
bool IsMemoryOnly(K k)
{
    return k == K::Mem;
}
bool IsRegisterOnly(K k)
{
    return k == K::Xmm || k == K::R32 || k == K::R64 || k == K::R3264;
}

// The class number FormatRegisterName expects next to the register number. Kinds without a case of
// their own, R32 and R3264 among them, fall to class 1, so a new wider kind needs a case here.
int WidthClass(K k)
{
    switch (k)
    {
    case K::R64:
    case K::R64OrMem:
        return 2;
    case K::Xmm:
    case K::XmmOrMem:
        return 3;
    case K::StI:
        return 4;
    default:
        return 1;
    }
}

// A cursor over one instruction. Matches leaves the position alone; Operands may only follow a
// successful Matches of the same row and moves the position as it reads, even when it then fails,
// so Position is meaningful only after Operands returned true.
class Decoder
{
  public:
    Decoder(const uint8_t* code, int64_t position, int64_t last)
        : m_code(code), m_pos(position), m_last(last)
    {
    }

    // `last` is inclusive: at position 7 with last 9, Has(3) is true and Has(4) is false. Peek
    // checks nothing itself, so each read needs a Has before it.
    bool Has(int64_t n) const { return m_pos + n - 1 <= m_last; }
    uint8_t Peek(int64_t i) const { return m_code[m_pos + i]; }

    // Does `row` own the bytes at the position? (Only opcode bytes and the ModRM byte that
    // tells rows apart are looked at; the operands are read afterwards.)
    bool Matches(const AsmFormRow& row) const
    {
        const int n = row.opcodeSize;
        const AsmFormInfo& info = GetAsmFormInfo(row.form);
        // Two encodings in one row: opcode[0] with the register in its low three bits, or
        // opcode[1] followed by a ModRM byte whose middle bits equal the digit. With opcode[0]
        // 0x50, the byte 0x53 matches and names register 3.
        if (row.shape == AsmShape::PlusRegOrExt)
        {
            if (Has(1) && (Peek(0) & 0xF8) == row.opcode[0])
                return true;
            return Has(2) && Peek(0) == row.opcode[1] && ((Peek(1) >> 3) & 7) == row.digit;
        }
        // In these shapes the last opcode byte carries a register number in its low three bits, so
        // only its upper five are compared.
        const bool masked = row.shape == AsmShape::PlusReg || row.shape == AsmShape::PlusSt;
        if (!Has(n))
            return false;
        for (int i = 0; i < n; ++i)
        {
            const uint8_t b = Peek(i);
            if (masked && i == n - 1 ? (b & 0xF8) != row.opcode[i] : b != row.opcode[i])
                return false;
        }
        if (row.shape == AsmShape::Ext)
        {
            if (!Has(n + 1) || ((Peek(n) >> 3) & 7) != row.digit)
                return false;
            if (IsMemoryOnly(info.operands[0]) && (Peek(n) >> 6) == 3)
                return false;
        }
        if (row.shape == AsmShape::RegRm || row.shape == AsmShape::RmReg)
        {
            // When the code ends right after the opcode the mod field can't be tested, so the row
            // still matches; Operands then finds no ModRM byte and reports the failure.
            const K rmKind = info.operands[row.shape == AsmShape::RegRm ? 1 : 0];
            if (Has(n + 1) && IsMemoryOnly(rmKind) && (Peek(n) >> 6) == 3)
                return false;
            if (Has(n + 1) && IsRegisterOnly(rmKind) && (Peek(n) >> 6) != 3)
                return false;
        }
        return true;
    }

    // The operand text of a matched row; false when its bytes run past the end.
    bool Operands(const AsmFormRow& row, CString& text)
    {
        const AsmFormInfo& info = GetAsmFormInfo(row.form);
        int modrm = -1;
        if (row.shape == AsmShape::PlusRegOrExt)
        {
            if ((Peek(0) & 0xF8) == row.opcode[0])
            {
                text += FormatRegisterName(Peek(0) & 7, 1);
                m_pos += 1;
            }
            else
            {
                m_pos += 1;
                if (!RmOperand(K::R3264OrMem, text))
                    return false;
            }
            text += ";";
            return true;
        }
        // Taken before the position moves on, since the register number sits in the last opcode
        // byte.
        const int lowBits = Peek(row.opcodeSize - 1) & 7;
        m_pos += row.opcodeSize;
        if (row.shape == AsmShape::RegRm || row.shape == AsmShape::RmReg ||
            row.shape == AsmShape::Ext)
        {
            if (!Has(1))
                return false;
            // Only peeked at: the register side needs bits 3-5, while RmOperand reads the same
            // byte again and steps past it. An immediate therefore has to come after the r/m
            // operand in the row's operand list.
            modrm = Peek(0);
        }
        for (int i = 0; i < 3 && info.operands[i] != K::Absent; ++i)
        {
            if (i)
                text += ",";
            const K k = info.operands[i];
            const bool regSide = (row.shape == AsmShape::RegRm && i == 0) ||
                                 (row.shape == AsmShape::RmReg && i == 1);
            switch (k)
            {
            case K::Imm8:
            case K::Imm3:
                if (!Has(1))
                    return false;
                // Byte immediates print unsigned, so FF gives 255, while the four-byte case below
                // prints FF FF FF FF as -1.
                text.AppendFormat("%d", Peek(0));
                m_pos += 1;
                break;
            case K::Imm32:
                if (!Has(4))
                    return false;
                text.AppendFormat("%d", static_cast<int32_t>(Read(4)));
                break;
            case K::Imm64:
                if (!Has(8))
                    return false;
                text.AppendFormat("%lld", static_cast<long long>(Read(8)));
                break;
            case K::St0:
                text += "st(0)";
                break;
            case K::Cl:
                text += "cl";
                break;
            case K::StI:
                text += FormatRegisterName(lowBits, 4);
                break;
            default:
                if (row.shape == AsmShape::PlusReg)
                    text += FormatRegisterName(lowBits, WidthClass(k));
                else if (regSide)
                    text += FormatRegisterName((modrm >> 3) & 7, WidthClass(k));
                else if (!RmOperand(k, text))
                    return false;
                break;
            }
        }
        text += ";";
        return true;
    }

    int64_t Position() const { return m_pos; }

  private:
    // Little-endian, and the caller must have checked Has(n). Four-byte values are sign-extended,
    // so F0 FF FF FF comes back as -16 and negative displacements keep their sign.
    uint64_t Read(int n)
    {
        uint64_t v = 0;
        for (int i = 0; i < n; ++i)
            v |= uint64_t(Peek(i)) << (8 * i);
        m_pos += n;
        if (n == 4)
            v = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v)));
        return v;
    }

    // The ModRM operand: a register of the operand's class, or a memory operand.
    bool RmOperand(K k, CString& text)
    {
        if (!Has(1))
            return false;
        const int modrm = Peek(0);
        m_pos += 1;
        const int mod = modrm >> 6, rm = modrm & 7;
        if (mod == 3)
        {
            text += FormatRegisterName(rm, WidthClass(k));
            return true;
        }
        MemoryOperand mem;
        // Example: 85 10 10 00 00 has mod 2 and rm 5, so the base is register 5 and the
        // displacement 0x1010, giving [ebp+4112]. With mod 0, rm 5 means a bare 32-bit
        // displacement and no base is set.
        bool disp32 = mod == 2 || (mod == 0 && rm == 5);
        // An rm of 4 announces a SIB byte instead of naming a base. It has to be consumed before
        // the displacement, which follows it.
        if (rm == 4)
        {
            if (!Has(1))
                return false;
            const int sib = Peek(0);
            m_pos += 1;
            const int base = sib & 7, index = (sib >> 3) & 7;
            // Index 4 encodes "no index": SIB byte 24 has index 4 and base 4, so only the base is
            // set.
            if (index != 4)
            {
                mem.index = static_cast<uint8_t>(index);
                SetMemoryOperandScale(mem, sib >> 6);
            }
            // As with rm 5 above, base 5 under mod 0 stands for a displacement without a base
            // register.
            if (mod == 0 && base == 5)
                disp32 = true;
            else
                mem.base = static_cast<uint8_t>(base);
        }
        else if (!(mod == 0 && rm == 5))
        {
            mem.base = static_cast<uint8_t>(rm);
        }
        if (disp32)
        {
            if (!Has(4))
                return false;
            mem.displacement = static_cast<int32_t>(Read(4));
        }
        text += FormatMemoryOperand(mem);
        return true;
    }

    const uint8_t* m_code;
    int64_t m_pos;
    int64_t m_last;
};

// Dumps up to 50 bytes from the failing position, ten to a row. There are five rows even when
// fewer bytes remain: 12 bytes fill one row, put two in the next and leave three empty.
CString ErrorBlock(const uint8_t* code, int64_t position, int64_t last)
{
    CString text("\r\n<-ERROR->\r\n");
    int64_t p = position;
    for (int line = 0; line < 5; ++line)
    {
        for (int i = 0; i < 10 && p <= last; ++i, ++p)
            text.AppendFormat("%02x ", code[p]);
        text += "\r\n";
    }
    return text;
}
} // namespace

CString DecodeInstruction(const uint8_t* code, int64_t& position, int64_t last)
{
    Decoder d(code, position, last);
    // The first matching row is final: if its operands run past the end, no later row is tried.
    for (const AsmFormRow* row : ListedRows())
    {
        if (!d.Matches(*row))
            continue;
        const std::string_view name(row->listName);
        // A listing name ending in ";" is already the whole text, so there are no operands to read
        // and the opcode bytes are the full length.
        if (name.back() == ';')
        {
            position += row->opcodeSize;
            return CString(name);
        }
        CString text = CString(name) + " ";
        if (!d.Operands(*row, text))
        {
            position = last + 10;
            return text + "<-ERROR->";
        }
        position = d.Position();
        return text;
    }
    CString text = ErrorBlock(code, position, last);
    position = last + 10;
    return text;
}

// Decoding starts at byte 0 whatever `startOffset` is, because instruction lengths vary and only a
// walk from the beginning finds the boundaries. A decoding error before `startOffset` is still
// printed.
CString ListMachineCode(const uint8_t* code, int length, int startOffset, int maxLines)
{
    CString text;
    const int64_t last = int64_t(length) - 1;
    int64_t p = 0;
    for (int lines = 0; lines < maxLines;)
    {
        if (p > last)
            return text;
        int64_t q = p;
        const CString line = DecodeInstruction(code, q, last);
        // Tells success from failure: a decoded instruction ends at last + 1 at the latest, a
        // failed one reports last + 10. For 3 bytes that is at most 3 against 12, with the limit
        // at 7.
        if (p < startOffset && q < last + 5)
        {
            p = q; // before the start: neither printed nor counted
            continue;
        }
        if (q < last + 5)
        {
            CString hex;
            for (int64_t i = p; i < q; ++i)
                hex.AppendFormat(" %02x", code[i]);
            text.AppendFormat("%-30s\t//%s\r\n", line.GetString(), hex.GetString());
        }
        else
        {
            // No byte column here, as q lies beyond the code and a loop up to it would read past
            // the end. Setting p to q then ends the listing.
            text += line + "\r\n";
        }
        ++lines;
        p = q;
    }
    // Reached once `maxLines` lines are printed. With 20 bytes and p at 12, 8 are reported; after
    // an error p is beyond `last`, so nothing is added.
    if (p <= last)
        text.AppendFormat("// there are %d more machine codes\r\n", static_cast<int>(last - p + 1));
    return text;
}

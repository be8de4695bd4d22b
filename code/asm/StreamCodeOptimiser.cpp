#include "code/asm/StreamCodeOptimiser.h"

#include "code/asm/CompiledCode.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string_view>
#include <vector>

namespace
{
// -1 not yet read from the environment, 0 off, 1 on.
std::atomic<int> g_enabled{-1};

// The registers the rewritten code uses: xmm0-xmm15 (the assembler names only the first eight;
// the block runner's loop keeps nothing in the others).
constexpr int kRegisterCount = 16;

enum class Kind : uint8_t
{
    Plain, // copied as it is; ends a stretch
    Sse,   // a packed SSE operation the pass understands
    Jump,  // jmp, jcc or call with a displacement inside the code
};

enum class SseClass : uint8_t
{
    Load,  // reg <- reg/slot, write only (movaps, movups, movapd, movupd)
    Store, // reg/slot <- reg
    Op,    // reg <- reg op reg/slot (or a function of reg/slot alone)
};

struct Insn
{
    int32_t start = 0;
    uint8_t length = 0;
    Kind kind = Kind::Plain;
    // Jump
    int32_t target = 0;
    int16_t condition = -1; // -1 jmp, -2 call, 0-15 the jcc condition
    // Sse
    SseClass sse = SseClass::Op;
    uint8_t prefix = 0; // 0, 0x66, 0xF2 or 0xF3
    uint8_t opcode = 0; // the byte after 0x0F
    uint8_t reg = 0;
    bool rmIsReg = false;
    uint8_t rm = 0;
    int32_t disp = 0;
    bool hasImm = false;
    uint8_t imm = 0;
    // Every kind: the first opcode byte (0x0F for the two-byte map, then opcode2) and where
    // the ModRM byte is within the instruction (-1 without one).
    uint8_t opcode1 = 0;
    uint8_t opcode2 = 0;
    int8_t modrmAt = -1;
};

// The packed SSE forms with a 16-byte source whose ModRM reg field is the destination.
bool IsPackedOp(uint8_t prefix, uint8_t op, bool* hasImm)
{
    *hasImm = false;
    switch (prefix)
    {
    case 0:
    case 0x66:
        switch (op)
        {
        case 0x14:
        case 0x15:
        case 0x51:
        case 0x54:
        case 0x55:
        case 0x56:
        case 0x57:
        case 0x58:
        case 0x59:
        case 0x5B:
        case 0x5C:
        case 0x5D:
        case 0x5E:
        case 0x5F:
            return true;
        case 0xC2:
        case 0xC6:
            *hasImm = true;
            return true;
        case 0x52:
        case 0x53:
            return prefix == 0;
        case 0x5A: // cvtpd2ps (cvtps2pd reads 8 bytes)
        case 0xE6: // cvttpd2dq
        case 0xFE:
        case 0xFA:
        case 0xF4:
        case 0xDB:
        case 0xDF:
        case 0xEB:
        case 0xEF:
        case 0x76:
        case 0x66:
        case 0xF2:
        case 0xE2:
        case 0xD2:
            return prefix == 0x66;
        default:
            return false;
        }
    case 0xF3:
        return op == 0x5B; // cvttps2dq
    case 0xF2:
        return op == 0xE6; // cvtpd2dq
    default:
        return false;
    }
}

// Length of a ModRM operand (ModRM byte included) at p, or -1; *ripRelative for [rip+disp32].
int ModRmLength(const uint8_t* p, const uint8_t* end, bool* ripRelative)
{
    if (p >= end)
        return -1;
    const int mod = p[0] >> 6, rm = p[0] & 7;
    int n = 1;
    if (mod == 3)
        return 1;
    if (rm == 4)
    {
        if (p + 1 >= end)
            return -1;
        ++n;
        if (mod == 0 && (p[1] & 7) == 5)
            n += 4;
    }
    else if (mod == 0 && rm == 5)
    {
        *ripRelative = true;
        n += 4;
    }
    if (mod == 1)
        n += 1;
    else if (mod == 2)
        n += 4;
    return n;
}

int32_t ReadInt32(const uint8_t* p)
{
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Whether an instruction's ModRM reg field names a general register (not an opcode extension,
// an xmm or an x87 register), and whether its rm field, as a register, does.
bool GprRegField(const Insn& insn)
{
    const uint8_t op = insn.opcode1, op2 = insn.opcode2;
    if (op != 0x0F)
        return !(op == 0x80 || op == 0x81 || op == 0x83 || op == 0xC0 || op == 0xC1 ||
                 (op >= 0xD0 && op <= 0xD3) || op == 0xF6 || op == 0xF7 || op == 0xFE ||
                 op == 0xFF || op == 0xC6 || op == 0xC7 || op == 0x8F ||
                 (op >= 0xD8 && op <= 0xDF));
    return (op2 >= 0x40 && op2 <= 0x4F) || op2 == 0xAF || op2 == 0xB6 || op2 == 0xB7 ||
           op2 == 0xBE || op2 == 0xBF || op2 == 0xBC || op2 == 0xBD || op2 == 0xA3 || op2 == 0xAB ||
           op2 == 0xB3 || op2 == 0xBB || op2 == 0x2C || op2 == 0x2D || op2 == 0x50 || op2 == 0xC5 ||
           op2 == 0xD7 || op2 == 0xC0 || op2 == 0xC1 || op2 == 0xB0 || op2 == 0xB1 || op2 == 0xA5 ||
           op2 == 0xAD || op2 == 0xA4 || op2 == 0xAC || op2 == 0x38 || op2 == 0x3A;
}
bool GprRmField(const Insn& insn)
{
    const uint8_t op = insn.opcode1, op2 = insn.opcode2;
    if (op != 0x0F)
        return !(op >= 0xD8 && op <= 0xDF);
    return GprRegField(insn) || (op2 >= 0x90 && op2 <= 0x9F) || op2 == 0x7E || op2 == 0x6E ||
           op2 == 0xBA || op2 == 0x00 || op2 == 0x01;
}

// The memory operand of a ModRM byte whose mod is not 3: base and index register (-1 for
// none) and displacement.
struct Address
{
    int base;
    int index;
    int64_t disp;
};
Address AddressOf(const uint8_t* modrm)
{
    const int mod = modrm[0] >> 6, rm = modrm[0] & 7;
    Address a{rm, -1, 0};
    const uint8_t* d = modrm + 1;
    if (rm == 4)
    {
        const uint8_t sib = *d++;
        a.base = sib & 7;
        a.index = ((sib >> 3) & 7) == 4 ? -1 : (sib >> 3) & 7;
        if (mod == 0 && a.base == 5)
            a.base = -1; // disp32 alone
    }
    if (mod == 1)
        a.disp = static_cast<int8_t>(*d);
    else if (mod == 2 || a.base < 0)
        a.disp = ReadInt32(d);
    return a;
}

// Decodes one instruction at `at`; false for anything the assembler does not produce or the
// pass cannot move safely (RIP-relative operands, registers beyond the eighth).
bool Decode(const uint8_t* code, int32_t size, int32_t at, Insn& insn)
{
    const uint8_t* const begin = code + at;
    const uint8_t* const end = code + size;
    const uint8_t* p = begin;
    insn = Insn{};
    insn.start = at;
    uint8_t prefix = 0;
    int prefixCount = 0;
    while (p < end && (*p == 0x66 || *p == 0xF2 || *p == 0xF3))
    {
        prefix = *p++;
        ++prefixCount;
    }
    bool rexW = false;
    if (p < end && (*p & 0xF0) == 0x40)
    {
        if ((*p & 0x07) != 0) // r8-r15 or xmm8-xmm15: never produced, and the pass's own
            return false;
        rexW = (*p & 0x08) != 0;
        ++p;
    }
    if (p >= end)
        return false;
    const uint8_t op = *p++;
    insn.opcode1 = op;
    bool rip = false;
    int rest = 0; // bytes after the opcode
    auto modrm = [&](int immediate)
    {
        insn.modrmAt = static_cast<int8_t>(p - begin);
        const int n = ModRmLength(p, end, &rip);
        if (n < 0)
            return false;
        rest = n + immediate;
        return true;
    };
    const int iz = prefix == 0x66 ? 2 : 4;
    if (op == 0x0F)
    {
        if (p >= end)
            return false;
        const uint8_t op2 = *p++;
        insn.opcode2 = op2;
        bool hasImm = false;
        if (op2 >= 0x80 && op2 <= 0x8F)
        {
            if (end - p < 4 || prefixCount)
                return false;
            insn.kind = Kind::Jump;
            insn.condition = static_cast<int16_t>(op2 & 0x0F);
            insn.length = static_cast<uint8_t>(p + 4 - begin);
            insn.target = at + insn.length + ReadInt32(p);
            return true;
        }
        if (op2 == 0x31 || op2 == 0x0B || op2 == 0xA2 || op2 == 0x77 ||
            (op2 >= 0xC8 && op2 <= 0xCF))
            rest = 0;
        else if (op2 == 0x38)
        {
            if (p >= end)
                return false;
            ++p;
            if (!modrm(0))
                return false;
        }
        else if (op2 == 0x3A)
        {
            if (p >= end)
                return false;
            ++p;
            if (!modrm(1))
                return false;
        }
        else if ((op2 >= 0x70 && op2 <= 0x73) || op2 == 0xC2 || op2 == 0xC4 || op2 == 0xC5 ||
                 op2 == 0xC6 || op2 == 0xBA)
        {
            if (!modrm(1))
                return false;
        }
        else if (!modrm(0))
            return false;
        if (rip)
            return false;
        if (p + rest > end)
            return false;
        insn.length = static_cast<uint8_t>(p + rest - begin);
        // A packed SSE operation on registers or one [rbp+disp32] slot?
        if (prefixCount > 1 || rexW)
            return true;
        const uint8_t m = p[0];
        const int mod = m >> 6, rm = m & 7;
        const bool regForm = mod == 3;
        const bool slotForm = mod == 2 && rm == 5;
        if (!regForm && !slotForm)
            return true;
        SseClass cls;
        if ((prefix == 0 || prefix == 0x66) && (op2 == 0x28 || op2 == 0x10))
            cls = SseClass::Load;
        else if ((prefix == 0 || prefix == 0x66) && (op2 == 0x29 || op2 == 0x11))
            cls = SseClass::Store;
        else if (IsPackedOp(prefix, op2, &hasImm))
            cls = SseClass::Op;
        else
            return true;
        // A packed access to a misaligned slot faults (the crash report then shows where): it
        // runs as the original has it, with every slot and register as the original leaves them.
        if (slotForm && ReadInt32(p + 1) % 16 != 0 && op2 != 0x10 && op2 != 0x11)
            return true;
        insn.kind = Kind::Sse;
        insn.sse = cls;
        insn.prefix = prefix;
        insn.opcode = op2;
        insn.reg = static_cast<uint8_t>((m >> 3) & 7);
        insn.rmIsReg = regForm;
        insn.rm = static_cast<uint8_t>(rm);
        if (slotForm)
            insn.disp = ReadInt32(p + 1);
        insn.hasImm = hasImm;
        if (hasImm)
            insn.imm = p[rest - 1];
        return true;
    }
    // One-byte opcodes.
    if (op == 0xE8 || op == 0xE9)
    {
        if (end - p < 4 || prefixCount)
            return false;
        insn.kind = Kind::Jump;
        insn.condition = op == 0xE8 ? -2 : -1;
        insn.length = static_cast<uint8_t>(p + 4 - begin);
        insn.target = at + insn.length + ReadInt32(p);
        return true;
    }
    if (op == 0xEB || (op >= 0x70 && op <= 0x7F))
    {
        if (end - p < 1 || prefixCount)
            return false;
        insn.kind = Kind::Jump;
        insn.condition = op == 0xEB ? -1 : static_cast<int16_t>(op & 0x0F);
        insn.length = static_cast<uint8_t>(p + 1 - begin);
        insn.target = at + insn.length + static_cast<int8_t>(p[0]);
        return true;
    }
    if (op < 0x40)
    {
        const int low = op & 7;
        if (low == 6 || low == 7 || op == 0x0F)
            return false;
        if (low <= 3)
        {
            if (!modrm(0))
                return false;
        }
        else
            rest = low == 4 ? 1 : iz;
    }
    else if (op >= 0x50 && op <= 0x5F)
        rest = 0;
    else if (op == 0x63 || (op >= 0x84 && op <= 0x8B) || op == 0x8D || op == 0x8F ||
             (op >= 0xD0 && op <= 0xD3) || (op >= 0xD8 && op <= 0xDF) || op == 0xFE || op == 0xFF)
    {
        if (!modrm(0))
            return false;
    }
    else if (op == 0x68)
        rest = iz;
    else if (op == 0x6A)
        rest = 1;
    else if (op == 0x69 || op == 0x81 || op == 0xC7)
    {
        if (!modrm(iz))
            return false;
    }
    else if (op == 0x6B || op == 0x80 || op == 0x83 || op == 0xC0 || op == 0xC1 || op == 0xC6)
    {
        if (!modrm(1))
            return false;
    }
    else if ((op >= 0x90 && op <= 0x99) || op == 0xC3 || op == 0xC9 || op == 0xCC || op == 0xFC ||
             op == 0xFD)
        rest = 0;
    else if (op == 0xA8)
        rest = 1;
    else if (op == 0xA9)
        rest = iz;
    else if (op >= 0xB0 && op <= 0xB7)
        rest = 1;
    else if (op >= 0xB8 && op <= 0xBF)
        rest = rexW ? 8 : iz;
    else if (op == 0xC2)
        rest = 2;
    else if (op == 0xF6 || op == 0xF7)
    {
        if (p >= end)
            return false;
        const int digit = (p[0] >> 3) & 7;
        if (!modrm(digit <= 1 ? (op == 0xF6 ? 1 : iz) : 0))
            return false;
    }
    else
        return false;
    if (rip || p + rest > end)
        return false;
    insn.length = static_cast<uint8_t>(p + rest - begin);
    return true;
}

// The operations whose two operands may change places with the same bits as the result: the
// bitwise ones and the integer lane additions and equality (not the float arithmetic, which
// answers the first operand's NaN when both are NaNs, nor min/max).
bool Commutes(const Insn& insn)
{
    switch (insn.opcode)
    {
    case 0x54: // andps/andpd
    case 0x56: // orps/orpd
    case 0x57: // xorps/xorpd
        return true;
    case 0xDB: // pand
    case 0xEB: // por
    case 0xEF: // pxor
    case 0xFE: // paddd
    case 0x76: // pcmpeqd
        return insn.prefix == 0x66;
    default:
        return false;
    }
}

// xorps/xorpd/pxor of a register with itself: zero whatever the register held.
bool IsZeroIdiom(const Insn& insn)
{
    return insn.sse == SseClass::Op && insn.rmIsReg && insn.rm == insn.reg &&
           (insn.opcode == 0x57 || insn.opcode == 0xEF);
}

// Whether an SSE operation writes its destination without reading it: the conversions, square
// roots and reciprocals that compute from their source alone, and the zero idiom.
bool WritesDestinationOnly(const Insn& insn)
{
    return insn.sse == SseClass::Op &&
           (insn.opcode == 0x51 || insn.opcode == 0x52 || insn.opcode == 0x53 ||
            insn.opcode == 0x5B || IsZeroIdiom(insn));
}

// Which code-only slots and which of xmm0-7 are live (may still be read) before each
// instruction of a buffer. The code runs again from its start after it returns (the next
// sample), so a return (or the end of the code) continues at instruction 0; what calls a
// buffer reads no xmm register the code leaves (the trampolines and the poly dispatcher set
// every register they read after the call). An instruction's effect on the slots:
// - a packed SSE operation or load on [rbp+disp32] reads the 16 bytes there, a packed store
//   writes them (a store to exactly a slot's offset ends its value);
// - any other instruction with a [rbp+disp] operand may read the 16 bytes from disp;
// - [rbp+index+disp] (an array), an absolute address, `lea` of data memory, rbp copied to
//   another register, and calls may read every slot;
// - every other address is outside the data memory: the code reaches its data memory through
//   rbp alone (stack accesses go through rsp, external blocks through pointers given to it).
// On the registers: the packed SSE operations read and write what their operands name; any
// other instruction of the two-byte opcode map, and calls, may read every xmm register and
// write none; one-byte opcodes (integer, x87) touch none.
// Code that sets rbp other than the glue does, or jumps through a register, gets no analysis:
// everything stays live everywhere. The registers are solved per instruction (a byte each), the
// slots per block (a straight run of code: a bit per slot and block), and a slot's liveness
// before an instruction is its next access in the block, or what is live after the block: the
// work grows with the code's length plus its blocks times its slots, where a bit per slot and
// instruction grew with the length times the slots (a chain of components without jumps is one
// block).
class Liveness
{
  public:
    static constexpr int kRegisters = 8; // xmm0-7; kills of a slot count from here

    Liveness(const std::vector<Insn>& insns, const uint8_t* code, std::span<const int32_t> slots)
        : m_insns(insns), m_slots(slots.begin(), slots.end())
    {
        std::sort(m_slots.begin(), m_slots.end());
        const size_t n = insns.size();
        // The bound of the analysis when it kept a bit per slot and instruction, kept so that
        // the code made for a buffer stays the same: longer code gets none.
        const size_t words = (kRegisters + m_slots.size() + 63) / 64;
        if (n == 0 || n * words > (size_t{1} << 22))
            return;
        m_gen.assign(n, Gen{});
        m_genBegin.assign(n + 1, 0);
        m_kill.assign(n, -1);
        for (size_t i = 0; i < n; ++i)
        {
            m_genBegin[i] = static_cast<uint32_t>(m_genSlots.size());
            if (!Effect(insns[i], code + insns[i].start, i, m_gen[i], &m_kill[i]))
                return;
        }
        m_genBegin[n] = static_cast<uint32_t>(m_genSlots.size());
        // Successors: the next instruction, the jump's target; a return, a jump to the end and
        // the end itself continue at the start (the next sample).
        std::vector<int32_t> target(n, -1);
        for (size_t i = 0; i < n; ++i)
            if (insns[i].kind == Kind::Jump && insns[i].condition != -2)
            {
                const auto it =
                    std::lower_bound(insns.begin(), insns.end(), insns[i].target,
                                     [](const Insn& x, int32_t t) { return x.start < t; });
                target[i] = it == insns.end() ? 0 : static_cast<int32_t>(it - insns.begin());
            }
        const auto successors = [&](size_t k, auto visit)
        {
            const Insn& insn = insns[k];
            const bool returns =
                insn.kind == Kind::Plain && (insn.opcode1 == 0xC3 || insn.opcode1 == 0xC2);
            const bool jumps = insn.kind == Kind::Jump && insn.condition == -1;
            if (returns)
                visit(size_t{0});
            else if (!jumps)
                visit(k + 1 < n ? k + 1 : 0);
            if (target[k] >= 0)
                visit(static_cast<size_t>(target[k]));
        };
        // The registers, a byte per instruction.
        m_registers.assign(n, 0);
        for (bool changed = true; changed;)
        {
            changed = false;
            for (size_t k = n; k-- > 0;)
            {
                uint8_t out = 0;
                successors(k, [&](size_t next) { out |= m_registers[next]; });
                if (m_kill[k] >= 0 && m_kill[k] < kRegisters)
                    out &= static_cast<uint8_t>(~(1u << m_kill[k]));
                out |= m_gen[k].registers;
                changed = changed || out != m_registers[k];
                m_registers[k] = out;
            }
        }
        // The slots, a bit per slot and straight run of code (a block: it begins at the start,
        // at a jump's target and after an instruction that does not go on to the next one);
        // within a block a slot's next access answers.
        std::vector<uint8_t> begins(n, 0);
        begins[0] = 1;
        for (size_t k = 0; k < n; ++k)
        {
            bool next = false, other = false;
            successors(k,
                       [&](size_t s)
                       {
                           next = next || (s == k + 1);
                           other = other || s != k + 1;
                           if (s != k + 1)
                               begins[s] = 1;
                       });
            if ((other || !next) && k + 1 < n)
                begins[k + 1] = 1;
        }
        m_blockOf.assign(n, 0);
        for (size_t k = 0, b = 0; k < n; ++k)
        {
            if (begins[k] && k > 0)
                ++b;
            if (begins[k])
                m_blockEnd.push_back(k);
            m_blockOf[k] = static_cast<uint32_t>(b);
        }
        const size_t blocks = m_blockEnd.size();
        for (size_t b = 0; b + 1 < blocks; ++b)
            m_blockEnd[b] = m_blockEnd[b + 1];
        m_blockEnd.back() = n;
        m_slotWords = (m_slots.size() + 63) / 64;
        // Per block: the slots read before it writes them (exposed) and those it writes.
        std::vector<uint64_t> exposed(blocks * m_slotWords, 0);
        std::vector<std::vector<uint32_t>> writes(blocks);
        for (size_t b = 0; b < blocks; ++b)
        {
            uint64_t* e = exposed.data() + b * m_slotWords;
            for (size_t k = m_blockEnd[b]; k-- > (b ? m_blockEnd[b - 1] : 0);)
            {
                if (m_kill[k] >= kRegisters)
                {
                    const auto slot = static_cast<uint32_t>(m_kill[k] - kRegisters);
                    e[slot / 64] &= ~(uint64_t{1} << (slot % 64));
                    writes[b].push_back(slot);
                }
                if (m_gen[k].all)
                    std::fill(e, e + m_slotWords, ~uint64_t{0});
                for (uint32_t g = m_genBegin[k]; g < m_genBegin[k + 1]; ++g)
                    e[m_genSlots[g] / 64] |= uint64_t{1} << (m_genSlots[g] % 64);
            }
        }
        std::vector<std::vector<uint32_t>> blockSuccessors(blocks);
        for (size_t b = 0; b < blocks; ++b)
            successors(m_blockEnd[b] - 1,
                       [&](size_t s) { blockSuccessors[b].push_back(m_blockOf[s]); });
        std::vector<uint64_t> in(blocks * m_slotWords, 0), out(m_slotWords);
        m_out.assign(blocks * m_slotWords, 0);
        for (bool changed = true; changed;)
        {
            changed = false;
            for (size_t b = blocks; b-- > 0;)
            {
                std::fill(out.begin(), out.end(), 0);
                for (const uint32_t s : blockSuccessors[b])
                    for (size_t w = 0; w < m_slotWords; ++w)
                        out[w] |= in[s * m_slotWords + w];
                std::copy(out.begin(), out.end(),
                          m_out.begin() + static_cast<long>(b * m_slotWords));
                for (const uint32_t slot : writes[b])
                    out[slot / 64] &= ~(uint64_t{1} << (slot % 64));
                for (size_t w = 0; w < m_slotWords; ++w)
                    out[w] |= exposed[b * m_slotWords + w];
                if (!std::equal(out.begin(), out.end(),
                                in.begin() + static_cast<long>(b * m_slotWords)))
                {
                    std::copy(out.begin(), out.end(),
                              in.begin() + static_cast<long>(b * m_slotWords));
                    changed = true;
                }
            }
        }
        // Each slot's accesses in order, and the instructions that may read every slot.
        std::vector<uint32_t> count(m_slots.size() + 1, 0);
        const auto eachAccess = [&](auto visit)
        {
            for (size_t k = 0; k < n; ++k)
            {
                for (uint32_t g = m_genBegin[k]; g < m_genBegin[k + 1]; ++g)
                    visit(m_genSlots[g], k);
                if (m_kill[k] >= kRegisters)
                    visit(static_cast<uint32_t>(m_kill[k] - kRegisters), k);
            }
        };
        eachAccess([&](uint32_t slot, size_t) { ++count[slot + 1]; });
        for (size_t s = 0; s < m_slots.size(); ++s)
            count[s + 1] += count[s];
        m_accessBegin = count;
        m_accesses.resize(count.back());
        eachAccess([&](uint32_t slot, size_t k)
                   { m_accesses[count[slot]++] = static_cast<uint32_t>(k); });
        for (size_t k = 0; k < n; ++k)
            if (m_gen[k].all)
                m_readsAll.push_back(static_cast<uint32_t>(k));
        m_valid = true;
    }

    // Whether the slot at `disp` may be read after execution reaches instruction k (k may be
    // the instruction count: the end of the code). Slots that are not code-only always are.
    bool LiveBefore(size_t k, int32_t disp) const
    {
        if (!m_valid)
            return true;
        const int s = Index(disp);
        if (s < 0)
            return true;
        if (k >= m_insns.size())
            k = 0; // the end goes on at the start
        const uint32_t b = m_blockOf[k];
        const uint32_t* first = m_accesses.data() + m_accessBegin[static_cast<size_t>(s)];
        const uint32_t* last = m_accesses.data() + m_accessBegin[static_cast<size_t>(s) + 1];
        const uint32_t* at = std::lower_bound(first, last, static_cast<uint32_t>(k));
        const auto all = std::lower_bound(m_readsAll.begin(), m_readsAll.end(), k);
        size_t next = at != last ? *at : m_insns.size();
        if (all != m_readsAll.end())
            next = std::min<size_t>(next, *all);
        if (next < m_blockEnd[b])
        {
            if (m_gen[next].all)
                return true;
            for (uint32_t g = m_genBegin[next]; g < m_genBegin[next + 1]; ++g)
                if (m_genSlots[g] == static_cast<uint32_t>(s))
                    return true;
            return false; // written there first
        }
        return (m_out[b * m_slotWords + static_cast<size_t>(s) / 64] >> (s % 64)) & 1;
    }

    // Whether the analysis holds and no instruction may reach any slot of the data memory (a
    // call, an array, an address of the data memory), and the offsets that instructions other
    // than the packed SSE operations on [rbp+disp32] reach (each the start of up to 16 bytes).
    bool Valid() const { return m_valid; }
    bool ReadsAnySlot() const { return m_readsAnySlot; }
    const std::vector<int64_t>& OtherAccesses() const { return m_otherAccesses; }

    // Which of xmm0-7 may be read after execution reaches instruction k (bit r: xmm r).
    uint8_t RegistersLiveBefore(size_t k) const
    {
        return m_valid ? m_registers[k < m_registers.size() ? k : 0] : 0xFF;
    }

  private:
    // What an instruction reads: registers, slots (m_genSlots from m_genBegin) or every slot.
    struct Gen
    {
        uint8_t registers = 0;
        bool all = false;
    };

    int Index(int32_t disp) const
    {
        const auto it = std::lower_bound(m_slots.begin(), m_slots.end(), disp);
        return it != m_slots.end() && *it == disp ? static_cast<int>(it - m_slots.begin()) : -1;
    }

    void ReadsAll(Gen& gen)
    {
        gen.registers = 0xFF;
        gen.all = true;
        m_readsAnySlot = true;
    }

    // Every slot that overlaps [disp, disp + 16).
    void ReadsRange(int64_t disp, Gen&)
    {
        auto it = std::lower_bound(m_slots.begin(), m_slots.end(), disp - 15);
        for (; it != m_slots.end() && *it < disp + 16; ++it)
            m_genSlots.push_back(static_cast<uint32_t>(it - m_slots.begin()));
    }

    // The effect of instruction i; false when the code must get no analysis.
    bool Effect(const Insn& insn, const uint8_t* at, size_t i, Gen& gen, int* kill)
    {
        if (insn.kind == Kind::Sse)
        {
            // Registers: what the instruction reads, and the one register or slot it writes.
            const bool readsReg = insn.sse == SseClass::Store ||
                                  (insn.sse == SseClass::Op && !WritesDestinationOnly(insn));
            const bool readsRm = insn.rmIsReg && insn.sse != SseClass::Store && !IsZeroIdiom(insn);
            if (readsReg)
                gen.registers |= static_cast<uint8_t>(1u << insn.reg);
            if (readsRm)
                gen.registers |= static_cast<uint8_t>(1u << insn.rm);
            if (insn.sse == SseClass::Store)
            {
                if (insn.rmIsReg)
                    *kill = insn.rm;
                else if (const int s = Index(insn.disp); s >= 0)
                    *kill = kRegisters + s;
                return true;
            }
            *kill = insn.reg;
            if (!insn.rmIsReg)
                ReadsRange(insn.disp, gen);
            return true;
        }
        if (insn.kind == Kind::Jump)
        {
            if (insn.condition == -2)
                ReadsAll(gen); // a call: what it runs may read anything
            return true;
        }
        const uint8_t op = insn.opcode1;
        if (op == 0x0F)
            gen.registers = 0xFF; // may read any xmm register
        // The glue's "push rbp; mov rbp,rdx" begins the code and its "pop rbp; ret" ends it.
        const bool glue = i <= 1;
        if (op == 0x55)
            return i == 0;
        if (op == 0x5D)
            return i + 2 == m_insns.size();
        if (op == 0xBD || op == 0x95)
            return false; // mov ebp,imm32; xchg eax,ebp
        if (op == 0x0F && insn.opcode2 == 0xCD)
            return false; // bswap ebp
        if (insn.modrmAt < 0)
            return true;
        const uint8_t m = at[insn.modrmAt];
        const int mod = m >> 6, reg = (m >> 3) & 7, rm = m & 7;
        if (op == 0xFF && (reg == 2 || reg == 3))
        {
            ReadsAll(gen); // an indirect call
            return true;
        }
        if (op == 0xFF && (reg == 4 || reg == 5))
            return false; // an indirect jump
        const bool gprReg = GprRegField(insn);
        const bool gprRm = GprRmField(insn);
        if (mod == 3)
        {
            if ((gprReg && reg == 5) || (gprRm && rm == 5))
            {
                if (glue &&
                    ((op == 0x89 && reg == 2 && rm == 5) || (op == 0x8B && reg == 5 && rm == 2)))
                    return true; // mov rbp,rdx
                return false;    // rbp set, or copied where the analysis cannot follow it
            }
            return true;
        }
        if (gprReg && reg == 5)
            return false; // rbp to or from memory
        const auto [base, index, disp] = AddressOf(at + insn.modrmAt);
        if (op == 0x8D)
        {
            if (base == 5 || index == 5)
                ReadsAll(gen); // the address of data memory escapes
            return true;
        }
        if (base < 0 || index == 5 || (base == 5 && index >= 0))
            ReadsAll(gen);
        else if (base == 5)
        {
            ReadsRange(disp, gen);
            m_otherAccesses.push_back(disp);
        }
        return true;
    }

    const std::vector<Insn>& m_insns;
    std::vector<int32_t> m_slots;
    std::vector<Gen> m_gen;              // per instruction
    std::vector<uint32_t> m_genBegin;    // per instruction: its slots' start in m_genSlots
    std::vector<uint32_t> m_genSlots;    // the slots each instruction reads
    std::vector<int> m_kill;             // per instruction: the register or kRegisters + slot it
                                         // writes, or -1
    std::vector<uint8_t> m_registers;    // per instruction: xmm0-7 live before it
    std::vector<uint32_t> m_blockOf;     // per instruction: its block
    std::vector<size_t> m_blockEnd;      // per block: the instruction after it
    size_t m_slotWords = 0;              // per block in m_out
    std::vector<uint64_t> m_out;         // per block: the slots live after it
    std::vector<uint32_t> m_accessBegin; // per slot: its start in m_accesses
    std::vector<uint32_t> m_accesses;    // per slot: the instructions that read or write it
    std::vector<uint32_t> m_readsAll;    // the instructions that may read every slot
    bool m_valid = false;
    bool m_readsAnySlot = false;
    std::vector<int64_t> m_otherAccesses;
};

// Rewrites the buffer stretch by stretch. Jumps are re-encoded with 32-bit displacements and
// every other instruction outside a stretch is copied as it is. A stretch is rewritten from the
// values it computes: every register copy, load and store of the original only renames a value;
// each operation makes a new one, in the original's order and from the same operand values, and
// gets any free register of the sixteen (in place when its first operand is read nowhere else).
// A second operand still in memory stays a memory operand; a value that no register can keep
// waits in memory (where it already is, or in a slot the original stores it to). Where the
// stretch ends, every slot and every register that code after it may read holds the original's
// value. A stretch this cannot do (a value with nowhere to wait) is copied as it is.
class Rewriter
{
  public:
    // A slot that stays in a register for a whole run of the block runner (see
    // OptimiseStreamCode): its register holds its value wherever a stretch begins or ends.
    struct Resident
    {
        int32_t disp;
        int reg;
        bool aligned;
    };

    Rewriter(const std::vector<Insn>& insns, const std::vector<uint8_t>& isTarget,
             const uint8_t* code, const Liveness& liveness, std::vector<Resident> residents = {})
        : m_insns(insns), m_isTarget(isTarget), m_code(code), m_liveness(liveness),
          m_residents(std::move(residents))
    {
    }

    // Slot reads and stores the rewritten code makes (its cost: see docs/ARCHITECTURE.md).
    int MemoryAccesses() const { return m_counts.slotReadsMade + m_counts.storesMade; }
    // The same per slot (data-memory offset).
    const std::map<int32_t, int>& SlotAccesses() const { return m_accesses; }
    // Which of xmm0-7 code may read where a stretch begins or ends (bit r: xmm r).
    uint32_t BoundaryLive() const { return m_boundaryLive; }

    bool Run(std::vector<uint8_t>& out, StreamCodeStats& stats)
    {
        const size_t n = m_insns.size();
        std::vector<int32_t> newStart(n + 1, 0);
        struct Fixup
        {
            size_t at;
            int32_t target;
        };
        std::vector<Fixup> fixups;
        m_out = &out;
        size_t i = 0;
        while (i < n)
        {
            const Insn& insn = m_insns[i];
            if (insn.kind != Kind::Sse)
            {
                newStart[i] = static_cast<int32_t>(out.size());
                if (insn.kind == Kind::Jump)
                {
                    if (insn.condition == -2)
                        out.push_back(0xE8);
                    else if (insn.condition == -1)
                        out.push_back(0xE9);
                    else
                    {
                        out.push_back(0x0F);
                        out.push_back(static_cast<uint8_t>(0x80 | insn.condition));
                    }
                    fixups.push_back({out.size(), insn.target});
                    for (int b = 0; b < 4; ++b)
                        out.push_back(0);
                }
                else
                    out.insert(out.end(), m_code + insn.start, m_code + insn.start + insn.length);
                ++i;
                continue;
            }
            // Jump targets begin stretches, so only a stretch's start needs its new place.
            const size_t end = StretchEnd(i);
            m_boundaryLive |=
                m_liveness.RegistersLiveBefore(i) | m_liveness.RegistersLiveBefore(end);
            const size_t before = out.size();
            const Counts counted = m_counts;
            for (size_t k = i; k < end; ++k)
                newStart[k] = static_cast<int32_t>(before);
            if (!Stretch(i, end))
            {
                out.resize(before);
                m_counts = counted;
                // What the original reaches, and the residents' trips to memory and back.
                for (size_t k = i; k < end; ++k)
                    if (!m_insns[k].rmIsReg)
                        ++(m_insns[k].sse == SseClass::Store ? m_counts.storesMade
                                                             : m_counts.slotReadsMade);
                m_counts.storesMade += static_cast<int>(m_residents.size());
                m_counts.slotReadsMade += static_cast<int>(m_residents.size());
                // The original reaches its slots in memory: the residents go there for it and
                // come back after it (it names no register they use).
                for (const Resident& r : m_residents)
                    EmitRaw(0, r.aligned ? 0x29 : 0x11, r.reg, false, 0, r.disp, false, 0);
                for (size_t k = i; k < end; ++k)
                {
                    newStart[k] = static_cast<int32_t>(out.size());
                    const Insn& copied = m_insns[k];
                    out.insert(out.end(), m_code + copied.start,
                               m_code + copied.start + copied.length);
                }
                for (const Resident& r : m_residents)
                    EmitRaw(0, r.aligned ? 0x28 : 0x10, r.reg, false, 0, r.disp, false, 0);
            }
            i = end;
        }
        newStart[n] = static_cast<int32_t>(out.size());
        for (const Fixup& f : fixups)
        {
            // Targets were checked to be instruction starts (or the end) before.
            const auto it = std::lower_bound(m_insns.begin(), m_insns.end(), f.target,
                                             [](const Insn& insn, int32_t target)
                                             { return insn.start < target; });
            const size_t index = static_cast<size_t>(it - m_insns.begin());
            const int32_t rel = newStart[index] - static_cast<int32_t>(f.at + 4);
            std::memcpy(out.data() + f.at, &rel, 4);
        }
        stats.instructions = static_cast<int>(n);
        stats.loadsRemoved = std::max(0, m_counts.slotReads - m_counts.slotReadsMade);
        stats.storesRemoved = std::max(0, m_counts.stores - m_counts.storesMade);
        stats.copiesDropped = std::max(0, m_counts.copies - m_counts.copiesMade);
        stats.deadStores = m_counts.deadStores;
        return true;
    }

  private:
    static constexpr int kNone = -1;
    static constexpr size_t kNever = SIZE_MAX;

    struct SlotInfo
    {
        int32_t disp;
        bool aligned; // some access of the original needs it aligned: movaps and memory operands
        int resident = kNone; // the register of a resident slot
    };
    struct Value
    {
        std::vector<size_t>
            uses;        // the instructions that read it; the stretch's end, if needed there
        size_t next = 0; // uses before it are done
        int reg = kNone; // the register that holds it
        int mem = kNone; // the slot whose memory holds it
    };
    struct Counts
    {
        int slotReads = 0, slotReadsMade = 0, stores = 0, storesMade = 0, copies = 0,
            copiesMade = 0, deadStores = 0;
    };

    // Indexes the slots of the stretch that begins at `first` (m_slots, m_slotOf) and answers
    // the index of the first instruction after it: the stretch ends before the next jump
    // target, the next instruction that is not a packed SSE operation, or the next slot that
    // overlaps one of its slots in part.
    size_t StretchEnd(size_t first)
    {
        m_slots.clear();
        m_slotOf.clear();
        m_slotIds.clear();
        size_t k = first;
        for (; k < m_insns.size(); ++k)
        {
            const Insn& insn = m_insns[k];
            if (insn.kind != Kind::Sse || (k > first && m_isTarget[k]))
                break;
            if (insn.rmIsReg)
            {
                m_slotOf.push_back(kNone);
                continue;
            }
            int id = kNone;
            bool overlap = false;
            for (auto it = m_slotIds.lower_bound(int64_t{insn.disp} - 15);
                 it != m_slotIds.end() && it->first < int64_t{insn.disp} + 16; ++it)
            {
                if (it->first == insn.disp)
                    id = it->second;
                else
                    overlap = true;
            }
            if (overlap)
                break;
            if (id == kNone)
            {
                id = static_cast<int>(m_slots.size());
                m_slots.push_back({insn.disp, false});
                m_slotIds.emplace(insn.disp, id);
            }
            const bool unaligned = (insn.sse == SseClass::Load || insn.sse == SseClass::Store) &&
                                   (insn.opcode == 0x10 || insn.opcode == 0x11);
            if (!unaligned)
                m_slots[static_cast<size_t>(id)].aligned = true;
            m_slotOf.push_back(id);
        }
        // Every resident is a slot of every stretch: its register holds it as the stretch
        // begins and must hold it where the stretch ends.
        for (const Resident& r : m_residents)
        {
            auto it = m_slotIds.find(r.disp);
            if (it == m_slotIds.end())
            {
                it = m_slotIds.emplace(r.disp, static_cast<int>(m_slots.size())).first;
                m_slots.push_back({r.disp, false});
            }
            SlotInfo& slot = m_slots[static_cast<size_t>(it->second)];
            slot.aligned = r.aligned;
            slot.resident = r.reg;
        }
        return k;
    }

    int NewValue()
    {
        m_values.emplace_back();
        return static_cast<int>(m_values.size()) - 1;
    }
    Value& V(int v) { return m_values[static_cast<size_t>(v)]; }
    static uint32_t Bit(int r) { return r >= 0 ? uint32_t{1} << r : 0; }

    // Whether v is read after instruction k; uses up to k are passed over for good.
    bool UsedAfter(int v, size_t k)
    {
        Value& value = V(v);
        if (value.next == value.uses.size())
            return false;
        while (value.next < value.uses.size() && value.uses[value.next] <= k)
            ++value.next;
        if (value.next < value.uses.size())
            return true;
        MarkValue(v); // read no more
        return false;
    }
    size_t NextUse(int v) const
    {
        const Value& value = m_values[static_cast<size_t>(v)];
        return value.next < value.uses.size() ? value.uses[value.next] : kNever;
    }
    bool Dead(int v) const { return NextUse(v) == kNever; }

    void Bind(int r, int v)
    {
        const int old = m_phys[static_cast<size_t>(r)];
        if (old != kNone && V(old).reg == r)
            V(old).reg = kNone;
        m_phys[static_cast<size_t>(r)] = v;
        if (v != kNone)
        {
            V(v).reg = r;
            MarkValue(v);
        }
    }

    void WriteMemory(int s, int v)
    {
        int& held = m_memVal[static_cast<size_t>(s)];
        if (held != kNone && V(held).mem == s)
            V(held).mem = kNone;
        held = v;
        if (V(v).mem == kNone)
            V(v).mem = s;
        HoldInMemory(s, v);
        MarkSlot(s);
    }

    // The stores the stretch's end still needs are m_pending, in the order StoreReady visits
    // them. A store not ready to be made becomes ready only when its value comes into a
    // register, its slot's memory is written, or the value that memory holds comes into a
    // register or is read no more; each of these marks the stores it concerns, and StoreReady
    // looks at the marked ones alone, in m_pending's order: it makes what a look at every store
    // after every instruction makes, in work that grows with the stretch's length and not with
    // its length times its stores.
    void BeginPending(std::vector<std::pair<int, int>> stores)
    {
        m_pending = std::move(stores);
        m_pendingAt.assign(m_slots.size(), kNone);
        m_storesOf.assign(m_values.size(), kNone);
        m_nextStoreOf.assign(m_slots.size(), kNone);
        m_holders.clear();
        m_holdersOf.assign(m_values.size(), kNone);
        m_marked.clear();
        for (size_t i = 0; i < m_pending.size(); ++i)
        {
            const auto [s, v] = m_pending[i];
            m_pendingAt[static_cast<size_t>(s)] = static_cast<int>(i);
            m_nextStoreOf[static_cast<size_t>(s)] = m_storesOf[static_cast<size_t>(v)];
            m_storesOf[static_cast<size_t>(v)] = s;
            m_marked.insert(m_marked.end(), i);
        }
        for (size_t s = 0; s < m_slots.size(); ++s)
            if (m_memVal[s] != kNone)
                HoldInMemory(static_cast<int>(s), m_memVal[s]);
    }
    void HoldInMemory(int s, int v)
    {
        m_holders.push_back({s, m_holdersOf[static_cast<size_t>(v)]});
        m_holdersOf[static_cast<size_t>(v)] = static_cast<int>(m_holders.size()) - 1;
    }
    void MarkSlot(int s)
    {
        if (const int at = m_pendingAt[static_cast<size_t>(s)]; at != kNone)
            m_marked.insert(static_cast<size_t>(at));
    }
    // v came into a register or is read no more: the stores of v, and the stores to slots whose
    // memory holds v.
    void MarkValue(int v)
    {
        for (int s = m_storesOf[static_cast<size_t>(v)]; s != kNone;
             s = m_nextStoreOf[static_cast<size_t>(s)])
            MarkSlot(s);
        for (int h = m_holdersOf[static_cast<size_t>(v)]; h != kNone;
             h = m_holders[static_cast<size_t>(h)].next)
            if (const int s = m_holders[static_cast<size_t>(h)].slot;
                m_memVal[static_cast<size_t>(s)] == v)
                MarkSlot(s);
    }

    // A register whose value nothing reads any more, or -1.
    int FreeRegister(uint32_t keep) const
    {
        for (int r = 0; r < kRegisterCount; ++r)
        {
            const int v = m_phys[static_cast<size_t>(r)];
            if (!(keep & Bit(r)) && (v == kNone || Dead(v)))
                return r;
        }
        return kNone;
    }

    // A register for a new value at instruction k, none of `keep`: a free one, else the one
    // whose value memory also holds and that is read again last, else one whose value waits in
    // a slot the original stores it to (the one read again last); -1 when there is none.
    int Allocate(uint32_t keep)
    {
        if (const int r = FreeRegister(keep); r != kNone)
            return r;
        int best = kNone;
        size_t bestNext = 0;
        for (int r = 0; r < kRegisterCount; ++r)
        {
            const int v = m_phys[static_cast<size_t>(r)];
            if (!(keep & Bit(r)) && v != kNone && V(v).mem != kNone && NextUse(v) >= bestNext)
                best = r, bestNext = NextUse(v);
        }
        if (best != kNone)
            return best;
        int spill = kNone;
        for (int r = 0; r < kRegisterCount; ++r)
        {
            const int v = m_phys[static_cast<size_t>(r)];
            if (keep & Bit(r) || v == kNone || NextUse(v) < bestNext)
                continue;
            const int s = SpillSlot(v);
            if (s != kNone)
                best = r, bestNext = NextUse(v), spill = s;
        }
        if (best == kNone)
            return kNone;
        EmitStore(spill, best);
        WriteMemory(spill, m_phys[static_cast<size_t>(best)]);
        return best;
    }

    // A slot that holds v in the original now and whose memory nothing needs any more.
    int SpillSlot(int v) const
    {
        for (size_t s = 0; s < m_slots.size(); ++s)
        {
            if (m_slotVal[s] != v)
                continue;
            const int held = m_memVal[s];
            if (held == kNone || Dead(held) || m_values[static_cast<size_t>(held)].reg != kNone)
                return static_cast<int>(s);
        }
        return kNone;
    }

    void EmitRaw(uint8_t prefix, uint8_t opcode, int reg, bool rmIsReg, int rm, int32_t disp,
                 bool hasImm, uint8_t imm)
    {
        std::vector<uint8_t>& o = *m_out;
        if (prefix)
            o.push_back(prefix);
        const uint8_t rex =
            static_cast<uint8_t>(0x40 | (reg >= 8 ? 4 : 0) | (rmIsReg && rm >= 8 ? 1 : 0));
        if (rex != 0x40)
            o.push_back(rex);
        o.push_back(0x0F);
        o.push_back(opcode);
        if (rmIsReg)
            o.push_back(static_cast<uint8_t>(0xC0 | ((reg & 7) << 3) | (rm & 7)));
        else
        {
            ++m_accesses[disp];
            o.push_back(static_cast<uint8_t>(0x80 | ((reg & 7) << 3) | 5));
            uint8_t b[4];
            std::memcpy(b, &disp, 4);
            o.insert(o.end(), b, b + 4);
        }
        if (hasImm)
            o.push_back(imm);
    }
    void EmitCopy(int to, int from)
    {
        EmitRaw(0, 0x28, to, true, from, 0, false, 0);
        ++m_counts.copiesMade;
    }
    void EmitLoad(int to, int s)
    {
        const SlotInfo& slot = m_slots[static_cast<size_t>(s)];
        EmitRaw(0, slot.aligned ? 0x28 : 0x10, to, false, 0, slot.disp, false, 0);
        ++m_counts.slotReadsMade;
    }
    void EmitStore(int s, int from)
    {
        const SlotInfo& slot = m_slots[static_cast<size_t>(s)];
        EmitRaw(0, slot.aligned ? 0x29 : 0x11, from, false, 0, slot.disp, false, 0);
        ++m_counts.storesMade;
    }

    // The stretch [first, end): false when it cannot be rewritten.
    bool Stretch(size_t first, size_t end)
    {
        const size_t slotCount = m_slots.size();
        m_values.clear();
        m_values.reserve(Liveness::kRegisters + slotCount + (end - first));
        // Values 0-7: the registers as the stretch begins; then each slot's memory.
        for (int r = 0; r < Liveness::kRegisters; ++r)
            V(NewValue()).reg = r;
        // A resident's value is in its register (of xmm0-7 one that no stretch reads as it
        // begins); its memory is stale until the run's end.
        for (size_t s = 0; s < slotCount; ++s)
        {
            const int r = m_slots[s].resident;
            Value& value = V(NewValue());
            if (r != kNone)
                value.reg = r;
            else
                value.mem = static_cast<int>(s);
            if (r != kNone && r < Liveness::kRegisters)
                V(r).reg = kNone;
        }
        const int firstSlotValue = Liveness::kRegisters;
        // What each instruction reads and makes, and what each slot and register hold.
        std::vector<int> operandA(end - first, kNone), operandB(end - first, kNone);
        std::vector<int> made(end - first, kNone);
        std::array<int, Liveness::kRegisters> arch;
        for (int r = 0; r < Liveness::kRegisters; ++r)
            arch[static_cast<size_t>(r)] = r;
        std::vector<size_t> lastStore(slotCount, kNever);
        m_slotVal.resize(slotCount);
        for (size_t s = 0; s < slotCount; ++s)
            m_slotVal[s] = firstSlotValue + static_cast<int>(s);
        for (size_t k = first; k < end; ++k)
        {
            const Insn& insn = m_insns[k];
            const size_t at = k - first;
            const int s = m_slotOf[at];
            const auto slotValue = [&]() -> int& { return m_slotVal[static_cast<size_t>(s)]; };
            switch (insn.sse)
            {
            case SseClass::Load:
                if (insn.rmIsReg)
                    ++m_counts.copies;
                else
                    ++m_counts.slotReads;
                arch[insn.reg] = insn.rmIsReg ? arch[insn.rm] : slotValue();
                break;
            case SseClass::Store:
                if (insn.rmIsReg)
                {
                    ++m_counts.copies;
                    arch[insn.rm] = arch[insn.reg];
                }
                else
                {
                    ++m_counts.stores;
                    slotValue() = arch[insn.reg];
                    made[at] = arch[insn.reg];
                    lastStore[static_cast<size_t>(s)] = k;
                }
                break;
            case SseClass::Op:
            {
                if (!insn.rmIsReg)
                    ++m_counts.slotReads;
                const int a = WritesDestinationOnly(insn) ? kNone : arch[insn.reg];
                const int b = IsZeroIdiom(insn) ? kNone
                              : insn.rmIsReg    ? arch[insn.rm]
                                                : slotValue();
                operandA[at] = a;
                operandB[at] = b;
                for (const int v : {a, b})
                    if (v != kNone)
                        V(v).uses.push_back(k);
                made[at] = NewValue();
                arch[insn.reg] = made[at];
                break;
            }
            }
        }
        // What code after the stretch may read: the registers, the slots, and each resident
        // in its register.
        uint32_t liveRegisters = m_liveness.RegistersLiveBefore(end);
        std::array<int, kRegisterCount> finalArch;
        finalArch.fill(kNone);
        for (int r = 0; r < Liveness::kRegisters; ++r)
        {
            finalArch[static_cast<size_t>(r)] = arch[static_cast<size_t>(r)];
            if (liveRegisters & Bit(r))
                V(arch[static_cast<size_t>(r)]).uses.push_back(end);
        }
        std::vector<std::pair<int, int>> stores; // (slot, value)
        std::vector<uint8_t> stored(slotCount, 0);
        for (size_t s = 0; s < slotCount; ++s)
            if (const int r = m_slots[s].resident; r != kNone)
            {
                if (!m_liveness.LiveBefore(end, m_slots[s].disp))
                {
                    if (m_slotVal[s] != firstSlotValue + static_cast<int>(s))
                        ++m_counts.deadStores;
                    continue;
                }
                finalArch[static_cast<size_t>(r)] = m_slotVal[s];
                liveRegisters |= Bit(r);
                V(m_slotVal[s]).uses.push_back(end);
            }
            else if (m_slotVal[s] != firstSlotValue + static_cast<int>(s))
            {
                if (!m_liveness.LiveBefore(end, m_slots[s].disp))
                    ++m_counts.deadStores;
                else
                {
                    stores.emplace_back(static_cast<int>(s), m_slotVal[s]);
                    V(m_slotVal[s]).uses.push_back(end);
                    stored[s] = 1;
                }
            }
        ChainEnds(first, end, operandA, made, finalArch, liveRegisters);

        // The code, in the original's order.
        m_phys.fill(kNone);
        for (int r = 0; r < Liveness::kRegisters; ++r)
            m_phys[static_cast<size_t>(r)] = r;
        m_memVal.assign(slotCount, kNone);
        for (size_t s = 0; s < slotCount; ++s)
        {
            if (const int r = m_slots[s].resident; r != kNone)
                m_phys[static_cast<size_t>(r)] = firstSlotValue + static_cast<int>(s);
            else
                m_memVal[s] = firstSlotValue + static_cast<int>(s);
        }
        for (size_t s = 0; s < slotCount; ++s)
            m_slotVal[s] = firstSlotValue + static_cast<int>(s);
        BeginPending(stores);
        for (size_t k = first; k < end; ++k)
        {
            const Insn& insn = m_insns[k];
            const size_t at = k - first;
            if (insn.sse == SseClass::Store && !insn.rmIsReg)
            {
                const size_t slot = static_cast<size_t>(m_slotOf[at]);
                m_slotVal[slot] = made[at];
                if (stored[slot] && lastStore[slot] == k)
                    StoreEarly(static_cast<int>(slot), made[at], end);
            }
            if (insn.sse == SseClass::Op && !Operate(insn, k, operandA[at], operandB[at], made[at]))
                return false;
            StoreReady(end);
        }
        return Finish(std::move(stores), finalArch, liveRegisters);
    }

    // The register the stretch's end wants each value in (m_endRegister), and where each value's
    // chain of in-place operations leads (m_chainEnd): an operation works in its destination's
    // register when nothing reads that value again, so a value made by the last such read of the
    // one before it ends up in the register the chain began in. A chain that leads to a value
    // the end wants in a register begins in that register when its value there is dead
    // (EndRegisterFor), and the end then needs no copy into it: a resident's new value made after
    // its old one was last read (a delay's state), a register the next stretch reads.
    void ChainEnds(size_t first, size_t end, const std::vector<int>& operandA,
                   const std::vector<int>& made, const std::array<int, kRegisterCount>& want,
                   uint32_t live)
    {
        m_chainEnd.assign(m_values.size(), kNone);
        m_endRegister.assign(m_values.size(), kNone);
        for (int r = kRegisterCount; r-- > 0;)
            if (live & Bit(r))
                m_endRegister[static_cast<size_t>(want[static_cast<size_t>(r)])] = r;
        const auto follow = [&](int v)
        {
            const std::vector<size_t>& uses = V(v).uses;
            if (uses.empty() || uses.back() >= end)
                return v;
            const size_t at = uses.back() - first;
            return operandA[at] == v ? m_chainEnd[static_cast<size_t>(made[at])] : v;
        };
        // Operations' values from the last, so that each finds the chain after it; then the
        // values the stretch begins with.
        for (size_t k = end; k-- > first;)
            if (m_insns[k].sse == SseClass::Op)
            {
                const int v = made[k - first];
                m_chainEnd[static_cast<size_t>(v)] = follow(v);
            }
        for (size_t v = 0; v < m_values.size(); ++v)
            if (m_chainEnd[v] == kNone)
                m_chainEnd[v] = follow(static_cast<int>(v));
    }

    // The register the end wants v's chain in, when nothing reads its value there any more and
    // it is none of `keep`; else -1.
    int EndRegisterFor(int v, uint32_t keep) const
    {
        const int r = m_endRegister[static_cast<size_t>(m_chainEnd[static_cast<size_t>(v)])];
        if (r == kNone || (keep & Bit(r)))
            return kNone;
        const int held = m_phys[static_cast<size_t>(r)];
        return held == kNone || Dead(held) ? r : kNone;
    }

    // Every store the stretch's end must make whose value is in a register and whose slot's
    // memory holds nothing still needed only there is made now, as early as it can be: its
    // value's register comes free, and values of the slots' old contents need not wait in
    // registers for an order of stores at the end (a delay line's state moving along).
    void StoreReady(size_t end)
    {
        // Stores marked while this runs wait for the next call when they are before the one
        // looked at, as a look through them all in order would pass them over.
        size_t i = 0;
        for (auto marked = m_marked.begin(); marked != m_marked.end();
             marked = m_marked.lower_bound(i))
        {
            i = *marked;
            m_marked.erase(marked);
            const auto [s, v] = m_pending[i];
            const int held = m_memVal[static_cast<size_t>(s)];
            if (held != v)
            {
                if (V(v).reg == kNone || (held != kNone && !Dead(held) && V(held).reg == kNone))
                {
                    ++i;
                    continue;
                }
                EmitStore(s, V(v).reg);
                WriteMemory(s, v);
                DropEndUse(v, end);
            }
            // The last store takes its place, and is looked at next.
            const size_t last = m_pending.size() - 1;
            const bool lastMarked = m_marked.erase(last) != 0;
            m_marked.erase(i);
            m_pendingAt[static_cast<size_t>(s)] = kNone;
            if (i != last)
            {
                m_pending[i] = m_pending[last];
                m_pendingAt[static_cast<size_t>(m_pending[i].first)] = static_cast<int>(i);
                if (lastMarked)
                    m_marked.insert(i);
            }
            m_pending.pop_back();
        }
    }

    // The stretch's end no longer needs v for a store.
    void DropEndUse(int v, size_t end)
    {
        std::vector<size_t>& uses = V(v).uses;
        for (size_t i = uses.size(); i-- > V(v).next;)
            if (uses[i] == end)
            {
                uses.erase(uses.begin() + static_cast<long>(i));
                if (Dead(v))
                    MarkValue(v); // read no more
                break;
            }
    }

    // The last store of the stretch to slot s, of v, which the stretch's end must store: made
    // now, where the stores spread over the stretch and v's register comes free, when the
    // slot's memory holds nothing still needed only there (or that value can move to a free
    // register) and v is in a register (or can be loaded into a free one); else left to the end.
    void StoreEarly(int s, int v, size_t end)
    {
        if (m_memVal[static_cast<size_t>(s)] == v)
            return;
        const int held = m_memVal[static_cast<size_t>(s)];
        const bool heldNeeded = held != kNone && !Dead(held) && V(held).reg == kNone;
        const bool load = V(v).reg == kNone;
        if (load && V(v).mem == kNone)
            return;
        const uint32_t keep = Bit(V(v).reg);
        const int forHeld = heldNeeded ? FreeRegister(keep) : kNone;
        const int forValue = load ? FreeRegister(keep | Bit(forHeld)) : kNone;
        if ((heldNeeded && forHeld == kNone) || (load && forValue == kNone))
            return;
        if (heldNeeded)
        {
            EmitLoad(forHeld, s);
            Bind(forHeld, held);
        }
        if (load)
        {
            EmitLoad(forValue, V(v).mem);
            Bind(forValue, v);
        }
        EmitStore(s, V(v).reg);
        WriteMemory(s, v);
        DropEndUse(v, end);
    }

    // v (or none) into a free register, none of `avoid`, when only memory holds it and it is
    // read after instruction k.
    void KeepInRegister(int v, size_t k, uint32_t avoid)
    {
        if (v == kNone || V(v).reg != kNone || V(v).mem == kNone || !UsedAfter(v, k))
            return;
        int r = EndRegisterFor(v, avoid);
        if (r == kNone)
            r = FreeRegister(avoid);
        if (r == kNone)
            return;
        EmitLoad(r, V(v).mem);
        Bind(r, v);
    }

    // Operation k on the values a (its destination's, or none) and b (its source's, or none),
    // making v.
    bool Operate(const Insn& insn, size_t k, int a, int b, int v)
    {
        // An operand that only memory holds and that is read again after this operation comes
        // into a free register first, so that its later reads need no load: this code is bound
        // by its loads and stores more than by its instructions, and a copy between registers
        // costs no load.
        KeepInRegister(a, k, Bit(b != kNone ? V(b).reg : kNone));
        KeepInRegister(b, k, Bit(a != kNone ? V(a).reg : kNone));
        const int bReg = b != kNone ? V(b).reg : kNone;
        // An operation whose operands commute bit for bit, whose source nothing reads again
        // and whose destination's value is still read or not in a register, works in the
        // source's register instead of copying or loading its destination's value.
        if (a != kNone && bReg != kNone && a != b && Commutes(insn) &&
            (V(a).reg != kNone ||
             (V(a).mem != kNone && m_slots[static_cast<size_t>(V(a).mem)].aligned)) &&
            (V(a).reg == kNone || UsedAfter(a, k)) && !UsedAfter(b, k))
        {
            if (V(a).reg != kNone)
                EmitRaw(insn.prefix, insn.opcode, bReg, true, V(a).reg, 0, insn.hasImm, insn.imm);
            else
            {
                EmitRaw(insn.prefix, insn.opcode, bReg, false, 0,
                        m_slots[static_cast<size_t>(V(a).mem)].disp, insn.hasImm, insn.imm);
                ++m_counts.slotReadsMade;
            }
            (void)UsedAfter(a, k);
            Bind(bReg, v);
            return true;
        }
        int d;
        if (a != kNone && V(a).reg != kNone && !UsedAfter(a, k))
            d = V(a).reg; // in place: nothing reads a after this
        else
        {
            const uint32_t keep = Bit(bReg) | Bit(a != kNone ? V(a).reg : kNone);
            d = EndRegisterFor(v, keep);
            if (d == kNone)
                d = Allocate(keep);
            if (d == kNone)
                return false;
            if (a != kNone)
            {
                if (V(a).reg != kNone)
                    EmitCopy(d, V(a).reg);
                else if (V(a).mem != kNone)
                    EmitLoad(d, V(a).mem);
                else
                    return false;
            }
            Bind(d, kNone);
        }
        // The source: a register, the slot whose memory holds it, or loaded into a register
        // when that slot may be unaligned.
        bool sourceInRegister = true;
        int rm = d;
        int32_t disp = 0;
        if (b == a && a != kNone)
            rm = V(a).reg != kNone ? V(a).reg : d;
        else if (b != kNone && V(b).reg != kNone)
            rm = V(b).reg;
        else if (b != kNone)
        {
            const int s = V(b).mem;
            if (s == kNone)
                return false;
            if (m_slots[static_cast<size_t>(s)].aligned)
            {
                sourceInRegister = false;
                disp = m_slots[static_cast<size_t>(s)].disp;
                ++m_counts.slotReadsMade;
            }
            else
            {
                rm = Allocate(Bit(d));
                if (rm == kNone)
                    return false;
                EmitLoad(rm, s);
                Bind(rm, b);
            }
        }
        EmitRaw(insn.prefix, insn.opcode, d, sourceInRegister, rm, disp, insn.hasImm, insn.imm);
        if (a != kNone)
            (void)UsedAfter(a, k);
        if (b != kNone)
            (void)UsedAfter(b, k);
        Bind(d, v);
        return true;
    }

    // The stretch's end: the slots and registers code after it may read get the original's
    // values, as parallel copies between memory and registers. A store goes first where its
    // slot's memory holds nothing still needed; a value only memory holds goes through a free
    // register; a cycle (a slot whose value another slot needs) is broken by loading the value
    // into a free register. The registers come last, a cycle among them again through a free
    // register.
    bool Finish(std::vector<std::pair<int, int>> stores,
                const std::array<int, kRegisterCount>& want, uint32_t live)
    {
        std::array<int, kRegisterCount> cur = m_phys; // one value may come to be in several
        std::vector<int> need(m_values.size(), 0);
        for (const auto& [s, v] : stores)
            ++need[static_cast<size_t>(v)];
        for (int r = 0; r < kRegisterCount; ++r)
            if (live & Bit(r))
                ++need[static_cast<size_t>(want[static_cast<size_t>(r)])];
        auto inRegister = [&](int v)
        {
            for (int q = 0; q < kRegisterCount; ++q)
                if (cur[static_cast<size_t>(q)] == v)
                    return q;
            return kNone;
        };
        auto freeRegister = [&]
        {
            for (int q = 0; q < kRegisterCount; ++q)
            {
                const int v = cur[static_cast<size_t>(q)];
                if (v == kNone || need[static_cast<size_t>(v)] == 0 ||
                    (v != kNone && CountIn(cur, v) > 1))
                    return q;
            }
            return kNone;
        };
        // Whether slot s's memory holds a value still needed that nothing else holds.
        auto memoryNeeded = [&](int s)
        {
            const int w = m_memVal[static_cast<size_t>(s)];
            return w != kNone && need[static_cast<size_t>(w)] > 0 && inRegister(w) == kNone;
        };
        while (!stores.empty())
        {
            bool progress = false;
            // The stores left keep their order, moved up over those made (in one pass: an
            // erase of each would move every store after it).
            size_t kept = 0;
            for (size_t i = 0; i < stores.size(); ++i)
            {
                const auto [s, v] = stores[i];
                if (m_memVal[static_cast<size_t>(s)] != v)
                {
                    int from = inRegister(v);
                    if (memoryNeeded(s) || (from == kNone && V(v).mem == kNone))
                    {
                        stores[kept++] = stores[i];
                        continue;
                    }
                    if (from == kNone)
                    {
                        from = freeRegister();
                        if (from == kNone)
                        {
                            stores[kept++] = stores[i];
                            continue;
                        }
                        EmitLoad(from, V(v).mem);
                        cur[static_cast<size_t>(from)] = v;
                    }
                    EmitStore(s, from);
                    WriteMemory(s, v);
                    progress = true;
                }
                --need[static_cast<size_t>(v)];
            }
            stores.resize(kept);
            if (progress || stores.empty())
                continue;
            // Every store left waits for a slot whose value is needed: load one such value.
            const int s = stores.front().first;
            const int r = freeRegister();
            if (r == kNone)
                return false;
            EmitLoad(r, s);
            cur[static_cast<size_t>(r)] = m_memVal[static_cast<size_t>(s)];
        }
        // The registers.
        auto wanted = [&](int r) {
            return (live & Bit(r)) != 0 &&
                   cur[static_cast<size_t>(r)] != want[static_cast<size_t>(r)];
        };
        // Whether r holds the only copy of a value a register not yet set needs.
        auto needed = [&](int r)
        {
            const int v = cur[static_cast<size_t>(r)];
            if (v == kNone || V(v).mem != kNone || CountIn(cur, v) > 1)
                return false;
            for (int q = 0; q < kRegisterCount; ++q)
                if (q != r && wanted(q) && want[static_cast<size_t>(q)] == v)
                    return true;
            return false;
        };
        for (;;)
        {
            bool pending = false, progress = false;
            for (int r = 0; r < kRegisterCount; ++r)
            {
                if (!wanted(r))
                    continue;
                pending = true;
                if (needed(r))
                    continue;
                const int v = want[static_cast<size_t>(r)];
                if (const int from = inRegister(v); from != kNone)
                    EmitCopy(r, from);
                else if (V(v).mem != kNone)
                    EmitLoad(r, V(v).mem);
                else
                    return false;
                cur[static_cast<size_t>(r)] = v;
                progress = true;
            }
            if (!pending)
                return true;
            if (progress)
                continue;
            // A cycle: one of its values goes to a register nothing needs.
            int r = 0;
            while (!wanted(r))
                ++r;
            int t = kNone;
            for (int q = 0; q < kRegisterCount && t == kNone; ++q)
                if (!(live & Bit(q)) && !needed(q))
                    t = q;
            if (t != kNone)
            {
                EmitCopy(t, r);
                cur[static_cast<size_t>(t)] = cur[static_cast<size_t>(r)];
                continue;
            }
            // Every register is wanted (residents among them): the value waits in the memory of
            // a resident, which holds nothing needed during a run but what was put there.
            int spill = kNone;
            for (size_t s = 0; s < m_slots.size() && spill == kNone; ++s)
                if (m_slots[s].resident != kNone &&
                    (m_memVal[s] == kNone || need[static_cast<size_t>(m_memVal[s])] == 0 ||
                     inRegister(m_memVal[s]) != kNone))
                    spill = static_cast<int>(s);
            if (spill == kNone)
                return false;
            EmitStore(spill, r);
            WriteMemory(spill, cur[static_cast<size_t>(r)]);
        }
    }

    static int CountIn(const std::array<int, kRegisterCount>& regs, int v)
    {
        return static_cast<int>(std::count(regs.begin(), regs.end(), v));
    }

    const std::vector<Insn>& m_insns;
    const std::vector<uint8_t>& m_isTarget;
    const uint8_t* m_code;
    const Liveness& m_liveness;
    const std::vector<Resident> m_residents;
    std::map<int32_t, int> m_accesses;
    uint32_t m_boundaryLive = 0;
    std::vector<uint8_t>* m_out = nullptr;
    // The stretch being rewritten.
    std::vector<SlotInfo> m_slots;
    std::vector<int> m_slotOf; // per instruction of the stretch: its slot, or -1
    std::map<int64_t, int> m_slotIds;
    std::vector<Value> m_values;
    std::array<int, kRegisterCount> m_phys{};   // the value each register holds, or -1
    std::vector<int> m_memVal;                  // the value each slot's memory holds
    std::vector<int> m_slotVal;                 // the value each slot holds in the original
    std::vector<std::pair<int, int>> m_pending; // (slot, value) stores the end still needs
    std::vector<int> m_pendingAt;               // per slot: its store's place in m_pending, or -1
    std::vector<int> m_storesOf;    // per value: a slot of m_pending storing it (m_nextStoreOf)
    std::vector<int> m_nextStoreOf; // per slot: the next slot whose pending store is of its value
    struct Holder
    {
        int slot;
        int next; // the value's next holder, or -1
    };
    std::vector<Holder> m_holders;  // slots whose memory was written with a value
    std::vector<int> m_holdersOf;   // per value: its last holder, or -1
    std::set<size_t> m_marked;      // places in m_pending that StoreReady looks at
    std::vector<int> m_chainEnd;    // per value: see ChainEnds
    std::vector<int> m_endRegister; // per value: the register the end wants it in
    Counts m_counts;
};
} // namespace

namespace
{
// Residents take registers from the top: xmm15 down to xmm8, which the original never names,
// then xmm5 down to xmm1 where no stretch reads them as it begins or ends and no instruction
// outside the stretches may touch an xmm register (a stretch left as it is has the residents
// stored before it and loaded after it). The block runner's loop uses xmm0; xmm6/xmm7 hold
// what the glue saves.
std::vector<int> ResidentRegisters(const std::vector<Insn>& insns, uint32_t boundaryLive)
{
    std::vector<int> registers;
    for (int r = kRegisterCount - 1; r >= 8; --r)
        registers.push_back(r);
    for (const Insn& insn : insns)
        if (insn.kind == Kind::Plain && insn.opcode1 == 0x0F)
            return registers;
    for (int r = 5; r >= 1; --r)
        if (!(boundaryLive & (uint32_t{1} << r)))
            registers.push_back(r);
    return registers;
}

bool WritesSlot(const std::vector<Insn>& insns, int32_t disp)
{
    for (const Insn& insn : insns)
        if (insn.kind == Kind::Sse && !insn.rmIsReg && insn.disp == disp &&
            insn.sse == SseClass::Store)
            return true;
    return false;
}

// movups xmm(reg),[rdx+disp32] (0x10) or movups [rdx+disp32],xmm(reg) (0x11).
void EmitThroughRdx(std::vector<uint8_t>& out, uint8_t opcode, int reg, int32_t disp)
{
    if (reg >= 8)
        out.push_back(0x44);
    out.push_back(0x0F);
    out.push_back(opcode);
    out.push_back(static_cast<uint8_t>(0x80 | ((reg & 7) << 3) | 2));
    uint8_t b[4];
    std::memcpy(b, &disp, 4);
    out.insert(out.end(), b, b + 4);
}

// The slots that may stay in registers for a run of the block runner, those the code rewritten
// without them reaches most often first, each with its register: 16-byte slots that only packed
// SSE operations on exactly [rbp+disp] reach, in code that reaches no slot otherwise (no call,
// array or data-memory address); a slot the code writes must be code-only (nothing else reads
// it while the code runs), a slot it only reads must be one nothing writes during a run. The
// engine's cells below the first variable stay in memory (the runner writes the frame position
// cell between samples; the glue's save cells gain nothing), the zero slots below them may
// stay.
std::vector<Rewriter::Resident> ResidentCandidates(const std::vector<Insn>& insns,
                                                   const Liveness& liveness,
                                                   std::span<const int32_t> codeOnlySlots,
                                                   const std::map<int32_t, int>& accessesMade,
                                                   uint32_t boundaryLive)
{
    if (!liveness.Valid() || liveness.ReadsAnySlot())
        return {};
    struct Use
    {
        int count = 0;
        size_t first = 0;
        bool written = false, aligned = false, bad = false;
    };
    std::map<int64_t, Use> uses;
    for (size_t k = 0; k < insns.size(); ++k)
    {
        const Insn& insn = insns[k];
        if (insn.kind != Kind::Sse || insn.rmIsReg)
            continue;
        Use& use = uses[insn.disp];
        if (use.count++ == 0)
            use.first = k;
        use.written = use.written || insn.sse == SseClass::Store;
        const bool unaligned = (insn.sse == SseClass::Load || insn.sse == SseClass::Store) &&
                               (insn.opcode == 0x10 || insn.opcode == 0x11);
        use.aligned = use.aligned || !unaligned;
    }
    std::vector<int64_t> reached;
    for (const auto& [disp, use] : uses)
        reached.push_back(disp);
    for (const int64_t other : liveness.OtherAccesses())
        reached.push_back(other);
    std::sort(reached.begin(), reached.end());
    std::vector<std::pair<int32_t, Use>> eligible;
    for (const auto& [disp, use] : uses)
    {
        if (disp % 16 != 0)
            continue;
        // Anything else within its 16 bytes (another offset, or an access other than the
        // packed ones) keeps it in memory.
        auto it = std::lower_bound(reached.begin(), reached.end(), disp - 15);
        bool alone = true;
        for (; it != reached.end() && *it < disp + 16; ++it)
            alone = alone && *it == disp;
        if (!alone ||
            std::count(liveness.OtherAccesses().begin(), liveness.OtherAccesses().end(), disp) != 0)
            continue;
        const bool codeOnly =
            std::find(codeOnlySlots.begin(), codeOnlySlots.end(), disp) != codeOnlySlots.end();
        const bool engineCell =
            disp + 16 > KT_CHANNEL_GATE_OFFSET && disp < KT_FIRST_VARIABLE_OFFSET;
        if (engineCell || (use.written && !codeOnly))
            continue;
        const auto made = accessesMade.find(static_cast<int32_t>(disp));
        if (made == accessesMade.end())
            continue; // the rewritten code no longer reaches it
        Use ranked = use;
        ranked.count = made->second;
        eligible.emplace_back(static_cast<int32_t>(disp), ranked);
    }
    std::stable_sort(eligible.begin(), eligible.end(),
                     [](const auto& a, const auto& b)
                     {
                         if (a.second.count != b.second.count)
                             return a.second.count > b.second.count;
                         return a.second.first < b.second.first;
                     });
    const std::vector<int> registers = ResidentRegisters(insns, boundaryLive);
    std::vector<Rewriter::Resident> residents;
    for (const auto& [disp, use] : eligible)
    {
        if (residents.size() == registers.size())
            break;
        residents.push_back({disp, registers[residents.size()], use.aligned});
    }
    return residents;
}
} // namespace

bool StreamCodeOptimiserEnabled()
{
    int enabled = g_enabled.load();
    if (enabled < 0)
    {
        const char* value = std::getenv("KESTRUNE_STREAM_CODE");
        enabled = value && std::string_view(value) == "reference" ? 0 : 1;
        g_enabled = enabled;
    }
    return enabled == 1;
}

void SetStreamCodeOptimiserEnabled(bool enabled)
{
    g_enabled = enabled ? 1 : 0;
}

bool StreamCodeIsSelfContained(const uint8_t* code, int32_t size)
{
    if (!code || size <= 0)
        return false;
    std::vector<Insn> insns;
    std::set<int32_t> targets;
    for (int32_t at = 0; at < size;)
    {
        Insn insn;
        if (!Decode(code, size, at, insn) || insn.length == 0)
            return false;
        if (insn.kind == Kind::Jump)
            targets.insert(insn.target);
        insns.push_back(insn);
        at += insn.length;
    }
    // The general registers that hold a table's address: set from its constant, forgotten
    // where another value may reach them (a write, a jump in, a call).
    uint8_t tables = 0;
    for (size_t i = 0; i < insns.size(); ++i)
    {
        const Insn& insn = insns[i];
        const uint8_t* at = code + insn.start;
        const uint8_t* p = at;
        while (*p == 0x66 || *p == 0xF2 || *p == 0xF3)
            ++p;
        const bool rexW = (*p & 0xF8) == 0x48;
        const uint8_t op = insn.opcode1;
        if (targets.count(insn.start) || (insn.kind == Kind::Jump && insn.condition == -2))
            tables = 0;
        const auto forget = [&](int reg) { tables &= static_cast<uint8_t>(~(1u << reg)); };
        // mov r64, imm64: an address, unless it is one of the tables.
        if (op >= 0xB8 && op <= 0xBF)
        {
            forget(op & 7);
            if (rexW)
            {
                uint64_t value = 0;
                std::memcpy(&value, at + insn.length - 8, sizeof value);
                if (!IsExternalTableAddress(value))
                    return false;
                tables |= static_cast<uint8_t>(1u << (op & 7));
            }
        }
        // rbp must stay the data memory's address: only the glue sets it (and restores it
        // before its return).
        if ((op == 0xBD || op == 0x95 || op == 0xC9 || (op == 0x0F && insn.opcode2 == 0xCD)) ||
            (op == 0x5D && i + 2 != insns.size()))
            return false;
        if ((op >= 0x58 && op <= 0x5F) || (op >= 0xB0 && op <= 0xB7) ||
            (op == 0x0F && insn.opcode2 >= 0xC8 && insn.opcode2 <= 0xCF))
            forget(op == 0x0F ? insn.opcode2 & 7 : op & 7);
        else if ((op >= 0x90 && op <= 0x97) || op == 0x98)
            forget(0), forget(op & 7);
        else if (op == 0x99)
            forget(2);
        else if (op < 0x40 && ((op & 7) == 4 || (op & 7) == 5))
            forget(0);
        else if (op == 0x0F && (insn.opcode2 == 0x31 || insn.opcode2 == 0xA2))
            tables = 0;
        if (insn.modrmAt >= 0)
        {
            const uint8_t m = at[insn.modrmAt];
            const int mod = m >> 6, reg = (m >> 3) & 7, rm = m & 7;
            // ldmxcsr, fxrstor, xrstor and fldcw change how later arithmetic rounds.
            if ((op == 0x0F && insn.opcode2 == 0xAE && (reg == 1 || reg == 2 || reg == 5)) ||
                (op == 0xD9 && reg == 5))
                return false;
            // mul, div, cmpxchg and fnstsw ax write rax (and rdx) unnamed.
            if (((op == 0xF6 || op == 0xF7) && reg >= 4) ||
                (op == 0x0F &&
                 (insn.opcode2 == 0xB0 || insn.opcode2 == 0xB1 || insn.opcode2 == 0xC7)) ||
                (op == 0xDF && m == 0xE0))
                forget(0), forget(2);
            const bool glue =
                i == 1 && mod == 3 &&
                ((op == 0x89 && reg == 2 && rm == 5) || (op == 0x8B && reg == 5 && rm == 2));
            if (GprRegField(insn))
            {
                if (reg == 5 && !glue)
                    return false;
                forget(reg);
            }
            if (mod == 3 && GprRmField(insn))
            {
                if (rm == 5 && !glue)
                    return false;
                forget(rm);
            }
            // Memory is reached through rbp (the data memory), rsp (the stack) or a register
            // holding a table: an address read from memory (a block's pointer in a reference
            // record) may lead where other code writes while this runs.
            if (mod != 3 && op != 0x8D)
            {
                const Address a = AddressOf(at + insn.modrmAt);
                if (a.base != 4 && a.base != 5 && (a.base < 0 || !(tables & (1u << a.base))))
                    return false;
            }
        }
    }
    return true;
}

int32_t OptimiseStreamCode(uint8_t* code, int32_t size, int32_t capacity)
{
    StreamCodeStats stats;
    return OptimiseStreamCode(code, size, capacity, &stats);
}

int32_t OptimiseStreamCode(uint8_t* code, int32_t size, int32_t capacity, StreamCodeStats* stats)
{
    return OptimiseStreamCode(code, size, capacity, stats, {});
}

int32_t OptimiseStreamCode(uint8_t* code, int32_t size, int32_t capacity, StreamCodeStats* stats,
                           std::span<const int32_t> codeOnlySlots)
{
    return OptimiseStreamCode(code, size, capacity, stats, codeOnlySlots, nullptr);
}

int32_t OptimiseStreamCode(uint8_t* code, int32_t size, int32_t capacity, StreamCodeStats* stats,
                           std::span<const int32_t> codeOnlySlots, StreamCodeBlockRoutines* block)
{
    *stats = StreamCodeStats{};
    if (block)
        *block = StreamCodeBlockRoutines{};
    if (!code || size <= 0 || capacity < size)
        return size;
    std::vector<Insn> insns;
    insns.reserve(static_cast<size_t>(size) / 4);
    for (int32_t at = 0; at < size;)
    {
        Insn insn;
        if (!Decode(code, size, at, insn) || insn.length == 0)
            return size;
        insns.push_back(insn);
        at += insn.length;
    }
    std::vector<uint8_t> isTarget(insns.size(), 0);
    for (const Insn& insn : insns)
    {
        if (insn.kind != Kind::Jump)
            continue;
        if (insn.target == size)
            continue;
        const auto it =
            std::lower_bound(insns.begin(), insns.end(), insn.target,
                             [](const Insn& x, int32_t target) { return x.start < target; });
        if (it == insns.end() || it->start != insn.target)
            return size; // a jump out of the code or into an instruction: left as it is
        isTarget[static_cast<size_t>(it - insns.begin())] = 1;
    }
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(size) + 64);
    const Liveness liveness(insns, code, codeOnlySlots);
    Rewriter rewriter(insns, isTarget, code, liveness);
    if (!rewriter.Run(out, *stats) || out.size() > static_cast<size_t>(capacity))
    {
        *stats = StreamCodeStats{};
        return size;
    }
    // Slots kept in registers for a run: of the most often reached, as many as make the
    // fewest slot accesses (every resident takes a register from the stretches).
    const std::vector<Rewriter::Resident> candidates =
        block ? ResidentCandidates(insns, liveness, codeOnlySlots, rewriter.SlotAccesses(),
                                   rewriter.BoundaryLive())
              : std::vector<Rewriter::Resident>{};
    int best = rewriter.MemoryAccesses();
    std::vector<Rewriter::Resident> residents;
    for (size_t count = 1; count <= candidates.size(); ++count)
    {
        std::vector<Rewriter::Resident> trial(candidates.begin(),
                                              candidates.begin() + static_cast<long>(count));
        std::vector<uint8_t> trialOut;
        trialOut.reserve(out.size() + 64);
        StreamCodeStats trialStats;
        Rewriter withResidents(insns, isTarget, code, liveness, trial);
        if (!withResidents.Run(trialOut, trialStats) || withResidents.MemoryAccesses() >= best)
            continue;
        best = withResidents.MemoryAccesses();
        residents = std::move(trial);
        out = std::move(trialOut);
        *stats = trialStats;
    }
    if (!residents.empty())
    {
        // The routines after the code: loads of every resident, then stores of those the code
        // writes.
        const int32_t enter = static_cast<int32_t>(out.size());
        for (const Rewriter::Resident& r : residents)
            EmitThroughRdx(out, 0x10, r.reg, r.disp);
        out.push_back(0xC3);
        const int32_t leave = static_cast<int32_t>(out.size());
        for (const Rewriter::Resident& r : residents)
            if (WritesSlot(insns, r.disp))
                EmitThroughRdx(out, 0x11, r.reg, r.disp);
        out.push_back(0xC3);
        block->enter = enter;
        block->leave = leave;
        block->residents = static_cast<int>(residents.size());
    }
    if (out.size() > static_cast<size_t>(capacity))
    {
        *stats = StreamCodeStats{};
        if (block)
            *block = StreamCodeBlockRoutines{};
        return size;
    }
    stats->optimised = true;
    std::memcpy(code, out.data(), out.size());
    return static_cast<int32_t>(out.size());
}

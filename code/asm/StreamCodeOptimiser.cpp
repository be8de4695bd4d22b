#include "code/asm/StreamCodeOptimiser.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace
{
// -1 not yet read from the environment, 0 off, 1 on.
std::atomic<int> g_enabled{-1};

// The registers the pass keeps slot values in: xmm8-xmm15, which the assembler cannot name and
// the block runner's loop does not use.
constexpr int kFirstCacheRegister = 8;
constexpr int kRegisterCount = 16;
constexpr int kNoSlot = -1;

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

// Which code-only slots are live (may still be read) before each instruction of a per-sample
// buffer. The code runs again from its start after it returns, so a return (or the end of the
// code) continues at instruction 0. An instruction's effect on the slots:
// - a packed SSE operation or load on [rbp+disp32] reads the 16 bytes there, a packed store
//   writes them (a store to exactly a slot's offset ends its value);
// - any other instruction with a [rbp+disp] operand may read the 16 bytes from disp;
// - [rbp+index+disp] (an array), an absolute address, `lea` of data memory, rbp copied to
//   another register, and calls may read every slot;
// - every other address is outside the data memory: the code reaches its data memory through
//   rbp alone (stack accesses go through rsp, external blocks through pointers given to it).
// Code that sets rbp other than the glue does, or jumps through a register, gets no analysis:
// every slot stays live everywhere.
class SlotLiveness
{
  public:
    SlotLiveness(const std::vector<Insn>& insns, const uint8_t* code, int32_t size,
                 std::span<const int32_t> slots)
        : m_insns(insns), m_slots(slots.begin(), slots.end())
    {
        std::sort(m_slots.begin(), m_slots.end());
        m_words = (m_slots.size() + 63) / 64;
        const size_t n = insns.size();
        if (m_slots.empty() || n == 0 || n * m_words > (size_t{1} << 22))
            return;
        std::vector<std::vector<uint64_t>> gen(n, std::vector<uint64_t>(m_words, 0));
        std::vector<int> kill(n, -1);
        for (size_t i = 0; i < n; ++i)
            if (!Effect(insns[i], code + insns[i].start, i, gen[i], &kill[i]))
                return;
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
        (void)size;
        m_live.assign(n + 1, std::vector<uint64_t>(m_words, 0));
        for (bool changed = true; changed;)
        {
            changed = false;
            for (size_t k = n; k-- > 0;)
            {
                const Insn& insn = insns[k];
                std::vector<uint64_t> out(m_words, 0);
                const bool returns =
                    insn.kind == Kind::Plain && (insn.opcode1 == 0xC3 || insn.opcode1 == 0xC2);
                const bool jumps = insn.kind == Kind::Jump && insn.condition == -1;
                if (returns)
                    Or(out, m_live[0]);
                else if (!jumps)
                    Or(out, k + 1 < n ? m_live[k + 1] : m_live[0]);
                if (target[k] >= 0)
                    Or(out, m_live[static_cast<size_t>(target[k])]);
                if (kill[k] >= 0)
                    out[static_cast<size_t>(kill[k]) / 64] &= ~(uint64_t{1} << (kill[k] % 64));
                Or(out, gen[k]);
                if (out != m_live[k])
                {
                    m_live[k] = std::move(out);
                    changed = true;
                }
            }
        }
        m_live[n] = m_live[0];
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
        return (m_live[k][static_cast<size_t>(s) / 64] >> (s % 64)) & 1;
    }

  private:
    int Index(int32_t disp) const
    {
        const auto it = std::lower_bound(m_slots.begin(), m_slots.end(), disp);
        return it != m_slots.end() && *it == disp ? static_cast<int>(it - m_slots.begin()) : -1;
    }

    static void Or(std::vector<uint64_t>& into, const std::vector<uint64_t>& from)
    {
        for (size_t w = 0; w < into.size(); ++w)
            into[w] |= from[w];
    }

    void ReadsAll(std::vector<uint64_t>& gen) const
    {
        for (uint64_t& w : gen)
            w = ~uint64_t{0};
    }

    // Every slot that overlaps [disp, disp + 16).
    void ReadsRange(int64_t disp, std::vector<uint64_t>& gen) const
    {
        auto it = std::lower_bound(m_slots.begin(), m_slots.end(), disp - 15);
        for (; it != m_slots.end() && *it < disp + 16; ++it)
        {
            const size_t s = static_cast<size_t>(it - m_slots.begin());
            gen[s / 64] |= uint64_t{1} << (s % 64);
        }
    }

    // The effect of instruction i; false when the code must get no analysis.
    bool Effect(const Insn& insn, const uint8_t* at, size_t i, std::vector<uint64_t>& gen,
                int* kill) const
    {
        if (insn.kind == Kind::Sse)
        {
            if (insn.rmIsReg)
                return true;
            if (insn.sse == SseClass::Store)
                *kill = Index(insn.disp);
            else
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
        // Instructions whose ModRM reg field names a general register.
        const bool gprReg = op != 0x0F ? !(op == 0x80 || op == 0x81 || op == 0x83 || op == 0xC0 ||
                                           op == 0xC1 || (op >= 0xD0 && op <= 0xD3) || op == 0xF6 ||
                                           op == 0xF7 || op == 0xFE || op == 0xFF || op == 0xC6 ||
                                           op == 0xC7 || op == 0x8F || (op >= 0xD8 && op <= 0xDF))
                                       : GprRegField(insn.opcode2);
        const bool gprRm = op != 0x0F ? !(op >= 0xD8 && op <= 0xDF) : GprRmField(insn.opcode2);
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
        // A memory operand: its base and index.
        int base = rm, index = -1;
        int64_t disp = 0;
        const uint8_t* d = at + insn.modrmAt + 1;
        if (rm == 4)
        {
            const uint8_t sib = *d++;
            base = sib & 7;
            index = ((sib >> 3) & 7) == 4 ? -1 : (sib >> 3) & 7;
            if (mod == 0 && base == 5)
                base = -1; // disp32 alone
        }
        if (mod == 1)
            disp = static_cast<int8_t>(*d);
        else if (mod == 2 || base < 0)
            disp = ReadInt32(d);
        if (op == 0x8D)
        {
            if (base == 5 || index == 5)
                ReadsAll(gen); // the address of data memory escapes
            return true;
        }
        if (base < 0 || index == 5 || (base == 5 && index >= 0))
            ReadsAll(gen);
        else if (base == 5)
            ReadsRange(disp, gen);
        return true;
    }

    // Two-byte opcodes whose ModRM reg field names a general register.
    static bool GprRegField(uint8_t op2)
    {
        return (op2 >= 0x40 && op2 <= 0x4F) || op2 == 0xAF || op2 == 0xB6 || op2 == 0xB7 ||
               op2 == 0xBE || op2 == 0xBF || op2 == 0xBC || op2 == 0xBD || op2 == 0xA3 ||
               op2 == 0xAB || op2 == 0xB3 || op2 == 0xBB || op2 == 0x2C || op2 == 0x2D ||
               op2 == 0x50 || op2 == 0xC5 || op2 == 0xD7 || op2 == 0xC0 || op2 == 0xC1 ||
               op2 == 0xB0 || op2 == 0xB1 || op2 == 0xA5 || op2 == 0xAD || op2 == 0xA4 ||
               op2 == 0xAC || op2 == 0x38 || op2 == 0x3A;
    }
    // Two-byte opcodes whose ModRM rm field, as a register, names a general register.
    static bool GprRmField(uint8_t op2)
    {
        return GprRegField(op2) || (op2 >= 0x90 && op2 <= 0x9F) || op2 == 0x7E || op2 == 0x6E ||
               op2 == 0xBA || op2 == 0x00 || op2 == 0x01;
    }

    const std::vector<Insn>& m_insns;
    std::vector<int32_t> m_slots;
    size_t m_words = 0;
    std::vector<std::vector<uint64_t>> m_live;
    bool m_valid = false;
};

class Rewriter
{
  public:
    Rewriter(const std::vector<Insn>& insns, const std::vector<uint8_t>& isTarget,
             const uint8_t* code, const SlotLiveness* liveness)
        : m_insns(insns), m_isTarget(isTarget), m_code(code), m_liveness(liveness)
    {
        m_holds.fill(kNoSlot);
        m_copyOf.fill(-1);
    }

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
                // Jumps and everything copied as it is run with every slot in memory.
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
            // A stretch of SSE operations, ended before the next jump target, the next other
            // instruction or the next slot that overlaps one of its slots in part.
            const size_t end = BeginStretch(i);
            for (size_t k = i; k < end; ++k)
            {
                newStart[k] = static_cast<int32_t>(out.size());
                m_liveAt = k;
                Rewrite(k, stats);
            }
            m_liveAt = end;
            Flush();
            i = end;
        }
        newStart[n] = static_cast<int32_t>(out.size());
        stats.instructions = static_cast<int>(n);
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
        return !m_failed;
    }

  private:
    struct Slot
    {
        int32_t disp;
        bool dirty;
        uint8_t storePrefix, storeOpcode;
        std::vector<std::pair<size_t, bool>> accesses; // (instruction, is a write)
    };

    // Indexes the slots of the stretch that begins at `first` and answers the index of the
    // first instruction after it.
    size_t BeginStretch(size_t first)
    {
        m_slots.clear();
        m_holds.fill(kNoSlot);
        size_t k = first;
        for (; k < m_insns.size(); ++k)
        {
            const Insn& insn = m_insns[k];
            if (insn.kind != Kind::Sse || (k > first && m_isTarget[k]))
                break;
            if (insn.rmIsReg)
                continue;
            bool overlap = false;
            int id = kNoSlot;
            for (size_t s = 0; s < m_slots.size(); ++s)
            {
                const int64_t d = static_cast<int64_t>(m_slots[s].disp) - insn.disp;
                if (d == 0)
                    id = static_cast<int>(s);
                else if (d > -16 && d < 16)
                    overlap = true;
            }
            if (overlap)
                break;
            if (id == kNoSlot)
            {
                id = static_cast<int>(m_slots.size());
                m_slots.push_back({insn.disp, false, 0, 0, {}});
            }
            m_slots[static_cast<size_t>(id)].accesses.push_back({k, insn.sse == SseClass::Store});
        }
        return k;
    }

    int SlotOf(const Insn& insn) const
    {
        for (size_t s = 0; s < m_slots.size(); ++s)
            if (m_slots[s].disp == insn.disp)
                return static_cast<int>(s);
        return kNoSlot;
    }

    // The next access of slot s after instruction k: its instruction index, or SIZE_MAX, and
    // whether it reads.
    size_t NextRead(int s, size_t k) const
    {
        for (const auto& [at, write] : m_slots[static_cast<size_t>(s)].accesses)
            if (at > k)
                return write ? SIZE_MAX : at;
        return SIZE_MAX;
    }

    int Holder(int s, int besides = -1) const
    {
        for (int r = 0; r < kRegisterCount; ++r)
            if (m_holds[static_cast<size_t>(r)] == s && r != besides)
                return r;
        return -1;
    }

    // Every SSE instruction the pass makes goes through here. A register-to-register copy is
    // not made at once: the register only stands for its source (m_copyOf) until something
    // reads it as the destination of an operation, or the source is about to change, or the
    // stretch ends. Readers that only take it as a source (a store, another copy, the second
    // operand of an operation) read the source instead, and a copy whose register is
    // overwritten first is never made. The stored and computed bits are the same ones.
    void EmitSse(uint8_t prefix, uint8_t opcode, int reg, bool rmIsReg, int rm, int32_t disp,
                 bool hasImm, uint8_t imm)
    {
        const bool moves = prefix == 0 || prefix == 0x66;
        const bool load = moves && (opcode == 0x28 || opcode == 0x10);
        const bool store = moves && (opcode == 0x29 || opcode == 0x11);
        if ((load && rmIsReg) || (store && rmIsReg))
        {
            const int to = load ? reg : rm;
            const int from = Source(load ? rm : reg);
            if (from == to)
                return; // the register keeps its value
            Overwrite(to);
            m_copyOf[static_cast<size_t>(to)] = static_cast<int8_t>(from);
            return;
        }
        if (load)
        {
            Overwrite(reg);
            EmitRaw(prefix, opcode, reg, false, 0, disp, false, 0);
            return;
        }
        if (store)
        {
            EmitRaw(prefix, opcode, Source(reg), false, 0, disp, false, 0);
            return;
        }
        // An operation reads its destination and writes it.
        const int source = rmIsReg ? Source(rm) : rm;
        MakeCopy(reg);
        Overwrite(reg);
        EmitRaw(prefix, opcode, reg, rmIsReg, source, disp, hasImm, imm);
    }

    // The register that holds r's value now.
    int Source(int r) const
    {
        const int from = m_copyOf[static_cast<size_t>(r)];
        return from >= 0 ? from : r;
    }

    void MakeCopy(int r)
    {
        const int from = m_copyOf[static_cast<size_t>(r)];
        if (from < 0)
            return;
        m_copyOf[static_cast<size_t>(r)] = -1;
        EmitRaw(0, 0x28, r, true, from, 0, false, 0);
    }

    // r is about to get a new value: copies standing for its old one are made first, and a
    // copy pending into r itself is dropped (nothing read it as such).
    void Overwrite(int r)
    {
        for (int q = 0; q < kRegisterCount; ++q)
            if (m_copyOf[static_cast<size_t>(q)] == r)
                MakeCopy(q);
        if (m_copyOf[static_cast<size_t>(r)] >= 0)
        {
            m_copyOf[static_cast<size_t>(r)] = -1;
            ++m_copiesDropped;
        }
    }

    void MakeAllCopies()
    {
        for (int r = 0; r < kRegisterCount; ++r)
            MakeCopy(r);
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
            o.push_back(static_cast<uint8_t>(0x80 | ((reg & 7) << 3) | 5));
            uint8_t b[4];
            std::memcpy(b, &disp, 4);
            o.insert(o.end(), b, b + 4);
        }
        if (hasImm)
            o.push_back(imm);
    }

    void EmitMove(int to, int from) { EmitSse(0, 0x28, to, true, from, 0, false, 0); }

    // The pending store of slot s from register `from`, made where execution is about to
    // reach instruction m_liveAt; dropped when nothing can read the value there.
    void EmitWriteBack(int s, int from)
    {
        Slot& slot = m_slots[static_cast<size_t>(s)];
        if (m_liveness && !m_liveness->LiveBefore(m_liveAt, slot.disp))
        {
            slot.dirty = false;
            ++m_deadStores;
            return;
        }
        EmitSse(slot.storePrefix, slot.storeOpcode, from, false, 0, slot.disp, false, 0);
        slot.dirty = false;
        ++m_storesEmitted;
    }

    // A cache register for a value next read at instruction `next` (after k), or -1 when every
    // cached value is read again sooner (the value then waits in memory instead). A value
    // evicted for it is stored when no other register holds it.
    int AllocateCache(size_t k, size_t next)
    {
        int best = -1;
        size_t bestNext = 0;
        for (int r = kFirstCacheRegister; r < kRegisterCount; ++r)
        {
            const int s = m_holds[static_cast<size_t>(r)];
            if (s == kNoSlot)
                return r;
            // Counted from k itself: what instruction k reads is never evicted for it.
            const size_t later = k > 0 ? NextRead(s, k - 1) : NextRead(s, k);
            if (best < 0 || later > bestNext)
                best = r, bestNext = later;
        }
        if (next >= bestNext)
            return -1;
        const int s = m_holds[static_cast<size_t>(best)];
        m_holds[static_cast<size_t>(best)] = kNoSlot;
        if (Holder(s) < 0 && m_slots[static_cast<size_t>(s)].dirty)
            EmitWriteBack(s, best);
        return best;
    }

    // Register r is about to be overwritten by instruction k: what only it holds is kept.
    void Preserve(int r, size_t k)
    {
        const int s = m_holds[static_cast<size_t>(r)];
        if (s == kNoSlot)
            return;
        if (Holder(s, r) >= 0)
        {
            m_holds[static_cast<size_t>(r)] = kNoSlot;
            return;
        }
        // A value memory still holds is read from there again: keeping it in a register would
        // cost a copy now and save nothing later (a load and a copy are one instruction each).
        const bool dirty = m_slots[static_cast<size_t>(s)].dirty;
        const size_t next = NextRead(s, k);
        const int c = dirty && next != SIZE_MAX ? AllocateCache(k, next) : -1; // never r
        if (c >= 0)
        {
            EmitMove(c, r);
            m_holds[static_cast<size_t>(c)] = s;
        }
        else if (dirty)
            EmitWriteBack(s, r);
        m_holds[static_cast<size_t>(r)] = kNoSlot;
    }

    void Rewrite(size_t k, StreamCodeStats& stats)
    {
        const Insn& insn = m_insns[k];
        const int s = insn.rmIsReg ? kNoSlot : SlotOf(insn);
        switch (insn.sse)
        {
        case SseClass::Load:
        {
            const int r = insn.reg;
            if (insn.rmIsReg)
            {
                if (insn.rm == r)
                {
                    EmitSse(insn.prefix, insn.opcode, r, true, r, 0, false, 0);
                    return;
                }
                const int held = m_holds[insn.rm];
                Preserve(r, k);
                EmitSse(insn.prefix, insn.opcode, r, true, insn.rm, 0, false, 0);
                m_holds[static_cast<size_t>(r)] = held;
                return;
            }
            if (m_holds[static_cast<size_t>(r)] == s)
            {
                ++stats.loadsRemoved;
                return;
            }
            Preserve(r, k);
            const int h = Holder(s);
            if (h >= 0)
            {
                EmitMove(r, h);
                ++stats.loadsRemoved;
            }
            else
                EmitSse(insn.prefix, insn.opcode, r, false, 0, insn.disp, false, 0);
            m_holds[static_cast<size_t>(r)] = s;
            return;
        }
        case SseClass::Store:
        {
            const int from = insn.reg;
            if (insn.rmIsReg)
            {
                const int to = insn.rm;
                if (to == from)
                {
                    EmitSse(insn.prefix, insn.opcode, from, true, to, 0, false, 0);
                    return;
                }
                const int held = m_holds[from];
                Preserve(to, k);
                EmitSse(insn.prefix, insn.opcode, from, true, to, 0, false, 0);
                m_holds[static_cast<size_t>(to)] = held;
                return;
            }
            for (int q = 0; q < kRegisterCount; ++q)
                if (q != from && m_holds[static_cast<size_t>(q)] == s)
                    m_holds[static_cast<size_t>(q)] = kNoSlot;
            if (m_holds[static_cast<size_t>(from)] != s)
                Preserve(from, k); // the register keeps its value but now stands for s
            m_holds[static_cast<size_t>(from)] = s;
            Slot& slot = m_slots[static_cast<size_t>(s)];
            slot.dirty = true;
            slot.storePrefix = insn.prefix;
            slot.storeOpcode = insn.opcode;
            ++m_storesSeen;
            return;
        }
        case SseClass::Op:
        {
            const int r = insn.reg;
            const bool heldHere = s != kNoSlot && m_holds[static_cast<size_t>(r)] == s;
            Preserve(r, k);
            int source = insn.rmIsReg ? insn.rm : -1;
            if (s != kNoSlot)
            {
                // Chosen after Preserve, which may move or store what the cache held; r itself
                // still has its value until this instruction writes it.
                source = Holder(s, r);
                if (source < 0 && heldHere)
                    source = r;
            }
            if (source >= 0 && !insn.rmIsReg)
                ++stats.loadsRemoved;
            if (OperateInPlace(r, k))
            {
                // r stands for a cache register whose value nothing needs after this
                // instruction: the operation works there, and r goes on standing for it.
                const int h = m_copyOf[static_cast<size_t>(r)];
                if (source >= 0)
                    EmitRaw(insn.prefix, insn.opcode, h, true, Source(source), 0, insn.hasImm,
                            insn.imm);
                else
                    EmitRaw(insn.prefix, insn.opcode, h, false, 0, insn.disp, insn.hasImm,
                            insn.imm);
                m_holds[static_cast<size_t>(r)] = kNoSlot;
                ++m_copiesDropped;
                return;
            }
            if (source >= 0)
            {
                EmitSse(insn.prefix, insn.opcode, r, true, source, 0, insn.hasImm, insn.imm);
            }
            else
                EmitSse(insn.prefix, insn.opcode, r, false, 0, insn.disp, insn.hasImm, insn.imm);
            m_holds[static_cast<size_t>(r)] = kNoSlot;
            return;
        }
        }
    }

    // Whether the operation of instruction k on r may work in the cache register r stands for:
    // no other copy waits for that register, and the slot it holds is held elsewhere, still in
    // memory, or written again before it is read. The slot then loses that holder.
    bool OperateInPlace(int r, size_t k)
    {
        const int h = m_copyOf[static_cast<size_t>(r)];
        if (h < kFirstCacheRegister)
            return false;
        for (int q = 0; q < kRegisterCount; ++q)
            if (q != r && m_copyOf[static_cast<size_t>(q)] == h)
                return false;
        const int s = m_holds[static_cast<size_t>(h)];
        if (s != kNoSlot && Holder(s, h) < 0)
        {
            Slot& slot = m_slots[static_cast<size_t>(s)];
            if (slot.dirty)
            {
                if (!NextAccessWrites(s, k))
                    return false;
                // Nothing reads this value before the next store replaces it.
                slot.dirty = false;
            }
        }
        m_holds[static_cast<size_t>(h)] = kNoSlot;
        return true;
    }

    bool NextAccessWrites(int s, size_t k) const
    {
        for (const auto& [at, write] : m_slots[static_cast<size_t>(s)].accesses)
            if (at > k)
                return write;
        return false;
    }

    // The end of a stretch: every slot whose value lives only in a register is stored.
    void Flush()
    {
        for (size_t s = 0; s < m_slots.size(); ++s)
            if (m_slots[s].dirty)
            {
                const int h = Holder(static_cast<int>(s));
                if (h >= 0)
                    EmitWriteBack(static_cast<int>(s), h);
                else
                    m_failed = true; // cannot happen: a dirty slot always has a holder
            }
        MakeAllCopies();
        m_holds.fill(kNoSlot);
        m_slots.clear();
    }

  public:
    int StoresRemoved() const { return m_storesSeen - m_storesEmitted; }
    int CopiesDropped() const { return m_copiesDropped; }
    int DeadStores() const { return m_deadStores; }

  private:
    const std::vector<Insn>& m_insns;
    const std::vector<uint8_t>& m_isTarget;
    const uint8_t* m_code;
    std::vector<uint8_t>* m_out = nullptr;
    std::vector<Slot> m_slots;
    std::array<int, kRegisterCount> m_holds{};
    std::array<int8_t, kRegisterCount> m_copyOf; // -1, or the register whose copy r stands for
    int m_copiesDropped = 0;
    int m_storesSeen = 0;
    bool m_failed = false;
    int m_storesEmitted = 0;
    const SlotLiveness* m_liveness;
    size_t m_liveAt = 0; // the instruction a store made now comes before
    int m_deadStores = 0;
};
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
    *stats = StreamCodeStats{};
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
    const SlotLiveness liveness(insns, code, size, codeOnlySlots);
    Rewriter rewriter(insns, isTarget, code, &liveness);
    if (!rewriter.Run(out, *stats) || out.size() > static_cast<size_t>(capacity))
        return size;
    stats->storesRemoved = rewriter.StoresRemoved();
    stats->copiesDropped = rewriter.CopiesDropped();
    stats->deadStores = rewriter.DeadStores();
    stats->optimised = true;
    std::memcpy(code, out.data(), out.size());
    return static_cast<int32_t>(out.size());
}

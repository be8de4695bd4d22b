// The AVX2 lowering of optimised voice code for two voice processes at once (see the header).
#include "code/asm/StreamCodePairs.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace
{
// -1 not yet read from the environment, 0 off, 1 on (when the processor has AVX2).
std::atomic<int> g_pairs{-1};

bool ProcessorHasAvx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

// The glue's and the voice entry's own instructions, copied as they are (the one load of the
// sample position reads the pair image at twice its offset).
bool CopiesAsItIs(std::span<const uint8_t> c, size_t at, size_t* length)
{
    static constexpr std::string_view kPatterns[] = {
        std::string_view("\x55", 1),         // push rbp
        std::string_view("\x5D", 1),         // pop rbp
        std::string_view("\xC3", 1),         // ret
        std::string_view("\x51", 1),         // push rcx
        std::string_view("\x59", 1),         // pop rcx
        std::string_view("\x48\x8B\xEA", 3), // mov rbp,rdx
        std::string_view("\x2B\xC8", 2),     // sub ecx,eax
        std::string_view("\x66\x90", 2),     // xchg ax,ax
        std::string_view("\x90", 1),         // nop
    };
    const std::string_view rest(reinterpret_cast<const char*>(c.data() + at), c.size() - at);
    for (std::string_view p : kPatterns)
        if (rest.starts_with(p))
        {
            *length = p.size();
            return true;
        }
    return false;
}

struct Vex
{
    uint8_t pp = 0;     // 0 none, 1 66, 2 F3, 3 F2
    uint8_t opcode = 0; // in the 0F map
    int vvvv = 0;       // the second source (0 when unused: encoded as 1111)
    int reg = 0;        // ModRM reg: a register or an opcode digit
    bool rmIsReg = true;
    int rm = 0;       // register, or the base (5 rbp, 2 rdx)
    int32_t disp = 0; // already doubled
    bool hasImm = false;
    uint8_t imm = 0;
};

void Emit(std::vector<uint8_t>& out, const Vex& v)
{
    out.push_back(0xC4);
    out.push_back(static_cast<uint8_t>((v.reg >= 8 ? 0 : 0x80) | 0x40 |
                                       (v.rmIsReg && v.rm >= 8 ? 0 : 0x20) | 0x01));
    out.push_back(static_cast<uint8_t>(((~v.vvvv & 15) << 3) | 0x04 | v.pp));
    out.push_back(v.opcode);
    if (v.rmIsReg)
        out.push_back(static_cast<uint8_t>(0xC0 | ((v.reg & 7) << 3) | (v.rm & 7)));
    else
    {
        out.push_back(static_cast<uint8_t>(0x80 | ((v.reg & 7) << 3) | v.rm));
        uint8_t d[4];
        std::memcpy(d, &v.disp, 4);
        out.insert(out.end(), d, d + 4);
    }
    if (v.hasImm)
        out.push_back(v.imm);
}

enum class Form
{
    None,
    Move,   // reg <- rm
    Store,  // rm <- reg
    Unary,  // reg <- f(rm)
    Binary, // reg <- reg op rm
    Shift,  // rm register <- rm register shifted (the reg field is the opcode digit)
};

// The packed SSE forms whose VEX.256 form works on each 128-bit half as the SSE form works on
// its register (the moves, the float and double arithmetic, comparisons and logic, the
// conversions between int32 and float lanes, the in-lane shuffles and the dword and qword
// integer operations).
Form FormOf(uint8_t pp, uint8_t op, bool rmIsReg)
{
    const bool ps = pp == 0 || pp == 1;
    switch (op)
    {
    case 0x28:
    case 0x10:
        return ps ? Form::Move : Form::None;
    case 0x29:
    case 0x11:
        return ps ? Form::Store : Form::None;
    case 0x51:
        return ps ? Form::Unary : Form::None;
    case 0x5B:
        return pp <= 2 ? Form::Unary : Form::None;
    case 0x70:
        return pp != 0 ? Form::Unary : Form::None;
    case 0x14:
    case 0x15:
    case 0x54:
    case 0x55:
    case 0x56:
    case 0x57:
    case 0x58:
    case 0x59:
    case 0x5C:
    case 0x5D:
    case 0x5E:
    case 0x5F:
    case 0xC2:
    case 0xC6:
        return ps ? Form::Binary : Form::None;
    case 0x62:
    case 0x66:
    case 0x6A:
    case 0x6C:
    case 0x6D:
    case 0x76:
    case 0xD4:
    case 0xDB:
    case 0xDF:
    case 0xEB:
    case 0xEF:
    case 0xF4:
    case 0xFA:
    case 0xFB:
    case 0xFE:
        return pp == 1 ? Form::Binary : Form::None;
    case 0x72:
    case 0x73:
        return pp == 1 && rmIsReg ? Form::Shift : Form::None;
    default:
        return Form::None;
    }
}

} // namespace

bool StreamCodePairsEnabled()
{
    int enabled = g_pairs.load();
    if (enabled < 0)
    {
        const char* value = std::getenv("KESTRUNE_STREAM_CODE");
        const bool off =
            value && (std::string_view(value) == "sse" || std::string_view(value) == "reference");
        enabled = !off && ProcessorHasAvx2() ? 1 : 0;
        g_pairs = enabled;
    }
    return enabled == 1;
}

void SetStreamCodePairsEnabled(bool enabled)
{
    g_pairs = enabled && ProcessorHasAvx2() ? 1 : 0;
}

namespace
{
// One instruction of the code: its bytes in the code and in the lowered code.
struct Lowered
{
    size_t from, to;         // in the code
    size_t wideFrom, wideTo; // in the lowered code
    Form form = Form::None;  // for a VEX instruction: its form and fields
    Vex v{};
};

bool Is(std::span<const uint8_t> c, const Lowered& i, std::string_view bytes)
{
    return i.to - i.from == bytes.size() &&
           std::equal(bytes.begin(), bytes.end(), c.begin() + static_cast<std::ptrdiff_t>(i.from),
                      [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
}

// The loop's own instructions, after the per-sample code's (see the header): r12 the record,
// r13d the samples done, r14 and r15 the channel mask's and the poly slot's offsets, rbp the
// data memory. Per sample: the code; the masked poly lanes added to the sample's sums (rax the
// sums' row: done * 16 + sums); done advanced and stored; on while done < frames.
// Before a loop's head: the first sample's sums into rax, which no lowered instruction touches;
// each sample moves it on by one row.
constexpr uint8_t kSumRow[] = {
    0x4C, 0x89, 0xE8,             // mov rax,r13
    0x48, 0xC1, 0xE0, 0x04,       // shl rax,4
    0x49, 0x03, 0x44, 0x24, 0x10, // add rax,[r12+16]     the first sample's sums
};
constexpr uint8_t kNarrowSum[] = {
    0x42, 0x0F, 0x28, 0x44, 0x35, 0x00, // movaps xmm0,[rbp+r14]
    0x42, 0x0F, 0x54, 0x44, 0x3D, 0x00, // andps xmm0,[rbp+r15]
    0x0F, 0x58, 0x00,                   // addps xmm0,[rax]
    0x0F, 0x29, 0x00,                   // movaps [rax],xmm0
};
// Both halves, the first process's first, as the routine adds them.
constexpr uint8_t kWideSum[] = {
    0xC4, 0xA1, 0x7C, 0x28, 0x44, 0x35, 0x00, // vmovaps ymm0,[rbp+r14]
    0xC4, 0xA1, 0x7C, 0x54, 0x44, 0x3D, 0x00, // vandps ymm0,ymm0,[rbp+r15]
    0xC4, 0xE3, 0x7D, 0x19, 0xC7, 0x01,       // vextractf128 xmm7,ymm0,1
    0xC5, 0xF8, 0x58, 0x00,                   // vaddps xmm0,xmm0,[rax]
    0xC5, 0xC0, 0x58, 0xC0,                   // vaddps xmm0,xmm7,xmm0
    0xC5, 0xF8, 0x29, 0x00,                   // vmovaps [rax],xmm0
};
constexpr uint8_t kLoopTail[] = {
    0x48, 0x83, 0xC0, 0x10,       // add rax,16           the next sample's sums
    0x41, 0xFF, 0xC5,             // inc r13d
    0x45, 0x89, 0x6C, 0x24, 0x30, // mov [r12+48],r13d    right if the next sample faults
    0x45, 0x3B, 0x6C, 0x24, 0x28, // cmp r13d,[r12+40]    against frames
    0x0F, 0x8C,                   // jl the head (rel32 follows)
};
// The count, the jump back to the head (after the sums' row) and the return, after a loop's
// sum.
void CloseLoop(std::vector<uint8_t>& loop)
{
    loop.insert(loop.end(), std::begin(kLoopTail), std::end(kLoopTail));
    const auto back = static_cast<int32_t>(sizeof kSumRow) - static_cast<int32_t>(loop.size() + 4);
    const auto* b = reinterpret_cast<const uint8_t*>(&back);
    loop.insert(loop.end(), b, b + 4);
    loop.push_back(0xC3);
}

// The per-sample code (up to its first return) a loop repeats: false unless that code is the
// glue's frame (push rbp; mov rbp,rdx ... pop rbp; ret) around straight code that does not
// touch rbp. The frame, the no-operations and the counter's glue (push rcx; the sample
// position into eax; ecx made relative to it; pop rcx) are left out: no lowered instruction
// reads a general register but its base, so nothing reads what the glue leaves behind, and
// the loop keeps no counter.
bool LoopBody(std::span<const uint8_t> c, const std::vector<Lowered>& code,
              std::vector<const Lowered*>* body)
{
    const auto ret =
        std::find_if(code.begin(), code.end(), [&](const Lowered& i) { return Is(c, i, "\xC3"); });
    if (ret == code.end() || ret - code.begin() < 3 || !Is(c, code[0], "\x55") ||
        !Is(c, code[1], "\x48\x8B\xEA") || !Is(c, *(ret - 1), "\x5D"))
        return false;
    for (auto i = code.begin() + 2; i != ret - 1; ++i)
    {
        if (Is(c, *i, "\x55") || Is(c, *i, "\x5D") || Is(c, *i, "\x48\x8B\xEA"))
            return false;
        const bool position = i->to - i->from == 6 && c[i->from] == 0x8B && c[i->from + 1] == 0x85;
        if (Is(c, *i, "\x90") || Is(c, *i, "\x66\x90") || Is(c, *i, "\x51") || Is(c, *i, "\x59") ||
            Is(c, *i, "\x2B\xC8") || position)
            continue;
        if (i->form == Form::None)
            return false;
        body->push_back(&*i);
    }
    return true;
}

// The per-sample code as a loop, from the narrow or the wide bytes; empty unless LoopBody
// takes it.
std::vector<uint8_t> BuildLoop(std::span<const uint8_t> c, const std::vector<uint8_t>& wide,
                               const std::vector<Lowered>& code, bool isWide)
{
    std::vector<const Lowered*> body;
    if (!LoopBody(c, code, &body))
        return {};
    std::vector<uint8_t> loop(std::begin(kSumRow), std::end(kSumRow));
    for (const Lowered* i : body)
    {
        if (isWide)
            loop.insert(loop.end(), wide.begin() + static_cast<std::ptrdiff_t>(i->wideFrom),
                        wide.begin() + static_cast<std::ptrdiff_t>(i->wideTo));
        else
            loop.insert(loop.end(), c.begin() + static_cast<std::ptrdiff_t>(i->from),
                        c.begin() + static_cast<std::ptrdiff_t>(i->to));
    }
    if (isWide)
        loop.insert(loop.end(), std::begin(kWideSum), std::end(kWideSum));
    else
        loop.insert(loop.end(), std::begin(kNarrowSum), std::end(kNarrowSum));
    CloseLoop(loop);
    return loop;
}
// The registers an instruction of the lowered code reads and writes (bit r for ymm r).
void Access(const Lowered& i, uint32_t* reads, uint32_t* writes)
{
    const Vex& v = i.v;
    const uint32_t rm = v.rmIsReg ? 1u << v.rm : 0;
    switch (i.form)
    {
    case Form::Move:
    case Form::Unary:
        *reads = rm, *writes = 1u << v.reg;
        break;
    case Form::Store: // to memory, or to the rm register
        *reads = 1u << v.reg, *writes = rm;
        break;
    case Form::Binary:
        *reads = (1u << v.vvvv) | rm, *writes = 1u << v.reg;
        break;
    case Form::Shift:
        *reads = rm, *writes = 1u << v.vvvv;
        break;
    case Form::None:
        *reads = *writes = 0;
        break;
    }
}

// The instructions of the routine at `at` (an offset in the code) up to its return; false when
// it is missing.
bool RoutineAt(std::span<const uint8_t> c, const std::vector<Lowered>& code, int32_t at,
               std::vector<const Lowered*>* routine)
{
    auto i = std::find_if(code.begin(), code.end(),
                          [&](const Lowered& l) { return static_cast<int32_t>(l.from) == at; });
    for (; i != code.end() && !Is(c, *i, "\xC3"); ++i)
        routine->push_back(&*i);
    return i != code.end();
}

// The sum of the four processes' lanes: the first pair's halves as in kWideSum, then the
// second pair's, whose image lies `distance` bytes on (its offsets in the disp32 fields).
constexpr uint8_t kSecondPairSum[] = {
    0xC4, 0xA1, 0x7C, 0x28, 0xBC, 0x35, 0, 0, 0, 0, // vmovaps ymm7,[rbp+r14+distance]
    0xC4, 0xA1, 0x44, 0x54, 0xBC, 0x3D, 0, 0, 0, 0, // vandps ymm7,ymm7,[rbp+r15+distance]
    0xC5, 0xC0, 0x58, 0xC0,                         // vaddps xmm0,xmm7,xmm0
    0xC4, 0xE3, 0x7D, 0x19, 0xFF, 0x01,             // vextractf128 xmm7,ymm7,1
    0xC5, 0xC0, 0x58, 0xC0,                         // vaddps xmm0,xmm7,xmm0
    0xC5, 0xF8, 0x29, 0x00,                         // vmovaps [rax],xmm0
};

// The register whose value the per-sample code stores last into the slot at `disp` (a pair
// image offset) and keeps to its end, -1 when there is none.
int StoredAtEnd(const std::vector<const Lowered*>& body, int32_t disp)
{
    int stored = -1;
    for (const Lowered* i : body)
    {
        uint32_t reads = 0, writes = 0;
        Access(*i, &reads, &writes);
        if (i->form == Form::Store && !i->v.rmIsReg && i->v.rm == 5 && i->v.disp == disp)
            stored = i->v.reg;
        else if (stored >= 0 && (writes >> stored & 1))
            stored = -1;
    }
    return stored;
}

// vandps ymm7,ymm(reg),[rbp+r14+disp32]: a pair's poly lanes, kept in a register, under its
// mask (the AND of the two in either order is the same bits).
void EmitMaskedPoly(std::vector<uint8_t>& out, int reg, int32_t disp)
{
    out.insert(out.end(),
               {0xC4, 0xA1, static_cast<uint8_t>(((~reg & 15) << 3) | 4), 0x54, 0xBC, 0x35});
    const auto* d = reinterpret_cast<const uint8_t*>(&disp);
    out.insert(out.end(), d, d + 4);
}

// Two pairs in one loop (see the header). The registers the enter routine loads split into
// the state (written by the per-sample code) and the constants (only read, and only as the
// source operand of a register form): both copies read the constants from their images, and
// the second copy keeps its state in the registers the constants leave free. Nothing is built
// when the per-sample code reads a register it has not written (other than the kept ones),
// reaches a kept slot through memory or through rdx, or when the registers do not suffice.
void BuildQuad(std::span<const uint8_t> c, const std::vector<Lowered>& code, int32_t enter,
               int32_t leave, int32_t distance, int32_t poly, StreamCodePairs* pairs)
{
    std::vector<const Lowered*> enterCode, leaveCode;
    if (enter < 0 || leave < 0 || !RoutineAt(c, code, enter, &enterCode) ||
        !RoutineAt(c, code, leave, &leaveCode))
        return;
    // The kept registers and their slots (in the pair image).
    std::array<int32_t, 16> slotOf{};
    uint32_t kept = 0;
    for (const Lowered* i : enterCode)
    {
        if (i->form != Form::Move || i->v.rmIsReg || i->v.rm != 2 || (kept >> i->v.reg & 1))
            return;
        kept |= 1u << i->v.reg;
        slotOf[static_cast<size_t>(i->v.reg)] = i->v.disp;
    }
    for (const Lowered* i : leaveCode)
        if (i->form != Form::Store || i->v.rmIsReg || i->v.rm != 2 || !(kept >> i->v.reg & 1) ||
            slotOf[static_cast<size_t>(i->v.reg)] != i->v.disp)
            return;
    std::vector<const Lowered*> body;
    if (!LoopBody(c, code, &body))
        return;
    uint32_t written = 0, used = 0;
    for (const Lowered* i : body)
    {
        uint32_t reads = 0, writes = 0;
        Access(*i, &reads, &writes);
        if ((reads & ~kept & ~written) != 0) // a value from the sample before
            return;
        if (!i->v.rmIsReg && i->v.rm != 5)
            return;
        for (int r = 0; r < 16; ++r)
            if (!i->v.rmIsReg && (kept >> r & 1) && slotOf[static_cast<size_t>(r)] == i->v.disp)
                return;
        written |= writes;
        used |= reads | writes;
    }
    const uint32_t state = kept & written, constants = kept & ~written;
    for (const Lowered* i : body)
    {
        uint32_t reads = 0, writes = 0;
        Access(*i, &reads, &writes);
        const bool rmReads =
            i->form == Form::Move || i->form == Form::Unary || i->form == Form::Binary;
        const uint32_t asSource = i->v.rmIsReg && rmReads ? 1u << i->v.rm : 0;
        if ((reads & constants & ~asSource) != 0)
            return;
    }
    // The second copy's state registers: any the code does not use once the constants are
    // read from memory, but xmm7 (the sum's).
    const uint32_t busy = (used & ~constants) | state | (1u << 7);
    std::array<int, 16> second{};
    for (int r = 0, free = 0; r < 16; ++r)
    {
        second[static_cast<size_t>(r)] = r;
        if (!(state >> r & 1))
            continue;
        while (free < 16 && (busy >> free & 1))
            ++free;
        if (free == 16)
            return;
        second[static_cast<size_t>(r)] = free++;
    }
    // Where the code keeps its poly lanes to its end in a register (and leaves xmm7 alone), each
    // pair's lanes under the mask go to xmm7 after its copy, without reading back the slot just
    // stored.
    const int polyReg = poly >= 0 && !(used >> 7 & 1) ? StoredAtEnd(body, 2 * poly) : -1;
    std::vector<uint8_t> out(std::begin(kSumRow), std::end(kSumRow));
    for (int copy = 0; copy < 2; ++copy)
    {
        const int32_t shift = copy == 0 ? 0 : distance;
        const auto reg = [&](int r) { return copy == 0 ? r : second[static_cast<size_t>(r)]; };
        if (copy == 1 && polyReg >= 0)
            EmitMaskedPoly(out, polyReg, 0);
        // A register copy whose target the next operation overwrites as its first source
        // becomes that operation's first source itself (the same operands in the same order;
        // three-operand forms need no copy).
        const Vex* copied = nullptr;
        Vex move;
        for (const Lowered* i : body)
        {
            Vex v = i->v;
            if (i->form != Form::Shift)
                v.reg = reg(v.reg);
            v.vvvv = reg(v.vvvv);
            if (v.rmIsReg && (constants >> v.rm & 1))
                v.rmIsReg = false, v.disp = slotOf[static_cast<size_t>(v.rm)] + shift, v.rm = 5;
            else if (v.rmIsReg)
                v.rm = reg(v.rm);
            else
                v.disp += shift;
            if (copied && i->form == Form::Binary && v.vvvv == copied->reg &&
                v.reg == copied->reg && !(v.rmIsReg && v.rm == copied->reg))
            {
                v.vvvv = copied->rm;
                copied = nullptr;
            }
            if (copied)
                Emit(out, *copied);
            copied = nullptr;
            if (i->form == Form::Move && v.rmIsReg)
                move = v, copied = &move;
            else
                Emit(out, v);
        }
        if (copied)
            Emit(out, *copied);
    }
    if (polyReg >= 0)
    {
        // The same additions in the same order as below, the first pair's lanes from xmm7.
        out.insert(out.end(), {
                                  0xC5, 0xC0, 0x58, 0x00,             // vaddps xmm0,xmm7,[rax]
                                  0xC4, 0xE3, 0x7D, 0x19, 0xFF, 0x01, // vextractf128 xmm7,ymm7,1
                                  0xC5, 0xC0, 0x58, 0xC0,             // vaddps xmm0,xmm7,xmm0
                              });
        EmitMaskedPoly(out, second[static_cast<size_t>(polyReg)], distance);
        out.insert(out.end(), std::begin(kSecondPairSum) + 20, std::end(kSecondPairSum));
    }
    else
    {
        out.insert(out.end(), std::begin(kWideSum), std::end(kWideSum) - 4); // all but its store
        const size_t second4 = out.size();
        out.insert(out.end(), std::begin(kSecondPairSum), std::end(kSecondPairSum));
        std::memcpy(&out[second4 + 6], &distance, 4);
        std::memcpy(&out[second4 + 16], &distance, 4);
    }
    CloseLoop(out);
    // The routines: each state register of both copies from and to its image.
    for (const std::vector<const Lowered*>* routine : {&enterCode, &leaveCode})
    {
        (routine == &enterCode ? pairs->quadEnter : pairs->quadLeave) =
            static_cast<int32_t>(out.size());
        for (const Lowered* i : *routine)
            if (state >> i->v.reg & 1)
                for (int copy = 0; copy < 2; ++copy)
                {
                    Vex v = i->v;
                    v.reg = copy == 0 ? v.reg : second[static_cast<size_t>(v.reg)];
                    v.disp += copy == 0 ? 0 : distance;
                    Emit(out, v);
                }
        out.push_back(0xC3);
    }
    pairs->quad = std::move(out);
}
} // namespace

bool LowerStreamCodeToPairs(std::span<const uint8_t> c, int32_t enter, int32_t leave,
                            StreamCodePairs* pairs, int32_t quadDistance, int32_t polySlot)
{
    StreamCodePairs result;
    std::vector<uint8_t>& out = result.code;
    std::vector<Lowered> lowered;
    for (size_t at = 0; at < c.size();)
    {
        if (!lowered.empty())
            lowered.back().to = at, lowered.back().wideTo = out.size();
        lowered.push_back({at, at, out.size(), out.size()});
        if (static_cast<int32_t>(at) == enter)
            result.enter = static_cast<int32_t>(out.size());
        if (static_cast<int32_t>(at) == leave)
            result.leave = static_cast<int32_t>(out.size());
        size_t length = 0;
        if (CopiesAsItIs(c, at, &length))
        {
            out.insert(out.end(), c.begin() + static_cast<std::ptrdiff_t>(at),
                       c.begin() + static_cast<std::ptrdiff_t>(at + length));
            at += length;
            continue;
        }
        // mov eax,[rbp+disp32]: the sample position.
        if (c.size() - at >= 6 && c[at] == 0x8B && c[at + 1] == 0x85)
        {
            int32_t disp = 0;
            std::memcpy(&disp, &c[at + 2], 4);
            if (disp < 0 || disp % 16 != 0 || disp > INT32_MAX / 2)
                return false;
            result.slots.push_back(disp);
            const int32_t doubled = 2 * disp;
            out.push_back(0x8B);
            out.push_back(0x85);
            const auto* d = reinterpret_cast<const uint8_t*>(&doubled);
            out.insert(out.end(), d, d + 4);
            at += 6;
            continue;
        }
        // [prefix] [REX without W] 0F op ModRM [disp32] [imm8]
        size_t p = at;
        uint8_t pp = 0;
        if (p < c.size() && (c[p] == 0x66 || c[p] == 0xF3 || c[p] == 0xF2))
            pp = c[p++] == 0x66 ? 1 : c[p - 1] == 0xF3 ? 2 : 3;
        bool rexR = false, rexB = false;
        if (p < c.size() && (c[p] & 0xF8) == 0x40)
        {
            if (c[p] & 0x02) // REX.X: no indexed operand is lowered
                return false;
            rexR = (c[p] & 0x04) != 0;
            rexB = (c[p] & 0x01) != 0;
            ++p;
        }
        if (c.size() - p < 3 || c[p] != 0x0F)
            return false;
        const uint8_t op = c[p + 1];
        const uint8_t m = c[p + 2];
        p += 3;
        const int mod = m >> 6, reg = ((m >> 3) & 7) | (rexR ? 8 : 0);
        int rm = (m & 7) | (rexB ? 8 : 0);
        const bool rmIsReg = mod == 3;
        int32_t disp = 0;
        if (!rmIsReg)
        {
            if (mod != 2 || rexB || ((m & 7) != 5 && (m & 7) != 2) || c.size() - p < 4)
                return false;
            std::memcpy(&disp, &c[p], 4);
            p += 4;
            if (disp < 0 || disp % 16 != 0 || disp > INT32_MAX / 2)
                return false;
            result.slots.push_back(disp);
        }
        const bool hasImm = op == 0x70 || op == 0x72 || op == 0x73 || op == 0xC2 || op == 0xC6;
        if (hasImm && p >= c.size())
            return false;
        Vex v;
        v.pp = pp;
        v.opcode = op;
        v.reg = reg;
        v.rmIsReg = rmIsReg;
        v.rm = rmIsReg ? rm : (m & 7);
        v.disp = 2 * disp;
        v.hasImm = hasImm;
        v.imm = hasImm ? c[p++] : 0;
        // movhlps and movlhps have no 256-bit form: the 64-bit unpacks move the same halves.
        if (pp == 0 && rmIsReg && (op == 0x12 || op == 0x16))
        {
            v.pp = 1;
            v.opcode = op == 0x12 ? 0x15 : 0x14;
            v.vvvv = op == 0x12 ? rm : reg; // movhlps d,s = {s.high, d.high}
            v.rm = op == 0x12 ? reg : rm;
            Emit(out, v);
            lowered.back().form = Form::Binary, lowered.back().v = v;
            at = p;
            continue;
        }
        switch (FormOf(pp, op, rmIsReg))
        {
        case Form::None:
            return false;
        case Form::Move:
        case Form::Store:
        case Form::Unary:
            break;
        case Form::Binary:
            v.vvvv = reg;
            break;
        case Form::Shift:
            v.vvvv = rm;
            break;
        }
        Emit(out, v);
        lowered.back().form = FormOf(pp, op, rmIsReg), lowered.back().v = v;
        at = p;
    }
    if ((enter >= 0 && result.enter < 0) || (leave >= 0 && result.leave < 0))
        return false;
    if (!lowered.empty())
        lowered.back().to = c.size(), lowered.back().wideTo = out.size();
    result.loop = BuildLoop(c, out, lowered, true);
    result.narrowLoop = BuildLoop(c, out, lowered, false);
    if (quadDistance > 0 && !result.loop.empty())
        BuildQuad(c, lowered, enter, leave, quadDistance, polySlot, &result);
    for (const Lowered& i : lowered)
        if (i.form == Form::Store && !i.v.rmIsReg)
            result.written.push_back(i.v.disp / 2);
    for (std::vector<int32_t>* list : {&result.slots, &result.written})
    {
        std::sort(list->begin(), list->end());
        list->erase(std::unique(list->begin(), list->end()), list->end());
    }
    *pairs = std::move(result);
    return true;
}

// Operand records and their texts (see MemoryOperand.h). Number conversions follow the Windows
// C library the texts were written for: strtoul/strtoull saturate, atol is 32-bit.
#include "code/asm/MemoryOperand.h"

#include "platform/text/Numbers.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

void ResetMemoryOperand(MemoryOperand& mem)
{
    mem.symbol.Empty();
    ClearMemoryOperandAddress(mem);
}

void ClearMemoryOperandAddress(MemoryOperand& mem)
{
    mem.base = 255;
    mem.index = 255;
    mem.scale = '1';
    mem.displacement = 0;
    mem.constantName.Empty();
}

bool MemoryOperandHasAddress(const MemoryOperand& mem)
{
    return mem.base != 255 || mem.index != 255 || mem.displacement != 0 ||
           !mem.constantName.IsEmpty();
}

void SetMemoryOperandScale(MemoryOperand& mem, int code)
{
    mem.scale = code == 1 ? '2' : code == 2 ? '4' : code == 3 ? '8' : '1';
}

void ResetInstructionOperands(InstructionOperands& ops)
{
    ResetMemoryOperand(ops.mem);
    ops.reg1 = ops.reg2 = ops.stIndex = 255;
    ops.immediate = 0;
    ops.immediateName.Empty();
    ops.labelName.Empty();
}

int ParseRegisterNumber(std::string_view text)
{
    if (text.empty())
        throw std::invalid_argument("empty register name");
    if (text[0] == 'x')
    {
        if (text.size() < 4)
            throw std::invalid_argument("short xmm register name");
        return text[3] - '0';
    }
    auto at = [&](size_t i) { return i < text.size() ? text[i] : '\0'; };
    switch (at(1))
    {
    case 'b':
        return at(2) == 'x' ? 3 : 5;
    case 'c':
        return 1;
    case 'd':
        return at(2) == 'x' ? 2 : 7;
    case 's':
        return at(2) == 'i' ? 6 : 4;
    case 'l':
        return at(0) == 'c' ? 1 : 0;
    default:
        return 0;
    }
}

CString FormatRegisterName(int reg, int widthClass)
{
    static const char* const names[3][8] = {
        {"al", "cl", "dl", "bl", "ah", "ch", "dh", "bh"},
        {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"},
        {"rax", "rcx", "rdx", "rbx", "rsp", "rbp", "rsi", "rdi"},
    };
    if (reg < 0 || reg >= 8)
        return CString();
    CString text;
    switch (widthClass)
    {
    case 0:
    case 1:
    case 2:
        return CString(names[widthClass][reg]);
    case 3:
        text.Format("xmm%d", reg);
        return text;
    case 4:
        text.Format("st(%d)", reg);
        return text;
    default:
        return CString();
    }
}

CString FormatMemoryOperand(const MemoryOperand& mem)
{
    CString text = mem.symbol;
    if (!MemoryOperandHasAddress(mem))
        return text;
    CString inside;
    if (mem.base != 255)
        inside += FormatRegisterName(mem.base, 1);
    if (mem.index != 255)
    {
        if (!inside.IsEmpty())
            inside += '+';
        inside += FormatRegisterName(mem.index, 1);
        if (mem.scale != '1')
            inside.AppendFormat("*%c", mem.scale);
    }
    if (mem.displacement != 0)
    {
        if (!inside.IsEmpty())
            inside += '+';
        inside.AppendFormat("%d", mem.displacement);
        if (!mem.symbol.IsEmpty())
            inside += "byte";
    }
    if (!mem.constantName.IsEmpty())
    {
        if (!inside.IsEmpty())
            inside += '+';
        inside += mem.constantName;
    }
    return text + "[" + inside + "]";
}

CString FormatIntConstant(int32_t value)
{
    CString text;
    text.Format("%d", value);
    return text;
}

namespace
{
// "%g", or the bit pattern for what "%g" cannot carry back (-0, the infinities, NaNs).
template <class Bits, class T> CString FormatConstant(T value)
{
    CString text;
    if ((value == T(0) && std::signbit(value)) || !std::isfinite(value))
    {
        Bits bits;
        std::memcpy(&bits, &value, sizeof bits);
        text.Format("0x%llx", static_cast<unsigned long long>(bits));
    }
    else
    {
        text.Format("%g", static_cast<double>(value));
    }
    return text;
}
} // namespace

CString FormatFloatConstant(float value)
{
    return FormatConstant<uint32_t>(value);
}

CString FormatDoubleConstant(double value)
{
    return FormatConstant<uint64_t>(value);
}

namespace
{
bool IsHexInitializer(const char* text)
{
    return std::strlen(text) >= 3 && text[1] == 'x';
}

// strtoul of Windows: 32-bit, saturating at 0xFFFFFFFF.
uint32_t HexToUInt32(const char* digits)
{
    errno = 0;
    unsigned long long v = std::strtoull(digits, nullptr, 16);
    return (errno == ERANGE || v > 0xFFFFFFFFull) ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

uint64_t HexToUInt64(const char* digits)
{
    return std::strtoull(digits, nullptr, 16);
}
} // namespace

int32_t ParseIntInitializer(const char* text)
{
    if (std::strcmp(text, "true") == 0)
        return -1;
    if (std::strcmp(text, "false") == 0)
        return 0;
    if (IsHexInitializer(text))
        return static_cast<int32_t>(HexToUInt32(text + 2));
    return kestrune::Atol32(text);
}

float ParseFloatInitializer(const char* text)
{
    uint32_t bits;
    float value;
    if (std::strcmp(text, "true") == 0)
        bits = 0xFFFFFFFFu;
    else if (std::strcmp(text, "false") == 0)
        return 0.0f;
    else if (IsHexInitializer(text))
        bits = HexToUInt32(text + 2);
    else
        return static_cast<float>(kestrune::ParseDoubleC(text));
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

double ParseDoubleInitializer(const char* text)
{
    uint64_t bits;
    double value;
    if (std::strcmp(text, "true") == 0)
        bits = ~0ull;
    else if (std::strcmp(text, "false") == 0)
        return 0.0;
    else if (IsHexInitializer(text))
        bits = HexToUInt64(text + 2);
    else
        return kestrune::ParseDoubleC(text);
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

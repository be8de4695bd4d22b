// The translator's frame (operand stack, registers, invented variables, the output), its
// folding and the generators of assignments, reads and arrays. The generators of operators
// and built-in functions are in DspGenerators.cpp.
#include "code/dsp/DspTranslator.h"

#include "code/asm/MemoryOperand.h"
#include "code/dsp/DspNumbers.h"
#include "platform/debuglog/DebugOutput.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// For doubles r0 carries lanes 0 and 1, and r1 carries lanes 2 and 3. For the other types AllocXmm
// passes the same register twice.
DspOperand DspOperand::Xmm(int32_t type, uint16_t r0, uint16_t r1)
{
    DspOperand op;
    op.m_kind = SI_XMM;
    op.m_valueType = type;
    op.m_xmm[0] = r0;
    op.m_xmm[1] = r1;
    return op;
}

DspOperand DspOperand::Var(int32_t type, std::string name)
{
    DspOperand op;
    op.m_kind = SI_VAR;
    op.m_valueType = type;
    op.m_name = std::move(name);
    return op;
}

DspOperand DspOperand::Const(int32_t type, double value)
{
    DspOperand op;
    op.m_kind = SI_CONST;
    op.m_valueType = type;
    op.m_value = value;
    return op;
}

// Digits outside 0 to 3 set no flag. A full list is handled like no list: after 0, 1 and 2 the
// selection is active, and adding 3 switches it off.
void ChannelSelection::Add(int channel)
{
    if (channel >= 0 && channel < 4)
        m_channels[channel] = true;
    m_active = !(m_channels[0] && m_channels[1] && m_channels[2] && m_channels[3]);
}

// The words are searched for inside the text without regard to case; a text with none of them
// counts as float.
DspValueType ValueTypeFromText(const char* typeText)
{
    CString upper(typeText);
    upper.MakeUpper();
    if (upper.Find("DOUBLE") >= 0)
        return VT_DOUBLE;
    if (upper.Find("BOOL") >= 0)
        return VT_BOOL;
    if (upper.Find("INT") >= 0)
        return VT_INT;
    return VT_FLOAT;
}

const char* ValueTypeName(int32_t type)
{
    switch (type)
    {
    case VT_DOUBLE:
        return "double";
    case VT_BOOL:
        return "bool";
    case VT_INT:
        return "int";
    default:
        return "float";
    }
}

namespace
{
std::string TypeLetter(int32_t type)
{
    return std::string(1, ValueTypeName(type)[0]);
}

// The mangled form of a constant's value text: trimmed, upper-cased, "." to "P", "-" to "M",
// "+" removed.
std::string Mangle(const std::string& valueText)
{
    // For example "-1.5e+10" becomes "M1P5E10". Different texts may end up alike, as "1e+10" and
    // "1e10" do; GetConstantVar keeps them apart through UniqueName.
    CString text(valueText);
    text.TrimRight();
    text.TrimLeft();
    text.MakeUpper();
    std::string out;
    for (char c : text.Str())
    {
        if (c == '.')
            out += 'P';
        else if (c == '-')
            out += 'M';
        else if (c != '+')
            out += c;
    }
    return out;
}

void Throw(const char* message)
{
    throw DspTranslationError(message);
}
} // namespace

CDspTranslator::CDspTranslator() : m_grammar(*this)
{
    Reset();
}

CDspTranslator::~CDspTranslator() = default;

// Runs before and after a translation, so that names, operands and labels do not carry over to the
// next text. Run clears m_header itself.
void CDspTranslator::Reset()
{
    ResetOperands();
    m_declarations.clear();
    m_declarationIndex.clear();
    m_constants.clear();
    m_masks.clear();
    m_namedTemps.clear();
    for (auto& temps : m_stackTemps)
        temps.clear();
    m_currentDecl = DspDeclaration();
    m_code.clear();
    m_hopLabels.clear();
    m_loopLabels.clear();
    m_floatTexts.clear();
    m_doubleTexts.clear();
    m_operandName.clear();
    m_targetName.clear();
    m_assignOp = "=";
    m_loopCount.clear();
    m_readSelection.Reset();
    m_targetSelection.Reset();
    m_compatibility = 0;
    m_actionFirst = nullptr;
    m_codeSources.clear();
}

// ---- operand stack ----

DspOperand& CDspTranslator::At(int position)
{
    // Position 0 is the top of the stack. For a binary operator the right side is at 0 and the
    // left side at 1.
    if (position < 0 || position >= static_cast<int>(m_operands.size()))
        Throw("Operand stack underflow");
    return m_operands[m_operands.size() - 1 - static_cast<size_t>(position)];
}

const DspOperand& CDspTranslator::At(int position) const
{
    if (position < 0 || position >= static_cast<int>(m_operands.size()))
        Throw("Operand stack underflow");
    return m_operands[m_operands.size() - 1 - static_cast<size_t>(position)];
}

void CDspTranslator::PushOperand(const DspOperand& op)
{
    m_operands.push_back(op);
}

DspOperand CDspTranslator::PeekOperand(int position) const
{
    return At(position);
}

void CDspTranslator::PopOperand(int position)
{
    const DspOperand op = At(position);
    ReleaseXmm(op);
    m_operands.erase(m_operands.end() - 1 - position);
}

// Release comes before claim: when the new operand sits in the same register as the old one, the
// register must end up taken. In the other order it would be handed out while still in use.
void CDspTranslator::ReplaceOperand(int position, const DspOperand& op)
{
    DspOperand& slot = At(position);
    ReleaseXmm(slot);
    slot = op;
    ClaimXmm(op);
}

// The position counts the operands that remain above the new one. Position 1 slides it under the
// top, which is how compound assignments supply their left operand.
void CDspTranslator::InsertOperand(int position, const DspOperand& op)
{
    if (position < 0 || position > static_cast<int>(m_operands.size()))
        Throw("Operand stack underflow");
    m_operands.insert(m_operands.end() - position, op);
    ClaimXmm(op);
}

void CDspTranslator::ResetOperands()
{
    m_operands.clear();
    for (bool& f : m_freeXmm)
        f = true;
}

// The register table is indexed only by 0-7: an operand without a register (kNoXmm) claims
// and releases nothing.
void CDspTranslator::ReleaseXmm(const DspOperand& op)
{
    if (op.m_kind != SI_XMM)
        return;
    if (op.m_xmm[0] < 8)
        m_freeXmm[op.m_xmm[0]] = true;
    if (op.m_valueType == VT_DOUBLE && op.m_xmm[1] < 8)
        m_freeXmm[op.m_xmm[1]] = true;
}

void CDspTranslator::ClaimXmm(const DspOperand& op)
{
    if (op.m_kind != SI_XMM)
        return;
    if (op.m_xmm[0] < 8)
        m_freeXmm[op.m_xmm[0]] = false;
    if (op.m_valueType == VT_DOUBLE && op.m_xmm[1] < 8)
        m_freeXmm[op.m_xmm[1]] = false;
}

// Takes the lowest free register; when none is free, moves the deepest register operand to memory
// and hands its register over. That changes an entry of the operand stack, so an operand copied
// before the call may be stale afterwards and has to be read again with At.
DspOperand CDspTranslator::AllocXmm(int32_t type)
{
    if (type == VT_DOUBLE)
    {
        // A double is two single allocations. If the first one spills a double, it keeps that
        // operand's first register and frees the second, which the next allocation then finds in
        // the table.
        const DspOperand first = AllocXmm(VT_FLOAT);
        const DspOperand second = AllocXmm(VT_FLOAT);
        const uint16_t r1 = second.m_xmm[0] == kNoXmm ? first.m_xmm[0] : second.m_xmm[0];
        return DspOperand::Xmm(VT_DOUBLE, first.m_xmm[0], r1);
    }
    for (uint16_t r = 0; r < 8; ++r)
        if (m_freeXmm[r])
        {
            m_freeXmm[r] = false;
            return DspOperand::Xmm(type, r, r);
        }
    // Spill the register operand needed last: the deepest one on the stack.
    for (size_t i = 0; i < m_operands.size(); ++i)
    {
        if (m_operands[i].m_kind != SI_XMM)
            continue;
        const DspOperand spilled = m_operands[i];
        const std::string temp = GetStackTempVar(spilled.m_valueType);
        AddInstruction("movaps", DspOperand::Var(spilled.m_valueType, temp), spilled);
        m_operands[i] = DspOperand::Var(spilled.m_valueType, temp);
        // The caller gets one register of the type it asked for; the second register of a
        // spilled double goes back to the table.
        if (spilled.m_valueType == VT_DOUBLE && spilled.m_xmm[1] != spilled.m_xmm[0] &&
            spilled.m_xmm[1] < 8)
            m_freeXmm[spilled.m_xmm[1]] = true;
        return DspOperand::Xmm(type, spilled.m_xmm[0], spilled.m_xmm[0]);
    }
    return DspOperand::Xmm(type, kNoXmm, kNoXmm);
}

// The index is a lane number, not a register count: 0 gives the first register and 2 the one with
// lanes 2 and 3 of a double. Other combinations throw.
int CDspTranslator::GetXmm(const DspOperand& op, int index) const
{
    if (op.m_kind != SI_XMM)
        Throw("GetXmm called on non XMM");
    if (index == 0)
        return op.m_xmm[0];
    if (index == 2 && op.m_valueType == VT_DOUBLE)
        return op.m_xmm[1];
    Throw("GetXmm called with invalid index?");
    return 0;
}

// Registers and variables share one lane index, so AddInstruction can treat them alike: index 2
// gives the second register of a double, or x[2] for a variable x. A constant has no name until
// MaterializeConstant has run.
std::string CDspTranslator::GetName(const DspOperand& op, int index) const
{
    switch (op.m_kind)
    {
    case SI_XMM:
    {
        const int xmm = GetXmm(op, index);
        std::string name = "xmm";
        if (xmm >= 0 && xmm < 10)
            name += static_cast<char>('0' + xmm);
        else
            name += std::to_string(xmm);
        return name;
    }
    case SI_VAR:
    {
        if (index < 0)
            Throw("GetName called with negative index for SI_VAR");
        if (index == 0)
            return op.m_name;
        std::string name;
        name.reserve(op.m_name.size() + 4);
        name += op.m_name;
        name += '[';
        if (index < 10)
            name += static_cast<char>('0' + index);
        else
            name += std::to_string(index);
        name += ']';
        return name;
    }
    default:
        Throw("GetName called for SI_CONST");
        return std::string();
    }
}

double CDspTranslator::GetConstValue(const DspOperand& op) const
{
    if (op.m_kind != SI_CONST)
        Throw("GetConstValue called on non constant");
    return op.m_value;
}

// Turns a constant on the stack into a declared variable of the requested type, since instructions
// need a name to refer to. Other operands are left alone, so callers need not check. No register
// is involved, hence the direct write to the slot.
void CDspTranslator::MaterializeConstant(int position, int32_t type)
{
    DspOperand& op = At(position);
    if (op.m_kind != SI_CONST)
        return;
    std::string text;
    switch (type)
    {
    case VT_FLOAT:
    {
        // The value is narrowed before its text is made: 3.141592653589793 becomes "3.14159274",
        // held in _F_3P14159274 if that name is free.
        const float value = static_cast<float>(op.m_value);
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        // The cache is keyed by bit pattern because 0.0 and -0.0 compare equal though their texts
        // differ, and a NaN does not even equal itself.
        auto [it, fresh] = m_floatTexts.try_emplace(bits);
        if (fresh)
            it->second = dspnum::FloatText(value);
        text = it->second;
        break;
    }
    case VT_DOUBLE:
    {
        uint64_t bits;
        std::memcpy(&bits, &op.m_value, sizeof bits);
        auto [it, fresh] = m_doubleTexts.try_emplace(bits);
        if (fresh)
            it->second = dspnum::DoubleText(op.m_value);
        text = it->second;
        break;
    }
    case VT_BOOL:
        // A folded comparison that holds is stored as a NaN with its bits set, so NaN has to read
        // as true.
        text = (op.m_value != 0.0 || std::isnan(op.m_value)) ? "true" : "false";
        break;
    case VT_INT:
        text = std::to_string(dspnum::TruncToInt32(op.m_value));
        break;
    default:
        Throw("Unsupported Value Type");
    }
    const std::string name = GetConstantVar(text, type);
    At(position) = DspOperand::Var(type, name);
}

int32_t CDspTranslator::LookupValueType(const std::string& name) const
{
    auto it = m_declarationIndex.find(name);
    return it == m_declarationIndex.end() ? VT_FLOAT : m_declarations[it->second].m_valueType;
}

uint32_t CDspTranslator::LookupArraySize(const std::string& name) const
{
    auto it = m_declarationIndex.find(name);
    return it == m_declarationIndex.end() ? 0 : m_declarations[it->second].m_arraySize;
}

// Writes a second instruction two lanes further when both sides are double, because one register
// holds two doubles. A double stored to x at dstIndex 4 goes to x[4] and then x[6].
void CDspTranslator::AddInstruction(const char* mnemonic, const DspOperand& dst,
                                    const DspOperand& src, const std::string& immediate,
                                    int dstIndex, int srcIndex)
{
    Line(mnemonic, GetName(dst, dstIndex), GetName(src, srcIndex), immediate);
    if (dst.m_valueType == VT_DOUBLE && src.m_valueType == VT_DOUBLE)
        Line(mnemonic, GetName(dst, dstIndex + 2), GetName(src, srcIndex + 2), immediate);
}

void CDspTranslator::Line(std::string_view mnemonic, std::string_view dst, std::string_view src,
                          std::string_view immediate)
{
    m_code += mnemonic;
    m_code += ' ';
    m_code += dst;
    m_code += ',';
    m_code += src;
    if (!immediate.empty())
    {
        m_code += ',';
        m_code += immediate;
    }
    m_code += ";\r\n";
}

DspOperand CDspTranslator::KOp(int32_t type, const std::string& text)
{
    return DspOperand::Var(type, GetConstantVar(text, type));
}

// Tells whether the current assignment will use a lane of its value, which lets AddArrayRead skip
// the others. With the single target channel 2 just lane 2 counts, because the assignment copies
// from that lane; otherwise the selected lanes count, or all four without a selection.
bool CDspTranslator::LaneComputed(int lane) const
{
    if (m_targetSelection.m_channel >= 0)
        return lane == m_targetSelection.m_channel;
    return !m_targetSelection.m_active || m_targetSelection.m_channels[lane];
}

// ---- invented variables ----

// An invented name is declared once and is never one of the user's names: a taken name gets
// the first free suffix "_2", "_3" ...
std::string CDspTranslator::UniqueName(const std::string& base) const
{
    if (m_declarationIndex.find(base) == m_declarationIndex.end())
        return base;
    for (int n = 2;; ++n)
    {
        std::string name = base + "_" + std::to_string(n);
        if (m_declarationIndex.find(name) == m_declarationIndex.end())
            return name;
    }
}

void CDspTranslator::AddRecord(DspDeclaration record)
{
    // The index stores the record's position, taken before the push. Removing or moving a record
    // would make the lookups return another variable's type and size.
    m_declarationIndex.emplace(record.m_name, m_declarations.size());
    m_declarations.push_back(std::move(record));
}

// Returns the variable that holds this value and creates it on first use. The key is type plus
// initialiser, so 1 as float and 1 as int are two variables, _F_1 and _I_1. The text 0.5 as float
// gives "=0.5" and _F_0P5.
std::string CDspTranslator::GetConstantVar(const std::string& valueText, int32_t type)
{
    const std::string init = "=" + valueText;
    auto it = m_constants.find({type, init});
    if (it != m_constants.end())
        return it->second;
    std::string name = "_";
    name += static_cast<char>(ValueTypeName(type)[0] - 'a' + 'A');
    name += "_" + Mangle(valueText);
    name = UniqueName(name);
    DspDeclaration record;
    record.m_name = name;
    record.m_typeText = ValueTypeName(type);
    record.m_valueType = type;
    record.m_isConstant = true;
    record.m_initText = init;
    AddRecord(std::move(record));
    m_constants[{type, init}] = name;
    return name;
}

// Builds a mask for andps: a lane of set bits is kept, a zero lane is cleared. Flags 1,0,1,0 give
// the name _m_1010 and the initialiser "={0xffffffff,0,0xffffffff,0}". Equal flags share one
// variable.
std::string CDspTranslator::GetChannelMaskVar(const bool flags[4])
{
    std::string digits, init = "={";
    for (int i = 0; i < 4; ++i)
    {
        digits += flags[i] ? '1' : '0';
        init += flags[i] ? "0xffffffff" : "0";
        init += i < 3 ? "," : "}";
    }
    auto it = m_masks.find(digits);
    if (it != m_masks.end())
        return it->second;
    DspDeclaration record;
    record.m_name = UniqueName("_m_" + digits);
    record.m_typeText = "float";
    record.m_valueType = VT_FLOAT;
    record.m_isConstant = true;
    record.m_initText = init;
    const std::string name = record.m_name;
    AddRecord(std::move(record));
    m_masks[digits] = name;
    return name;
}

// A temporary is in use as long as a stack operand bears its name; after that it is handed out
// again. Nothing reserves the returned name: put it on the stack before asking for another of the
// same type, or the same name comes back.
std::string CDspTranslator::GetStackTempVar(int32_t type)
{
    std::vector<std::string>& temps = m_stackTemps[type >= 0 && type < 4 ? type : 0];
    for (size_t n = 0;; ++n)
    {
        if (n == temps.size())
        {
            DspDeclaration record;
            record.m_name = UniqueName("__" + TypeLetter(type) + "_st" + std::to_string(n + 1));
            record.m_typeText = ValueTypeName(type);
            record.m_valueType = type;
            temps.push_back(record.m_name);
            AddRecord(std::move(record));
        }
        const std::string& name = temps[n];
        bool used = false;
        for (const DspOperand& op : m_operands)
            used = used || (op.m_kind == SI_VAR && op.m_name == name);
        if (!used)
            return name;
    }
}

// One variable per base and type serves the whole program, for instance _i_tmp for "tmp" as int.
// The next user overwrites it, so it may bridge a few instructions but must not hold a result
// across further reads.
std::string CDspTranslator::GetNamedTempVar(const std::string& base, int32_t type)
{
    auto it = m_namedTemps.find({type, base});
    if (it != m_namedTemps.end())
        return it->second;
    DspDeclaration record;
    record.m_name = UniqueName("_" + TypeLetter(type) + "_" + base);
    record.m_typeText = ValueTypeName(type);
    record.m_valueType = type;
    const std::string name = record.m_name;
    AddRecord(std::move(record));
    m_namedTemps[{type, base}] = name;
    return name;
}

// ---- type matching and casts ----

void CDspTranslator::MatchOperandTypes(int right, int left, bool bitMode)
{
    // Brings two operands to a common type before an instruction combines them. The wider type
    // wins, in the order bool, int, float, double, and a constant takes the type of the other
    // side. Two bools both become float. Two constants are left as they are for the folding
    // functions.
    const DspOperand r = At(right);
    const DspOperand l = At(left);
    const bool rc = r.m_kind == SI_CONST, lc = l.m_kind == SI_CONST;
    if (rc && lc)
        return;
    if (rc)
    {
        if (l.m_valueType == VT_BOOL)
            CastOperand(left, VT_FLOAT, bitMode);
        MaterializeConstant(right, At(left).m_valueType);
        return;
    }
    if (lc)
    {
        if (r.m_valueType == VT_BOOL)
            CastOperand(right, VT_FLOAT, bitMode);
        MaterializeConstant(left, At(right).m_valueType);
        return;
    }
    if (r.m_valueType == l.m_valueType)
    {
        if (r.m_valueType == VT_BOOL)
        {
            CastOperand(right, VT_FLOAT, bitMode);
            CastOperand(left, VT_FLOAT, bitMode);
        }
        return;
    }
    auto rank = [](int32_t t) {
        return t == VT_DOUBLE ? 3 : t == VT_FLOAT ? 2 : t == VT_INT ? 1 : 0;
    };
    if (rank(r.m_valueType) > rank(l.m_valueType))
        CastOperand(left, r.m_valueType, bitMode);
    else
        CastOperand(right, l.m_valueType, bitMode);
}

// Converts an operand and puts a register with the result in its place. Constants are skipped, as
// they get their type in MaterializeConstant. In bit mode bool and int are taken as float bit
// patterns, so casting them to float changes the label and emits nothing, which keeps masks
// intact.
void CDspTranslator::CastOperand(int position, int32_t type, bool bitMode)
{
    const DspOperand start = At(position);
    if (start.m_kind == SI_CONST)
        return;
    int32_t s = start.m_valueType, t = type;
    if (bitMode)
    {
        if (s == VT_BOOL || s == VT_INT)
            s = VT_FLOAT;
        if (t == VT_INT)
            t = VT_FLOAT;
    }
    if (s == t)
    {
        At(position).m_valueType = type;
        return;
    }
    Append(std::string("\r\n// -> Cast operand to ") + ValueTypeName(type) + " \r\n");
    if (s < VT_FLOAT || s > VT_INT || t < VT_FLOAT || t > VT_INT)
        Throw("Unsupported Value Type");
    // No branch below converts directly between bool and double, so the cast takes two steps
    // through float.
    if ((s == VT_BOOL && t == VT_DOUBLE) || (s == VT_DOUBLE && t == VT_BOOL))
    {
        CastOperand(position, VT_FLOAT, bitMode);
        CastOperand(position, type, bitMode);
        return;
    }
    const DspOperand r = AllocXmm(t);
    DspOperand temp;
    bool hasTemp = false;
    if ((s == VT_DOUBLE && (t == VT_FLOAT || t == VT_INT)))
    {
        temp = AllocXmm(t);
        hasTemp = true;
    }
    // Read again: the allocation may have spilled the operand itself.
    const DspOperand src = At(position);
    const std::string R = GetName(r, 0);
    const std::string S = GetName(src, 0);
    // Evaluated on demand, because asking for lane 2 of an operand in a single register throws in
    // GetXmm.
    auto s2 = [&] { return GetName(src, 2); };
    if (t == VT_DOUBLE)
    {
        const char* m = s == VT_FLOAT ? "cvtps2pd" : "cvtdq2pd";
        const std::string R2 = GetName(r, 2);
        Line(m, R, S);
        if (src.m_kind == SI_XMM)
        {
            // The packed conversion reads the two low lanes of its source, so the high ones are
            // first moved down into R2 and converted there. A variable needs no move, as its lane
            // 2 can be addressed by name.
            Line("movhlps", R2, S);
            Line(m, R2, R2);
        }
        else
        {
            Line(m, R2, s2());
        }
    }
    else if (s == VT_DOUBLE)
    {
        const char* m = t == VT_FLOAT ? "cvtpd2ps" : "cvttpd2dq";
        const std::string T = GetName(temp, 0);
        Line(m, R, S);
        Line(m, T, s2());
        // Both conversions leave two results in the low half of their register. The selector 68 is
        // binary 01000100: lanes 0 and 1 of R, then lanes 0 and 1 of T, which puts the four
        // results in order.
        Line("shufps", R, T, "68");
    }
    else if (t == VT_FLOAT && s == VT_INT)
        Line("cvtdq2ps", R, S);
    else if (t == VT_FLOAT && s == VT_BOOL)
    {
        Line("xorps", R, R);
        // Predicate 4 is not-equal and also holds for NaN, so a true mask is recognised although
        // its set bits form a NaN. The outcome, all ones or zero, then keeps or clears the bits of
        // 1.0.
        Line("cmpps", R, S, "4");
        Line("andps", R, K(VT_FLOAT, "1"));
    }
    else if (t == VT_INT && s == VT_FLOAT)
        Line("cvttps2dq", R, S);
    else if (t == VT_INT && s == VT_BOOL)
    {
        Line("xorps", R, R);
        Line("cmpps", R, S, "4");
        Line("pand", R, K(VT_INT, "1"));
    }
    else // to bool
    {
        Line("xorps", R, R);
        Line("cmpps", R, S, "4");
    }
    DspOperand result = r;
    // The requested type is recorded, not t, which bit mode may have changed from int to float.
    result.m_valueType = type;
    ReplaceOperand(position, result);
    // The temporary is not on the stack, so no pop would free it.
    if (hasTemp)
        ReleaseXmm(temp);
}

// ---- folding ----

namespace
{
uint64_t Bits(double v)
{
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}
double FromBits(uint64_t b)
{
    double v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}
// Truth is the pattern with 64 set bits, so that the folded &, |, ~ and the conditional can use it
// as a mask, like a lane of ones in the packed instructions.
const double kTrue = FromBits(~0ull);
} // namespace

// With an operand that is no constant it returns false and touches neither stack nor output, so
// code can still be generated. The other folding functions keep to the same contract.
bool CDspTranslator::FoldComparison(int code)
{
    if (At(0).m_kind != SI_CONST || At(1).m_kind != SI_CONST)
        return false;
    Append(" -> optimized out");
    const double l = At(1).m_value, r = At(0).m_value;
    bool result = false;
    switch (code)
    {
    case 0:
        result = l == r;
        break;
    case 1:
        result = l < r;
        break;
    case 2:
        result = l <= r;
        break;
    case 4:
        result = l != r;
        break;
    case 5:
        result = l >= r;
        break;
    case 6:
        result = l > r;
        break;
    default:
        Throw("Unsupported Comparison Type");
    }
    // The result keeps the left operand's type. For 3 < 5 with code 1, the 5 is popped and the 3,
    // now on top, is replaced by kTrue.
    DspOperand folded = At(1);
    folded.m_value = result ? kTrue : 0.0;
    PopOperand(0);
    ReplaceOperand(0, folded);
    return true;
}

bool CDspTranslator::FoldConditional()
{
    if (At(0).m_kind != SI_CONST || At(1).m_kind != SI_CONST || At(2).m_kind != SI_CONST)
        return false;
    Append(" -> optimized out");
    const uint64_t c = Bits(At(2).m_value), a = Bits(At(1).m_value), b = Bits(At(0).m_value);
    DspOperand folded = At(2);
    // A bitwise choice: the condition kTrue passes a, 0.0 passes b. The condition lies at position
    // 2, below both values, and after the two pops it is on top, where the result replaces it.
    folded.m_value = FromBits((c & a) | (~c & b));
    PopOperand(0);
    PopOperand(0);
    ReplaceOperand(0, folded);
    return true;
}

bool CDspTranslator::FoldSimpleOperation(char op)
{
    if (At(0).m_kind != SI_CONST || At(1).m_kind != SI_CONST)
        return false;
    Append(" -> optimized out");
    const double l = At(1).m_value, r = At(0).m_value;
    double v = 0.0;
    // Shifts work on 32-bit integers, the other operations on doubles. The count keeps its low
    // five bits, so 33 shifts by 1.
    const int32_t a = dspnum::TruncToInt32(l);
    const uint32_t n = static_cast<uint32_t>(dspnum::TruncToInt32(r)) & 31u;
    switch (op)
    {
    case '+':
        v = l + r;
        break;
    case '-':
        v = l - r;
        break;
    case '*':
        v = l * r;
        break;
    case '/':
        // Dividing by zero gives an infinity or a NaN rather than an exception; FloatText and
        // DoubleText can write both.
        v = l / r;
        break;
    case '%':
        v = std::fmod(l, r);
        break;
    case '^':
        v = std::pow(l, r);
        break;
    case '&':
        v = FromBits(Bits(l) & Bits(r));
        break;
    case '|':
        v = FromBits(Bits(l) | Bits(r));
        break;
    case '~':
        // Between two operands this sign is exclusive or, while '^' is the power.
        v = FromBits(Bits(l) ^ Bits(r));
        break;
    case '<':
        v = static_cast<int32_t>(static_cast<uint32_t>(a) << n);
        break;
    case '>':
        // The unsigned type brings in zeros, while '}' below repeats the sign bit: -8 shifted by 1
        // gives 2147483644 here and -4 there.
        v = static_cast<int32_t>(static_cast<uint32_t>(a) >> n);
        break;
    case '}':
        v = a >> n;
        break;
    default:
        Throw("Unsupported Simple Operation type");
    }
    DspOperand folded = At(1);
    folded.m_value = v;
    PopOperand(0);
    ReplaceOperand(0, folded);
    return true;
}

bool CDspTranslator::FoldSingleOperandFunction(int code)
{
    if (At(0).m_kind != SI_CONST)
        return false;
    Append(" -> optimized out");
    const double x = At(0).m_value;
    double v = 0.0;
    switch (code)
    {
    case 0:
        v = FromBits(Bits(x) & ~(1ull << 63));
        break;
    case 7:
        v = std::floor(x);
        break;
    case 8:
        v = std::ceil(x);
        break;
    default:
        Throw("Unsupported Single Operand function type");
    }
    DspOperand folded = At(0);
    folded.m_value = v;
    ReplaceOperand(0, folded);
    return true;
}

bool CDspTranslator::FoldTwoOperandFunction(int code)
{
    if (At(0).m_kind != SI_CONST || At(1).m_kind != SI_CONST)
        return false;
    Append(" -> optimized out");
    const double l = At(1).m_value, r = At(0).m_value;
    double v = l;
    // Code 18 picks the larger value and 19 the smaller. With a NaN on either side the comparison
    // fails and the left value stays.
    if (code == 18)
        v = l < r ? r : l;
    else if (code == 19)
        v = l > r ? r : l;
    else
        Throw("Unsupported Two Operand function type");
    DspOperand folded = At(1);
    folded.m_value = v;
    PopOperand(0);
    ReplaceOperand(0, folded);
    return true;
}

bool CDspTranslator::FoldUnaryOperation(char op)
{
    if (At(0).m_kind != SI_CONST)
        return false;
    Append(" -> optimized out");
    const uint64_t b = Bits(At(0).m_value);
    DspOperand folded = At(0);
    if (op == '-')
        folded.m_value = FromBits(b ^ (1ull << 63));
    else if (op == '~')
        folded.m_value = FromBits(~b);
    else
        Throw("Unsupported Unary Operation type");
    ReplaceOperand(0, folded);
    return true;
}

// ---- operand reads ----

void CDspTranslator::LoadSelectedDoublePair(const DspOperand& reg, const std::string& name,
                                            int base, const ChannelSelection& sel)
{
    for (int half = 0; half < 2; ++half)
    {
        const int a = 2 * half, b = a + 1;
        const std::string R = GetName(reg, 2 * half);
        // movlpd and movhpd write one half of the register and keep the other, so a register with
        // an unselected lane is zeroed first. With lanes 0 and 3 selected, the first register gets
        // lane 0 and a zero, the second a zero and lane 3.
        if (sel.m_active && !(sel.m_channels[a] && sel.m_channels[b]))
            Line("xorps", R, R);
        if (!sel.m_active || sel.m_channels[a])
            Append("movlpd " + R + "," + name + "[" +
                   std::to_string(base + (sel.m_channel >= 0 ? sel.m_channel : a)) + "];\r\n");
        if (!sel.m_active || sel.m_channels[b])
            Append("movhpd " + R + "," + name + "[" +
                   std::to_string(base + (sel.m_channel >= 0 ? sel.m_channel : b)) + "];\r\n");
    }
}

// Pushes the scalar named in m_operandName. With a channel selection the value is copied into a
// register and shuffled or masked there, so the variable stays unchanged; without one the
// variable's name is pushed and no code is written.
void CDspTranslator::AddOperandRead()
{
    const std::string& n = m_operandName;
    const int32_t t = LookupValueType(n);
    const ChannelSelection sel = m_readSelection;
    // The selection belongs to this operand alone and is cleared before any path returns, so it
    // cannot reach the next read.
    m_readSelection.Reset();
    if (sel.m_active || sel.m_channel >= 0)
    {
        if (t == VT_DOUBLE)
        {
            Append("\r\n// Deal with channel selection/broadcast of double operand '" + n +
                   "'\r\n");
            const DspOperand r = AllocXmm(VT_DOUBLE);
            LoadSelectedDoublePair(r, n, 0, sel);
            PushOperand(r);
        }
        else
        {
            Append("\r\n// Deal with channel selection/broadcast of float/int operand '" + n +
                   "'\r\n");
            const DspOperand r = AllocXmm(t);
            const std::string R = GetName(r, 0);
            Append("movaps " + R + "," + n + ";\r\n");
            // 85 is binary 01010101, so multiplying it by the channel puts the same number in the
            // four selector fields: channel 2 gives 170, binary 10101010, and the lanes are filled
            // from lane 2.
            if (sel.m_channel >= 0)
                Append("shufps " + R + "," + R + "," + std::to_string(85 * sel.m_channel) +
                       "; \r\n");
            if (sel.m_active)
                Append("andps " + R + "," + GetChannelMaskVar(sel.m_channels) + "; \r\n");
            PushOperand(r);
        }
        return;
    }
    // These names go on the stack as values, so that expressions of them can fold. A compatibility
    // value of 1 reads them as variables instead.
    if (m_compatibility != 1)
    {
        if (n == "PI" || n == "DPI")
        {
            PushOperand(DspOperand::Const(VT_DOUBLE, 3.141592653589793));
            return;
        }
        if (n == "E" || n == "DE")
        {
            PushOperand(DspOperand::Const(VT_DOUBLE, 2.718281828459045));
            return;
        }
        if (n == "SQRT2" || n == "DSQRT2")
        {
            PushOperand(DspOperand::Const(VT_DOUBLE, 1.4142135623730951));
            return;
        }
    }
    PushOperand(DspOperand::Var(t, n));
}

// ---- arrays ----

void CDspTranslator::AddArrayIndexLimiting(int position, const std::string& arrayName)
{
    // Forces the index into 0 to size - 1 and leaves it as an int, either a constant or in a
    // register. AddArrayRead and AddArrayAssignment depend on those two outcomes.
    const int64_t maxIndex = static_cast<int64_t>(LookupArraySize(arrayName)) - 1;
    Append("\r\n// Array index range check");
    DspOperand s = At(position);
    if (s.m_kind == SI_CONST)
    {
        Append("->optimized out\r\n");
        double v = s.m_value;
        // With 8 elements, -3 and NaN become 0 and 9 becomes 7. A fraction such as 2.7 stays and
        // is cut later by TruncToInt32.
        if (std::isnan(v) || v < 0)
            v = 0;
        if (v > static_cast<double>(maxIndex))
            v = static_cast<double>(maxIndex);
        s.m_valueType = VT_INT;
        s.m_value = v;
        ReplaceOperand(position, s);
        return;
    }
    Append("\r\n");
    CastOperand(position, VT_FLOAT, false);
    DspOperand r = At(position);
    // The limits overwrite the register, so a variable is copied first and keeps its value.
    if (r.m_kind != SI_XMM)
    {
        r = AllocXmm(VT_FLOAT);
        AddInstruction("movaps", r, At(position));
    }
    const std::string R = GetName(r, 0);
    // maxps returns its second operand when one is NaN, so a NaN index becomes 0 as in the
    // constant case. Limiting comes before the conversion, because cvttps2dq turns a float too
    // large for an int into the smallest int.
    Line("maxps", R, K(VT_FLOAT, "0"));
    Line("minps", R, K(VT_FLOAT, std::to_string(maxIndex)));
    Line("cvttps2dq", R, R);
    r.m_valueType = VT_INT;
    ReplaceOperand(position, r);
}

// Expects the limited index on top and the array's name below, and replaces both by a register
// with the element. Returning false leaves the channel selection in place for the general path in
// AddArrayRead.
bool CDspTranslator::AddArrayReadConstIndex()
{
    if (At(0).m_kind != SI_CONST)
        return false;
    const std::string a = At(1).m_name;
    const int k = dspnum::TruncToInt32(At(0).m_value);
    // An element spans four lanes, so index 3 starts at lane 12 and the second half of a double
    // element at lane 14.
    const int b = 4 * k;
    const int32_t t = LookupValueType(a);
    const ChannelSelection sel = m_readSelection;
    m_readSelection.Reset();
    const std::string element = a + "[" + std::to_string(k) + "]";
    DspOperand r;
    if (sel.m_active || sel.m_channel >= 0)
    {
        if (t == VT_DOUBLE)
        {
            Append("\r\n// Read from '" + element +
                   "' and deal with channel selection/broadcast of double \r\n");
            r = AllocXmm(VT_DOUBLE);
            LoadSelectedDoublePair(r, a, b, sel);
        }
        else
        {
            Append("\r\n// Read from '" + element +
                   "' and deal with channel selection/broadcast of float/int\r\n");
            r = AllocXmm(t);
            const std::string R = GetName(r, 0);
            Append("movaps " + R + "," + a + "[" + std::to_string(b) + "];\r\n");
            if (sel.m_channel >= 0)
                Append("shufps " + R + "," + R + "," + std::to_string(85 * sel.m_channel) +
                       "; \r\n");
            if (sel.m_active)
                Append("andps " + R + "," + GetChannelMaskVar(sel.m_channels) + "; \r\n");
        }
    }
    else
    {
        Append("\r\n// Read from '" + element + "'\r\n");
        r = AllocXmm(t);
        Append("movaps " + GetName(r, 0) + "," + a + "[" + std::to_string(b) + "];\r\n");
        if (t == VT_DOUBLE)
            Append("movaps " + GetName(r, 2) + "," + a + "[" + std::to_string(b + 2) + "];\r\n");
    }
    PopOperand(0);
    ReplaceOperand(0, r);
    return true;
}

// The lanes of a computed index may point to different elements, so the result is collected lane
// by lane through eax into a temporary. A constant index, tested after limiting, takes the shorter
// path.
void CDspTranslator::AddArrayRead()
{
    const std::string a = At(1).m_name;
    AddArrayIndexLimiting(0, a);
    if (AddArrayReadConstIndex())
        return;
    const DspOperand x = At(0);
    if (x.m_kind != SI_XMM)
        Throw("AddArrayIndexLimiting pushed wrong type to stack");
    const ChannelSelection sel = m_readSelection;
    m_readSelection.Reset();
    const int32_t t = LookupValueType(a);
    Append("\r\n// Move array index to var\r\n");
    const std::string T = GetNamedTempVar("tmp", VT_INT);
    const std::string X = GetName(x, 0);
    // Turns the index into a byte offset: four 4-byte lanes make 16 bytes, four doubles 32. Index
    // 3 becomes 48 or 96.
    Append("pslld " + X + "," + (t == VT_DOUBLE ? "5" : "4") + ";\r\n");
    Append("movaps " + T + "," + X + ";\r\n");
    Append("\r\n// Read from Array '" + a + "'\r\n");
    Append("push eax;\r\n");
    // The result stays on the operand stack while later operands may be read, so it needs a stack
    // temporary. The offsets are used up here and can live in the shared "tmp".
    const std::string d = GetStackTempVar(t);
    for (int i = 0; i < 4; ++i)
    {
        if (!LaneComputed(i))
            continue;
        const int s = sel.m_channel >= 0 ? sel.m_channel : i;
        const std::string e = s == 0 ? "[eax]" : "[eax+" + std::to_string(s) + "]";
        const std::string lane = "[" + std::to_string(i) + "]";
        const bool zero = sel.m_active && !sel.m_channels[i];
        if (t == VT_DOUBLE)
        {
            Append(zero ? "fldz; " : "mov eax," + T + lane + "; dfld " + a + e + "; ");
            Append("dfstp " + d + lane + ";\r\n");
        }
        else if (zero)
            Append("mov " + d + lane + ",0;\r\n");
        else
            Append("mov eax," + T + lane + "; mov eax," + a + e + "; mov " + d + lane +
                   ",eax;\r\n");
    }
    Append("pop eax;\r\n");
    PopOperand(0);
    ReplaceOperand(0, DspOperand::Var(t, d));
}

// Expects the value on top and the index below it. A constant index turns the job into an
// assignment to a fixed element; a computed one is stored lane by lane, since the lanes may go to
// different elements.
void CDspTranslator::AddArrayAssignment()
{
    const std::string a = m_targetName;
    AddArrayIndexLimiting(1, a);
    const DspOperand index = At(1);
    if (index.m_kind == SI_CONST)
    {
        AddAssignment(dspnum::TruncToInt32(index.m_value));
        ResetOperands();
        return;
    }
    if (index.m_kind == SI_VAR)
        Throw("AddArrayIndexLimiting pushed wrong type to stack");
    const int32_t t = LookupValueType(a);
    Append("\r\n// Move array index to var\r\n");
    // The offsets need a name of their own: for an int array the value further down may be stored
    // in "tmp" as int, which would overwrite them if they shared that variable.
    const std::string I = GetNamedTempVar("idx", VT_INT);
    const std::string X = GetName(index, 0);
    Append("pslld " + X + "," + (t == VT_DOUBLE ? "5" : "4") + ";\r\n");
    Append("movaps " + I + "," + X + ";\r\n");
    Append("push eax;\r\n");
    auto laneRef = [](int i)
    { return i == 0 ? std::string("[eax]") : "[eax+" + std::to_string(i) + "]"; };
    // For "+=" the old contents are gathered into a variable and inserted under the value as the
    // left operand, with the index still beneath both. The operator is the first character, here
    // '+'.
    if (!m_assignOp.empty() && m_assignOp[0] != '=')
    {
        const std::string c = GetNamedTempVar(a, t);
        for (int i = 0; i < 4; ++i)
        {
            const std::string lane = "[" + std::to_string(i) + "]";
            Append("mov eax," + I + lane + "; ");
            if (t == VT_DOUBLE)
                Append("dfld " + a + laneRef(i) + "; dfstp " + c + lane + ";\r\n");
            else
                Append("mov eax," + a + laneRef(i) + "; mov " + c + lane + ",eax;\r\n");
        }
        InsertOperand(1, DspOperand::Var(t, c));
        AddSimpleOperation(m_assignOp[0]);
    }
    // A constant becomes a variable of the array's type at once, and the cast then finds equal
    // types. Other operands pass the first call untouched and are converted by the second.
    MaterializeConstant(0, t);
    CastOperand(0, t, false);
    Append("\r\n// Assign to Array '" + a + "'\r\n");
    const DspOperand v = At(0);
    std::string s;
    // The moves below address single lanes by name, which a register does not offer, so a register
    // value goes to memory first.
    if (v.m_kind == SI_XMM)
    {
        s = GetNamedTempVar("tmp", t);
        AddInstruction("movaps", DspOperand::Var(t, s), v);
    }
    else
        s = v.m_name;
    if (t != VT_DOUBLE)
        Append("push ecx;\r\n");
    for (int i = 0; i < 4; ++i)
    {
        if (m_targetSelection.m_active && !m_targetSelection.m_channels[i])
            continue;
        // A single channel is a broadcast: channel 1 sends lane 1 of the value to each lane
        // written.
        const int src = m_targetSelection.m_channel >= 0 ? m_targetSelection.m_channel : i;
        const std::string from = s + "[" + std::to_string(src) + "]";
        Append("mov eax," + I + "[" + std::to_string(i) + "]; ");
        if (t == VT_DOUBLE)
            Append("dfld " + from + "; dfstp " + a + laneRef(i) + ";\r\n");
        else
            Append("mov ecx," + from + "; mov " + a + laneRef(i) + ",ecx;\r\n");
    }
    if (t != VT_DOUBLE)
        Append("pop ecx;\r\n");
    Append("pop eax;\r\n");
    ResetOperands();
}

// ---- assignment ----

void CDspTranslator::AddAssignment(int element)
{
    // Assigns the value on top of the stack to m_targetName. Lanes of an array element start at 4
    // * element, so lane 3 of element 2 is n[11]; element 0 also serves scalars. The operands stay
    // on the stack, and AddArrayAssignment clears them after its call.
    const std::string n = m_targetName;
    const int32_t o = LookupValueType(n);
    const std::string suffix = element != 0 ? "[" + std::to_string(element) + "]" : "";
    const int b = 4 * element;
    const DspOperand target = DspOperand::Var(o, n);
    if (!m_assignOp.empty() && m_assignOp[0] != '=')
    {
        if (element != 0)
        {
            // A variable operand has no place for an element offset, so the old content of a later
            // element is loaded into a register; element 0 can be named directly.
            const DspOperand j = AllocXmm(o);
            AddInstruction("movaps", j, target, std::string(), 0, b);
            InsertOperand(1, j);
        }
        else
            InsertOperand(1, target);
        AddSimpleOperation(m_assignOp[0]);
    }
    MaterializeConstant(0, o);
    CastOperand(0, o, false);
    const ChannelSelection& sel = m_targetSelection;
    auto targetLane = [&](int lane) { return n + "[" + std::to_string(b + lane) + "]"; };
    if (!sel.m_active && sel.m_channel < 0)
    {
        Append("\r\n// Assignment to '" + n + suffix + "'\r\n");
        DspOperand r = At(0);
        // movaps cannot go from memory to memory, so a variable passes through a register.
        if (r.m_kind != SI_XMM)
        {
            r = AllocXmm(o);
            AddInstruction("movaps", r, At(0));
        }
        AddInstruction("movaps", target, r, std::string(), b, 0);
        return;
    }
    if (o == VT_DOUBLE)
    {
        Append("\r\n// Broadcast/Selective assignment to double '" + n + suffix + "'\r\n");
        const DspOperand v = At(0);
        std::string x = v.m_name;
        if (v.m_kind == SI_XMM)
        {
            x = GetNamedTempVar("tmp", VT_DOUBLE);
            AddInstruction("movaps", DspOperand::Var(VT_DOUBLE, x), v);
        }
        // The order of lanes does not matter even if the source is the target itself: the lane a
        // broadcast reads from is overwritten only with its own value.
        for (int i = 0; i < 4; ++i)
        {
            if (sel.m_active && !sel.m_channels[i])
                continue;
            const int s = sel.m_channel >= 0 ? sel.m_channel : i;
            Append("dfld " + x + "[" + std::to_string(s) + "]; dfstp " + targetLane(i) + ";\r\n");
        }
        return;
    }
    if (sel.m_active)
    {
        Append("\r\n// Broadcast/Selective assignment to float/int '" + n + suffix + "'\r\n");
        const DspOperand v = At(0);
        std::string x = v.m_name;
        if (v.m_kind == SI_XMM)
        {
            x = GetNamedTempVar("tmp", o);
            AddInstruction("movaps", DspOperand::Var(o, x), v);
        }
        Append("push eax;\r\n");
        for (int i = 0; i < 4; ++i)
        {
            if (!sel.m_channels[i])
                continue;
            const int s = sel.m_channel >= 0 ? sel.m_channel : i;
            Append("mov eax," + x + "[" + std::to_string(s) + "]; mov " + targetLane(i) +
                   ",eax;\r\n");
        }
        Append("pop eax;\r\n");
        return;
    }
    Append("\r\n// Broadcast assignment to float/int '" + n + suffix + "'\r\n");
    DspOperand r = At(0);
    if (r.m_kind != SI_XMM)
    {
        r = AllocXmm(o);
        AddInstruction("movaps", r, At(0));
    }
    const std::string R = GetName(r, 0);
    // The value is used up here, so its register may be shuffled in place.
    Append("shufps " + R + "," + R + "," + std::to_string(85 * sel.m_channel) + "; \r\n");
    Append("movaps " + (element == 0 ? n : n + "[" + std::to_string(b) + "]") + "," + R + ";\r\n");
}

// ---- translation ----

std::string CDspTranslator::BuildDeclarationBlock() const
{
    // Joins neighbours of the same type into statements of at most five names and keeps their
    // order. Seven floats a to g become "float a, b, c, d, e;" and "float f, g;".
    std::string block, type;
    int count = 0;
    for (const DspDeclaration& d : m_declarations)
    {
        if (d.m_typeText != type || count == 5 || block.empty())
        {
            if (!block.empty())
                block += ";\r\n";
            type = d.m_typeText;
            block += type + " ";
            count = 0;
        }
        else
            block += ", ";
        block += d.m_name;
        if (d.m_arraySize > 0)
            block += "[" + std::to_string(d.m_arraySize) + "]";
        block += d.m_initText;
        ++count;
    }
    if (!block.empty())
        block += ";\r\n";
    return block;
}

// The grammar calls back into this object while it parses, and the actions fill the code and the
// declarations. The declaration block is built afterwards, since variables are invented during
// generation, yet it is placed before the code.
DspTranslation CDspTranslator::Run(const CString& text, const std::function<void()>* step)
{
    Reset();
    m_header.clear();
    DspTranslation result;
    const std::string& source = text.Str();
    // The grammar reads up to the terminating zero.
    const size_t length = std::strlen(source.c_str());
    m_textStart = source.c_str();
    // Generated text runs to some fifteen times its source: room for it up front.
    m_code.reserve(std::min<size_t>(16 * length + 4096, size_t{1} << 22));
    try
    {
        const DspGrammar::Result parse = m_grammar.Parse(source.c_str(), source.c_str() + length);
        m_actionFirst = nullptr; // what runs from here belongs to no construct
        if (!parse.full)
            result.errorOffset = static_cast<int>(parse.stop - source.c_str());
        else
        {
            // The step runs before the declaration block is built and before Reset, so the
            // translator's state is still there. A DspTranslationError it throws counts as a
            // failed translation.
            if (step)
                (*step)();
            result.ok = true;
        }
    }
    catch (const DspTranslationError& e)
    {
        result.error = e.what();
        // Known when an action threw; for an error from the step the pointer has been cleared.
        if (m_actionFirst)
            result.errorConstruct = static_cast<int>(m_actionFirst - source.c_str());
        kestrune::OutputDebugString(CString("DSP Code Error: ") + e.what() + "\r\n");
    }
    std::string out;
    if (result.ok)
    {
        const std::string block = BuildDeclarationBlock();
        out.reserve(m_header.size() + block.size() + m_code.size());
        out += m_header;
        out += block;
        out += m_code;
        // codeSources counts from the start of m_code, so the length of what precedes the code is
        // kept for SourceOfLine.
        result.codeStart = m_header.size() + block.size();
        result.codeSources = std::move(m_codeSources);
    }
    else
        out = m_header;
    result.text = CString(std::move(out));
    Reset();
    m_textStart = nullptr;
    return result;
}

int DspTranslation::SourceOfLine(int line) const
{
    // Lines count from 1. The result is -1 for a line ahead of the generated code or past the end,
    // and for code before the first recorded source.
    const std::string& all = text.Str();
    size_t at = 0;
    for (int k = 1; k < line && at != std::string::npos; ++k)
        if ((at = all.find('\n', at)) != std::string::npos)
            ++at;
    if (line < 1 || at == std::string::npos || at < codeStart)
        return -1;
    const size_t inCode = at - codeStart;
    int source = -1;
    // The pairs must rise by code offset, as the search stops at the first one beyond the line.
    // With (0,10) and (50,30), a line starting at 49 belongs to 10 and one at 50 to 30.
    for (const auto& [code, from] : codeSources)
    {
        if (code > inCode)
            break;
        source = static_cast<int>(from);
    }
    return source;
}

DspTranslation CDspTranslator::TranslateDetailed(const CString& text)
{
    return Run(text, nullptr);
}

DspTranslation CDspTranslator::TranslateThen(const CString& text, const std::function<void()>& step)
{
    return Run(text, &step);
}

// Drops the error details: after a failure the returned text is just the header. TranslateDetailed
// tells success from failure.
CString CDspTranslator::Translate(const CString& text)
{
    return Run(text, nullptr).text;
}

CString Translate(const CString& dspText)
{
    CDspTranslator translator;
    return translator.Translate(dspText);
}

// The translator's actions as the grammar calls them, and the generators of operators,
// comparisons, blocks, the conditional and the built-in functions.
#include "code/asm/MemoryOperand.h"
#include "code/dsp/DspNumbers.h"
#include "code/dsp/DspTranslator.h"
#include "platform/text/Numbers.h"

#include <cmath>
#include <cstring>

namespace
{
// The built-ins sin1, cos1 and tan1 take their argument in whole turns, so folding scales it to
// radians first: sin1 of 0.25 becomes the sine of a quarter circle, which is 1.
constexpr double kTwoPi = 6.283185307179586;

// Does not return, and callers lean on that: the default case in AddSimpleOperation has no break,
// and without the exception its null mnemonic would go on to AddIntDivision.
void Throw(const char* message)
{
    throw DspTranslationError(message);
}

// Writes the assembler text for one element of a variable, so Lane("tmp", 2) gives "tmp[2]". Lanes
// count from 0, while the channel numbers printed in the generated comments count from 1.
std::string Lane(const std::string& name, int lane)
{
    return name + "[" + std::to_string(lane) + "]";
}
} // namespace

// ---- actions ----

// Each action remembers where its construct begins (a translation error names that line) and
// which code it wrote.
void CDspTranslator::OnAction(DspAction action, const char* first, const char* last)
{
    // Set before the action runs, because an exception leaves through RunAction and the position
    // must already be there for the error.
    m_actionFirst = first;
    const size_t before = m_code.size();
    RunAction(action, first, last);
    // An entry pairs the offset where the new code begins with the offset of its construct in the
    // source text. An action that wrote nothing adds no entry, and without m_textStart there is no
    // base to measure the source offset from.
    if (m_code.size() > before && m_textStart)
        m_codeSources.emplace_back(before, static_cast<size_t>(first - m_textStart));
}

void CDspTranslator::RunAction(DspAction action, const char* first, const char* last)
{
    const std::string text(first, static_cast<size_t>(last - first));
    switch (action)
    {
    case DspAction::CompatibilityLine:
        m_compatibility = 1;
        m_header += text + "\r\n";
        break;
    case DspAction::RegisterBuiltinNames:
        break; // the grammar keeps the name sets
    case DspAction::DeclarationType:
        m_currentDecl.m_typeText = text;
        m_currentDecl.m_valueType = ValueTypeFromText(text.c_str());
        break;
    case DspAction::DeclarationName:
        m_currentDecl.m_name = text;
        // Everything that belongs to one name is cleared here, while the type set by
        // DeclarationType stays, so an initial value or array size cannot leak from one declarator
        // into the next.
        m_currentDecl.m_initText.clear();
        m_currentDecl.m_isConstant = false;
        m_currentDecl.m_arraySize = 0;
        break;
    case DspAction::DeclarationArraySize:
        m_currentDecl.m_arraySize = static_cast<uint32_t>(ParseIntInitializer(text.c_str()));
        break;
    case DspAction::DeclarationInit:
        m_currentDecl.m_initText = text;
        break;
    case DspAction::CommitDeclaration:
    {
        // The type is carried over to the fresh record so that a list such as "float a, b" needs
        // just one DeclarationType. The user mark goes on the record being stored and not on its
        // successor.
        DspDeclaration next;
        next.m_typeText = m_currentDecl.m_typeText;
        next.m_valueType = m_currentDecl.m_valueType;
        m_currentDecl.m_isUser = true;
        AddRecord(m_currentDecl);
        m_currentDecl = next;
        break;
    }
    case DspAction::Number:
        // A literal enters the operand stack as a double constant however it is spelled; the
        // operator that consumes it settles the working type.
        PushOperand(DspOperand::Const(VT_DOUBLE, ParseFloatInitializer(text.c_str())));
        break;
    case DspAction::OperandName:
        m_operandName = text;
        // A read comes in as OperandName, then its channel digits, then OperandRead. The selection
        // is emptied here so that digits from an earlier operand do not apply to this one.
        m_readSelection.Reset();
        break;
    case DspAction::ReadChannel:
        m_readSelection.Add(text[0] - '0');
        break;
    case DspAction::ReadSingleChannel:
        m_readSelection.m_channel = text[0] - '0';
        break;
    case DspAction::OperandRead:
        AddOperandRead();
        break;
    case DspAction::ArrayName:
        // The array goes onto the operand stack at once, whereas a plain operand waits in
        // m_operandName until OperandRead. An index expression may read operands itself and would
        // overwrite that field.
        PushOperand(DspOperand::Var(LookupValueType(text), text));
        m_readSelection.Reset();
        break;
    case DspAction::ArrayRead:
        AddArrayRead();
        break;
    case DspAction::Unary:
        AddUnaryOperation(text == "-" ? '-' : '~');
        break;
    case DspAction::Binary:
        // Operators of more than one character are squeezed into a single one: '<' for "<<", '>'
        // for ">>" and '}' for ">>>". Comparisons use a separate action, so '<' and '>' are
        // unambiguous as shifts in AddSimpleOperation.
        AddSimpleOperation(text == "<<" ? '<' : text == ">>" ? '>' : text == ">>>" ? '}' : text[0]);
        break;
    case DspAction::Comparison:
        // The numbers are the predicate immediates of cmpps and cmppd, which AddComparison prints
        // as they stand. 3 is the unordered test and has no operator here; 5 and 6 are "not less"
        // and "not less or equal", used for ">=" and ">".
        AddComparison(text == "=="   ? 0
                      : text == "<"  ? 1
                      : text == "<=" ? 2
                      : text == "!=" ? 4
                      : text == ">=" ? 5
                                     : 6);
        break;
    case DspAction::Conditional:
        AddConditional();
        break;
    case DspAction::Function:
        AddFunction(text);
        break;
    case DspAction::AssignOperator:
        m_assignOp = text;
        break;
    case DspAction::TargetName:
        m_targetName = text;
        m_targetSelection.Reset();
        break;
    case DspAction::TargetChannel:
        m_targetSelection.Add(text[0] - '0');
        break;
    case DspAction::TargetSingleChannel:
        m_targetSelection.m_channel = text[0] - '0';
        break;
    case DspAction::ScalarAssignment:
        AddAssignment(0);
        ResetOperands();
        break;
    case DspAction::ArrayAssignment:
        AddArrayAssignment();
        break;
    case DspAction::HopStart:
        HopStart(first, last);
        break;
    case DspAction::HopEnd:
        // The label is written ahead of the pop, so the path that skips the block and the path
        // that ran it both restore the eax pushed by HopStart. An end without an open hop writes
        // nothing.
        if (!m_hopLabels.empty())
        {
            Append(m_hopLabels.back() + ":\r\npop eax;\r\n// } Hop\r\n");
            m_hopLabels.pop_back();
        }
        break;
    case DspAction::LoopCountLiteral:
        m_loopCount = text;
        break;
    case DspAction::LoopCountExpression:
        // An empty m_loopCount is the signal to LoopStart that the count is the expression on top
        // of the operand stack and not a literal.
        m_loopCount.clear();
        break;
    case DspAction::LoopStart:
        LoopStart(first);
        break;
    case DspAction::LoopEnd:
        LoopEnd();
        break;
    case DspAction::StageStart:
        Append("stage" + std::to_string(ParseIntInitializer(text.c_str())) + ";\r\n");
        break;
    case DspAction::StageEnd:
        // The closing text is the same whichever stage number StageStart wrote.
        Append("stage2;\r\n");
        break;
    }
}

// ---- blocks ----

void CDspTranslator::HopStart(const char* first, const char* last)
{
    const std::string size(first, static_cast<size_t>(last - first));
    // The position in the source text makes the label unique among hops, since two blocks cannot
    // begin at the same character.
    const std::string label = "hop" + std::to_string(first - m_textStart);
    // The block runs when ecx has no bits in common with size - 1. For a size of 4096 the mask is
    // 4095, so ecx = 8192 enters and ecx = 8193 jumps to the label. This means "once in size
    // steps" just for powers of two.
    Append("\r\n// Hop {\r\npush eax;\r\nmov eax," + std::to_string(std::stoi(size) - 1) +
           ";\r\nand eax,ecx;\r\njnz " + label + ";\r\n");
    // Kept as a stack so that nested hops close from the inside out.
    m_hopLabels.push_back(label);
}

// Opens a loop with its counter in eax. Two values go on the processor stack: the caller's eax
// once before the label, and the counter at the label on each pass, which leaves eax free for the
// body. LoopEnd pops them in the reverse order, so code in between must leave the stack balanced.
void CDspTranslator::LoopStart(const char* brace)
{
    const std::string label = "loop" + std::to_string(brace - m_textStart);
    if (!m_loopCount.empty())
    {
        if (ParseIntInitializer(m_loopCount.c_str()) == 1)
        {
            // A single pass needs no loop code, but an empty label is still pushed so that the
            // matching LoopEnd removes its own entry and not that of an enclosing loop.
            m_loopLabels.emplace_back();
            return;
        }
        Append("\r\n// Loop (" + m_loopCount + ") {\r\npush eax;\r\nmov eax," + m_loopCount +
               ";\r\n" + label + ":\r\npush eax;\r\n");
        m_loopLabels.push_back(label);
        return;
    }
    Append("\r\n// Loop (using term) {\r\npush eax;\r\n");
    const std::string t = GetNamedTempVar("tmp", VT_FLOAT);
    MaterializeConstant(0, VT_FLOAT);
    CastOperand(0, VT_FLOAT, false);
    // minps below writes to its first operand, which must be a register. Copying also keeps a
    // variable used as the count from being changed by the clamp.
    if (At(0).m_kind != SI_XMM)
    {
        const DspOperand r = AllocXmm(VT_FLOAT);
        Append("movaps " + GetName(r, 0) + "," + GetName(At(0), 0) + ";\r\n");
        ReplaceOperand(0, r);
    }
    const std::string count = GetName(At(0), 0);
    // Caps the count at 32768 passes, whatever the expression yields at run time.
    Append("minps " + count + "," + K(VT_FLOAT, "32768") + ";\r\n");
    Append("movaps " + t + "," + count + ";\r\n");
    // Lane 0 alone decides the count. It is converted to an integer in place in the temporary,
    // because the x87 unit can exchange values with eax just through memory.
    Append("fld " + t + "[0]; fistp " + t + "[0];\r\n");
    Append("mov eax," + t + "[0];\r\n");
    PopOperand(0);
    // The count operand is popped before the body starts, so its register is not held across the
    // loop.
    Append(label + ":\r\npush eax;\r\n");
    m_loopLabels.push_back(label);
}

void CDspTranslator::LoopEnd()
{
    if (m_loopLabels.empty())
        return;
    const std::string label = m_loopLabels.back();
    m_loopLabels.pop_back();
    // The test stands at the bottom: a count of 3 gives passes with eax at 3, 2 and 1, then dec
    // reaches 0 and jg falls through, so the body runs at least once. The last pop restores the
    // eax saved before the label. An empty label marks the single-pass form, which has nothing to
    // close.
    if (!label.empty())
        Append("pop eax;\r\ndec eax;\r\njg " + label + "; \r\npop eax;\r\n// } Loop\r\n");
}

// Selects per lane without a branch, as (condition AND a) OR (NOT condition AND b). The condition
// is At(2), the value for true At(1) and the value for false At(0). Both values have been computed
// by the time this code runs, and the condition must be a mask of all ones or all zeros in a lane.
void CDspTranslator::AddConditional()
{
    Append("\r\n// Conditional");
    if (FoldConditional())
        return;
    // Two constants bring no variable whose type could decide the working type, so the type of the
    // assignment target is used.
    if (At(0).m_kind == SI_CONST && At(1).m_kind == SI_CONST)
        MaterializeConstant(0, LookupValueType(m_targetName));
    MatchOperandTypes(0, 1, false);
    const int32_t t = At(1).m_valueType;
    // A constant condition with values that are not: its bit pattern becomes a constant of
    // the values' type (as a mask, like the folded form), so the select below has a name.
    if (At(2).m_kind == SI_CONST)
    {
        uint64_t bits;
        const double c = At(2).m_value;
        std::memcpy(&bits, &c, sizeof bits);
        std::string text;
        if (t == VT_DOUBLE)
            text = kestrune::FormatC("0x%llx", static_cast<unsigned long long>(bits));
        else
        {
            // Lanes of four bytes need a four-byte mask. The all-ones double that stands for true
            // narrows on x86 to a float with the bits 0xffffffff, and 0.0 narrows to 0.
            const float f = static_cast<float>(c);
            uint32_t b32;
            std::memcpy(&b32, &f, sizeof b32);
            text = kestrune::FormatC("0x%x", b32);
        }
        At(2) = DspOperand::Var(t, GetConstantVar(text, t));
    }
    CastOperand(2, t, true);
    const char *mov, *xorM, *orM, *andM, *maskText;
    if (t == VT_DOUBLE)
        mov = "movapd", xorM = "xorpd", orM = "orpd", andM = "andpd",
        maskText = "0xffffffffffffffff";
    else if (t == VT_INT || t == VT_BOOL)
        mov = "movaps", xorM = "pxor", orM = "por", andM = "pand", maskText = "0xffffffff";
    else
        mov = "movaps", xorM = "xorps", orM = "orps", andM = "andps", maskText = "0xffffffff";
    const DspOperand m = KOp(t, maskText);
    Append("\r\n");
    // This register becomes the false half: all ones XOR the condition inverts the mask, and the
    // AND keeps At(0) where the condition was false. With a condition of 0xffffffff it ends as 0,
    // so the OR later leaves a alone.
    const DspOperand o = AllocXmm(t);
    AddInstruction(mov, o, m);
    AddInstruction(xorM, o, At(2));
    AddInstruction(andM, o, At(0));
    const DspOperand c = At(2), a = At(1);
    if (c.m_kind == SI_XMM)
    {
        // The condition's register is overwritten with the result. Popping the top twice removes
        // both values and leaves the condition's slot as the result.
        AddInstruction(andM, c, a);
        AddInstruction(orM, c, o);
        PopOperand(0);
        PopOperand(0);
    }
    else if (a.m_kind == SI_XMM)
    {
        // Here a's register takes the result. After the first pop a has moved to index 0 and the
        // condition to index 1, which is why the second pop names 1.
        AddInstruction(andM, a, c);
        AddInstruction(orM, a, o);
        PopOperand(0);
        PopOperand(1);
    }
    else
    {
        // Neither the condition nor a is in a register, so a fresh one is used and no variable is
        // written to. The slot left after the two pops is the condition's, and it is replaced by
        // the new register.
        const DspOperand f = AllocXmm(t);
        AddInstruction(mov, f, At(2));
        AddInstruction(andM, f, At(1));
        AddInstruction(orM, f, o);
        PopOperand(0);
        PopOperand(0);
        ReplaceOperand(0, f);
    }
    // This register was never put on the operand stack, so popping operands does not give it back.
    ReleaseXmm(o);
}

// ---- operators ----

void CDspTranslator::AddSimpleOperation(char op)
{
    if (op == '<')
        Append("\r\n// '<<' Operator");
    else if (op == '>')
        Append("\r\n// '>>' Operator");
    else if (op == '}')
        Append("\r\n// '>>>' Operator");
    else
        Append(std::string("\r\n// '") + op + "' Operator");
    if (FoldSimpleOperation(op))
        return;
    // Ends the comment line started above. A successful fold returns before this point; without
    // the line break the first instruction would become part of the comment.
    Append("\r\n");
    if (op == '%')
        return AddModulo();
    if (op == '^')
        return AddPower();
    if (op == '<' || op == '>' || op == '}')
        return AddShift(op);
    MatchOperandTypes(0, 1, op == '&' || op == '|');
    const int32_t type = At(1).m_valueType;
    const char* m = nullptr;
    const bool f = type == VT_FLOAT, d = type == VT_DOUBLE, i = type == VT_INT;
    switch (op)
    {
    case '+':
        m = f ? "addps" : d ? "addpd" : "paddd";
        break;
    case '-':
        m = f ? "subps" : d ? "subpd" : "psubd";
        break;
    case '*':
        // SSE2 has no packed multiply that keeps the low 32 bits of four lanes, and no packed
        // integer division. The null sends both int cases to AddIntDivision.
        m = f ? "mulps" : d ? "mulpd" : nullptr;
        break;
    case '/':
        m = f ? "divps" : d ? "divpd" : nullptr;
        break;
    case '&':
        m = f ? "andps" : d ? "andpd" : "pand";
        break;
    case '|':
        m = f ? "orps" : d ? "orpd" : "por";
        break;
    case '~':
        m = f ? "xorps" : d ? "xorpd" : "pxor";
        break;
    default:
        Throw("Unsupported Simple Operation type");
    }
    // The mnemonic above falls back to the int form for a type that is neither float nor double,
    // so a type outside these three has to be stopped here before anything is written with it.
    if (!f && !d && !i)
        Throw("Unsupported Value Type");
    if (!m)
        return AddIntDivision(op);
    // At(0) is the top of the stack and thus the right operand; At(1) was pushed earlier and is
    // the left one. SSE instructions overwrite their first operand, so the branches below look for
    // a register that can be given up for the result.
    const DspOperand l = At(1), r = At(0);
    if (l.m_kind == SI_XMM)
    {
        AddInstruction(m, l, r);
        PopOperand(0);
    }
    else if (r.m_kind == SI_XMM && op != '-' && op != '/')
    {
        // The operators that get here are commutative, so the right operand's register can take
        // the result. Minus and divide are kept out, as 7 - 2 would turn into 2 - 7.
        AddInstruction(m, r, l);
        PopOperand(1);
    }
    else
    {
        // The result goes to a new register. The left operand is popped, and the slot that
        // remains, the right one, is replaced by the result.
        const DspOperand n = AllocXmm(type);
        AddInstruction("movaps", n, At(1));
        AddInstruction(m, n, At(0));
        PopOperand(1);
        ReplaceOperand(0, n);
    }
}

// The variables the per-lane code reads its two operands from: a register operand is parked
// first, the left one in the result temporary `t`, the right one in `t` too when the left one
// was not in a register, else in the scratch variable of the type.
std::pair<std::string, std::string> CDspTranslator::LaneSources(const std::string& t, int32_t type)
{
    const DspOperand l = At(1), r = At(0);
    std::string a = l.m_name, b = r.m_name;
    if (l.m_kind == SI_XMM)
    {
        AddInstruction("movaps", DspOperand::Var(type, t), l);
        a = t;
    }
    if (r.m_kind == SI_XMM)
    {
        // With both operands in registers, t already holds the left one, so the right one needs a
        // second place.
        b = l.m_kind != SI_XMM ? t : GetNamedTempVar("tmp", type);
        AddInstruction("movaps", DspOperand::Var(type, b), r);
    }
    // Either name may be t itself, the variable the caller writes its results to. Callers
    // therefore have to read both inputs of a lane before they store that lane. The operands stay
    // on the stack and are popped by the caller.
    return {a, b};
}

// Per-lane int '*', '/' and '%'. A lane whose divisor is 0 gives 0, and INT_MIN / -1 gives
// INT_MIN (its remainder 0), instead of the processor's divide fault on the audio thread.
void CDspTranslator::AddIntDivision(char op)
{
    const std::string t = GetStackTempVar(VT_INT);
    const auto [a, b] = LaneSources(t, VT_INT);
    Append("push eax;\r\n");
    // cdq and idiv both write edx; the multiplication leaves it alone.
    if (op != '*')
        Append("push edx;\r\n");
    for (int k = 0; k < 4; ++k)
    {
        const std::string A = Lane(a, k), B = Lane(b, k), T = Lane(t, k);
        if (op == '*')
        {
            // The two-operand imul keeps the low 32 bits, so an overflowing product wraps around.
            Append("mov eax," + A + "; imul eax," + B + "; mov " + T + ",eax; \r\n");
            continue;
        }
        // The current length of the code makes the labels unique: text is added for each lane, so
        // the next lane sees a greater length.
        const std::string p = "_div" + std::to_string(m_code.size());
        const bool quotient = op == '/';
        // The divisor is compared with 0 and -1 before idiv can be reached. For '/' a divisor of
        // -1 goes to the negating label, and for '%' to the zero label, since a remainder by -1 is
        // 0.
        Append("mov eax," + A + "; cmp " + B + ",0; je " + p + "_z; cmp " + B + ",-1; je " + p +
               (quotient ? "_n" : "_z") + "; cdq; idiv " + B + "; jmp " + p + "_s; \r\n");
        // Division by -1 is done as a multiplication: 7 gives -7, and INT_MIN wraps to itself
        // where idiv would fault.
        if (quotient)
            Append(p + "_n:\r\nimul eax,eax,-1; jmp " + p + "_s; \r\n");
        // idiv leaves the quotient in eax and the remainder in edx, so the zero path clears the
        // register that the store below reads.
        Append(p + "_z:\r\n" + (quotient ? "xor eax,eax; \r\n" : "xor edx,edx; \r\n"));
        Append(p + "_s:\r\nmov " + T + (quotient ? ",eax; \r\n" : ",edx; \r\n"));
    }
    if (op != '*')
        Append("pop edx;\r\n");
    Append("pop eax;\r\n");
    PopOperand(1);
    ReplaceOperand(0, DspOperand::Var(VT_INT, t));
}

// Computes a - trunc(a / b) * b for float and double, so the result takes the sign of a: 7.5 % 2
// goes through 3.75, 3 and 6 to 1.5, and -7.5 % 2 gives -1.5. The truncated quotient passes
// through a 32-bit integer. Ints go to the per-lane division.
void CDspTranslator::AddModulo()
{
    MatchOperandTypes(0, 1, false);
    const int32_t type = At(1).m_valueType;
    if (type == VT_INT)
        return AddIntDivision('%');
    const std::string sfx = type == VT_DOUBLE ? "pd" : "ps";
    const std::string mov = "mova" + sfx, div = "div" + sfx, cvtt = "cvtt" + sfx + "2dq",
                      cvt = "cvtdq2" + sfx, mul = "mul" + sfx, sub = "sub" + sfx;
    if (At(1).m_kind != SI_XMM)
    {
        // Two registers are needed: one keeps a for the final subtraction while the other works
        // out the multiple of b. In the other branch a already sits in a register, so a single
        // extra one is enough.
        const DspOperand e = AllocXmm(type);
        const DspOperand w = AllocXmm(type);
        AddInstruction(mov.c_str(), w, At(1));
        AddInstruction(mov.c_str(), e, w);
        AddInstruction(div.c_str(), w, At(0));
        AddInstruction(cvtt.c_str(), w, w);
        AddInstruction(cvt.c_str(), w, w);
        AddInstruction(mul.c_str(), w, At(0));
        AddInstruction(sub.c_str(), e, w);
        ReleaseXmm(w);
        PopOperand(1);
        ReplaceOperand(0, e);
    }
    else
    {
        const DspOperand f = AllocXmm(type);
        AddInstruction(mov.c_str(), f, At(1));
        AddInstruction(div.c_str(), f, At(0));
        AddInstruction(cvtt.c_str(), f, f);
        AddInstruction(cvt.c_str(), f, f);
        AddInstruction(mul.c_str(), f, At(0));
        AddInstruction(sub.c_str(), At(1), f);
        ReleaseXmm(f);
        PopOperand(0);
    }
}

void CDspTranslator::AddPower()
{
    MatchOperandTypes(0, 1, false);
    const int32_t type = At(1).m_valueType;
    const std::string t = GetStackTempVar(type);
    const auto [a, b] = LaneSources(t, type);
    Append("\r\n");
    if (type == VT_INT)
    {
        // The integer code uses four general registers, which are restored below in the reverse
        // order.
        Append("push eax;\r\npush ebx;\r\npush ecx;\r\npush edx;\r\n\r\n");
        for (int k = 0; k < 4; ++k)
        {
            if (!LaneComputed(k))
                continue;
            const std::string p = "_pow" + std::to_string(m_code.size());
            Append("\t// SSE Channel " + std::to_string(k + 1) + "\r\n");
            Append("\tmov eax,1;\r\n\tmov edx," + Lane(a, k) + ";\r\n\tmov ecx," + Lane(b, k) +
                   ";\r\n");
            // A negative exponent gives the truncated power: 0, or for a base of 1 or -1 the
            // power of the exponent's lowest bit (the loop below never ends on one).
            Append("\tcmp ecx,0;\r\n\tjge " + p +
                   "_begin;\r\n\tand ecx,1;\r\n\tmov eax,edx;\r\n"
                   "\tadd eax,1;\r\n\tcmp eax,2;\r\n\tja " +
                   p + "_zero;\r\n\tcmp edx,0;\r\n\tje " + p + "_zero;\r\n\tmov eax,1;\r\n\tjmp " +
                   p + "_begin;\r\n\t" + p + "_zero:\r\n\tmov eax,0;\r\n\tjmp " + p + "_end;\r\n");
            // Squares and multiplies, with the result in eax, the running square in edx and the
            // remaining exponent in ecx. For 3 to the power 5: eax becomes 3 and edx 9; the next
            // bit is 0, so just edx moves on, to 81; the last bit gives 3 * 81 = 243. An exponent
            // of 0 leaves the initial 1.
            Append("\t" + p + "_begin:\r\n\ttest ecx,ecx;\r\n\tje " + p +
                   "_end;\r\n\tmov ebx,eax;\r\n\timul ebx,edx;\r\n\ttest ecx,1;\r\n"
                   "\tcmovne eax,ebx;\r\n\tsar ecx,1;\r\n\timul edx,edx;\r\n\tjmp " +
                   p + "_begin;\r\n\t" + p + "_end:\r\n\tmov " + Lane(t, k) + ",eax;\r\n\r\n");
        }
        Append("pop edx;\r\npop ecx;\r\npop ebx;\r\npop eax;\r\n");
    }
    else
    {
        // Doubles are loaded and stored with dfld and dfstp, floats with fld and fstp.
        const std::string d = type == VT_DOUBLE ? "d" : "";
        const std::string half = K(type, "0.5");
        for (int k = 0; k < 4; ++k)
        {
            if (!LaneComputed(k))
                continue;
            Append("\t// SSE Channel " + std::to_string(k + 1) + "\r\n");
            // Computes 2^(b * log2(a)). f2xm1 accepts arguments from -1 to 1, so y = b * log2(a)
            // is split into n = round(y - 0.5) and a rest from 0 to 1; f2xm1 raises 2 to the rest,
            // fscale raises it to n, and the two are multiplied. For 2 to the power 3, y is 3, n
            // is 2 and the rest is 1, giving 2 * 4 = 8.
            Append("\t" + d + "fld " + Lane(b, k) + ";\r\n\t" + d + "fld " + Lane(a, k) +
                   "; \r\n\tfyl2x;\r\n\tfld st(0);\r\n\t" + d + "fld " + Lane(half, k) +
                   ";\r\n\tfsub;\r\n\tfrndint;\r\n\tfxch;\r\n\tfld st(1);\r\n\tfsub;\r\n"
                   "\tf2xm1;\r\n\tfld1;\r\n\tfadd;\r\n\tfxch;\r\n\tfld1;\r\n\tfscale;\r\n"
                   "\tfstp st(1);\r\n\tfmul;\r\n\t" +
                   d + "fstp " + Lane(t, k) + ";\r\n\r\n");
        }
    }
    PopOperand(1);
    ReplaceOperand(0, DspOperand::Var(type, t));
}

// Shifts ints by a constant with one packed instruction, or by a variable count lane by lane,
// because the packed shifts use a single count for the whole register. Both operands are cast to
// int first.
void CDspTranslator::AddShift(char op)
{
    if (op != '<' && op != '>' && op != '}')
        Throw("Unsupported shift operation");
    CastOperand(0, VT_INT, false);
    CastOperand(1, VT_INT, false);
    Append("\r\n");
    if (At(0).m_kind == SI_CONST)
    {
        // '>' (written ">>") shifts in zeros, and '}' (written ">>>") copies the sign bit. This is
        // the reverse of Java's convention: -8 >>> 1 gives -4 here.
        const char* m = op == '<' ? "pslld" : op == '>' ? "psrld" : "psrad";
        // The count is printed as an immediate byte, hence the mask. A count of -1 becomes 255,
        // and packed shifts by more than 31 give 0, or the sign in the lanes for psrad.
        const std::string count = std::to_string(dspnum::TruncToInt32(At(0).m_value) & 255);
        if (At(1).m_kind != SI_XMM)
        {
            const DspOperand s = AllocXmm(VT_INT);
            AddInstruction("movaps", s, At(1));
            Line(m, GetName(s, 0), count);
            PopOperand(1);
            ReplaceOperand(0, s);
        }
        else
        {
            Line(m, GetName(At(1), 0), count);
            PopOperand(0);
        }
        return;
    }
    const char* m = op == '<' ? "shl" : op == '>' ? "shr" : "sar";
    if (At(1).m_kind == SI_CONST)
        MaterializeConstant(1, VT_INT);
    // The per-lane shifts work in place, so the left operand is first copied to a temporary;
    // shifting it directly would change the user's variable.
    const std::string v = GetStackTempVar(VT_INT);
    const DspOperand vOp = DspOperand::Var(VT_INT, v);
    // movaps cannot copy from memory to memory, so a variable passes through a register that is
    // given back at once.
    if (At(1).m_kind == SI_VAR)
    {
        const DspOperand x = AllocXmm(VT_INT);
        AddInstruction("movaps", x, At(1));
        AddInstruction("movaps", vOp, x);
        ReleaseXmm(x);
    }
    else
        AddInstruction("movaps", vOp, At(1));
    std::string c = At(0).m_name;
    if (At(0).m_kind == SI_XMM)
    {
        c = GetNamedTempVar("tmp", VT_INT);
        AddInstruction("movaps", DspOperand::Var(VT_INT, c), At(0));
    }
    Append("push ecx;\r\n");
    // A variable shift takes its count from cl, which is why ecx is saved around these lines.
    for (int k = 0; k < 4; ++k)
        Append("mov cl," + Lane(c, k) + "; " + m + " " + Lane(v, k) + ",cl;\r\n");
    Append("pop ecx;\r\n");
    PopOperand(1);
    ReplaceOperand(0, vOp);
}

// ---- comparisons ----

void CDspTranslator::AddComparison(int code)
{
    Append("\r\n// Comparison");
    if (FoldComparison(code))
        return;
    MatchOperandTypes(0, 1, false);
    const int32_t type = At(1).m_valueType;
    Append("\r\n");
    // SSE2 has no packed integer form for all six comparisons, so ints are compared one lane at a
    // time with a conditional move. The result is the same kind of mask that the float branch gets
    // from cmpps: all ones for true, 0 for false.
    if (type == VT_INT)
    {
        const std::string d = GetStackTempVar(VT_INT);
        const auto [a, b] = LaneSources(d, VT_INT);
        // edx holds the all-ones mask for the whole sequence, since a conditional move has no
        // immediate form.
        Append("\r\npush eax;\r\npush ecx;\r\npush edx;\r\nmov edx,0xffffffff;\r\n");
        const char* m = code == 0   ? "cmove"
                        : code == 1 ? "cmovl"
                        : code == 2 ? "cmovle"
                        : code == 4 ? "cmovne"
                        : code == 5 ? "cmovge"
                        : code == 6 ? "cmovg"
                                    : nullptr;
        // Code 3, the unordered test, has no meaning for integers and ends here.
        if (!m)
            Throw("Unsupported Comparison type");
        for (int k = 0; k < 4; ++k)
        {
            if (!LaneComputed(k))
                continue;
            // Both inputs are read before the lane of d is written, because d may also hold one of
            // the operands after LaneSources.
            Append("\r\n\t// SSE Channel " + std::to_string(k + 1) + "\r\n\tmov eax," + Lane(a, k) +
                   ";\r\n\tmov ecx,0;\r\n\tcmp eax," + Lane(b, k) + ";\r\n\t" + m +
                   " ecx,edx; \r\n\tmov " + Lane(d, k) + ",ecx;\r\n");
        }
        Append("\r\npop edx;\r\npop ecx;\r\npop eax;\r\n");
        PopOperand(1);
        ReplaceOperand(0, DspOperand::Var(VT_INT, d));
        return;
    }
    // Maps a predicate to the one that fits when the operands change places: less (1) and greater
    // (6) trade, as do 2 and 5, while the symmetric 0, 3 and 4 stay.
    static constexpr int kSwapped[7] = {0, 6, 5, 3, 4, 2, 1};
    const std::string cm = type == VT_DOUBLE ? "cmppd" : "cmpps";
    const std::string mv = type == VT_DOUBLE ? "movapd" : "movaps";
    const DspOperand l = At(1), r = At(0);
    if (l.m_kind == SI_XMM)
    {
        AddInstruction(cm.c_str(), l, r, std::to_string(code));
        PopOperand(0);
    }
    else if (r.m_kind == SI_XMM)
    {
        // The right operand's register takes the result, so the operands are exchanged and the
        // predicate with them: 5 < 7 with 7 in the register is written as 7 > 5, code 6.
        AddInstruction(cm.c_str(), r, l,
                       std::to_string(code >= 0 && code < 7 ? kSwapped[code] : code));
        PopOperand(1);
    }
    else
    {
        const DspOperand n = AllocXmm(type);
        AddInstruction(mv.c_str(), n, At(1));
        AddInstruction(cm.c_str(), n, At(0), std::to_string(code));
        PopOperand(1);
        ReplaceOperand(0, n);
    }
}

// The codes 18 for max and 19 for min are the numbers shared with FoldTwoOperandFunction.
void CDspTranslator::AddMaxMin(int code)
{
    Append(code == 18 ? "\r\n// 'Max' Function" : "\r\n// 'Min' Function");
    if (FoldTwoOperandFunction(code))
        return;
    MatchOperandTypes(0, 1, false);
    Append("\r\n");
    const int32_t type = At(1).m_valueType;
    const bool isMax = code == 18;
    if (type == VT_INT)
    {
        // Ints are selected by masks, as SSE2 has no packed 32-bit max or min. p starts as l - r
        // and turns into its sign mask, while q is the inverse.
        const DspOperand p = AllocXmm(VT_INT);
        const DspOperand q = AllocXmm(VT_INT);
        const DspOperand l = At(1), r = At(0);
        AddInstruction("movaps", p, l);
        AddInstruction("psubd", p, r);
        // A packed arithmetic shift by more than 31 fills the lane with its sign bit, so 32 gives
        // -1 or 0 just as 31 would.
        Line("psrad", GetName(p, 0), "32");
        AddInstruction("movaps", q, KOp(VT_INT, "-1"));
        AddInstruction("pxor", q, p);
        // For l = 3 and r = 5 the difference is -2 and p becomes all ones. Max then takes r = 5
        // through p and nothing through q, while min takes l = 3.
        AddInstruction("pand", p, isMax ? r : l);
        AddInstruction("pand", q, isMax ? l : r);
        AddInstruction("por", p, q);
        PopOperand(1);
        ReplaceOperand(0, p);
        ReleaseXmm(q);
        return;
    }
    const std::string m = std::string(isMax ? "max" : "min") + (type == VT_DOUBLE ? "pd" : "ps");
    const DspOperand l = At(1), r = At(0);
    if (l.m_kind == SI_XMM)
    {
        AddInstruction(m.c_str(), l, r);
        PopOperand(0);
    }
    else if (r.m_kind == SI_XMM)
    {
        AddInstruction(m.c_str(), r, l);
        PopOperand(1);
    }
    else
    {
        // Loading the right operand first is fine here because either order gives the larger or
        // smaller value; popping index 1 then leaves its slot for the result.
        const DspOperand n = AllocXmm(type);
        AddInstruction("movaps", n, At(0));
        AddInstruction(m.c_str(), n, At(1));
        PopOperand(1);
        ReplaceOperand(0, n);
    }
}

// ---- unary operators, floor and ceil, logarithms ----

void CDspTranslator::AddUnaryOperation(char op)
{
    Append(std::string("\r\n// '") + op + "' Unary Operator");
    if (FoldUnaryOperation(op))
        return;
    Append("\r\n");
    const DspOperand s = At(0);
    const int32_t type = s.m_valueType;
    if (type == VT_BOOL)
    {
        // Inverts a bool by comparing it with 0. False is 0 and equals it, giving all ones; true
        // is all ones, which read as a float is a NaN and equals nothing, giving 0. The operator
        // is not looked at, so '-' inverts a bool as well.
        const DspOperand n = AllocXmm(VT_BOOL);
        AddInstruction("xorps", n, n);
        AddInstruction("cmpps", n, At(0), "0");
        ReplaceOperand(0, n);
        return;
    }
    if (type != VT_FLOAT && type != VT_DOUBLE && type != VT_INT)
        Throw("Unsupported Value type");
    const char* xorM = type == VT_DOUBLE ? "xorpd" : type == VT_INT ? "pxor" : "xorps";
    if (op == '~' || op == '!')
    {
        // XOR with all ones flips the bits. A value in a register is flipped in place, while for a
        // variable the mask is loaded and the variable XORed into it, so the variable keeps its
        // value.
        const DspOperand k = KOp(type, type == VT_DOUBLE ? "0xffffffffffffffff" : "0xffffffff");
        if (s.m_kind == SI_XMM)
            AddInstruction(xorM, s, k);
        else
        {
            const DspOperand n = AllocXmm(type);
            AddInstruction(type == VT_DOUBLE ? "movapd" : "movaps", n, k);
            AddInstruction(xorM, n, At(0));
            ReplaceOperand(0, n);
        }
        return;
    }
    if (op != '-')
        return;
    if (type != VT_INT && s.m_kind == SI_XMM)
    {
        // Flipping the top bit negates a float or double in place. Ints have no separate sign bit
        // and use the subtraction below.
        AddInstruction(xorM, s, KOp(type, type == VT_DOUBLE ? "0x8000000000000000" : "0x80000000"));
        return;
    }
    // Negates as 0 - x: XORing the new register with itself makes the 0, and the operand is
    // subtracted from it without being changed.
    const DspOperand n = AllocXmm(type);
    AddInstruction(xorM, n, n);
    AddInstruction(type == VT_DOUBLE ? "subpd" : type == VT_INT ? "psubd" : "subps", n, At(0));
    ReplaceOperand(0, n);
}

// Truncates towards zero and then corrects by one where truncation went the wrong way. The result
// is an int operand for float and double inputs; an int passes unchanged and a bool is cast to
// int.
void CDspTranslator::AddFloorCeil(bool isCeil)
{
    Append(isCeil ? "\r\n// 'Ceil' Function" : "\r\n// 'Floor' Function");
    if (FoldSingleOperandFunction(isCeil ? 8 : 7))
        return;
    const int32_t type = At(0).m_valueType;
    if (type == VT_INT)
    {
        Append(" -> optimized out");
        return;
    }
    if (type == VT_BOOL)
    {
        CastOperand(0, VT_INT, false);
        return;
    }
    if (type != VT_FLOAT && type != VT_DOUBLE)
        Throw("Unsupported Value Type");
    Append("\r\n");
    const DspOperand one = KOp(VT_INT, isCeil ? "1" : "-1");
    if (type == VT_FLOAT)
    {
        const DspOperand e = AllocXmm(VT_INT);
        const DspOperand f = AllocXmm(VT_FLOAT);
        const DspOperand s = At(0);
        // For floor of -1.5, truncation gives -1, which is greater than -1.5, so the mask lets the
        // constant -1 through and the sum is -2. For ceil of 1.2, truncation gives 1, which is
        // less than 1.2, so 1 is added and the result is 2. Whole numbers compare as equal and
        // stay as they are.
        AddInstruction("cvttps2dq", e, s);
        AddInstruction("cvtdq2ps", f, e);
        AddInstruction(isCeil ? "cmpltps" : "cmpgtps", f, s);
        AddInstruction("pand", f, one);
        AddInstruction("paddd", e, f);
        ReplaceOperand(0, e);
        ReleaseXmm(f);
        return;
    }
    const DspOperand e = AllocXmm(VT_INT);
    const DspOperand g = AllocXmm(VT_INT);
    // A double operand spans two registers: lanes 0 and 1 under index 0, lanes 2 and 3 under index
    // 2.
    const std::string S2 = GetName(At(0), 2);
    Line("cvttpd2dq", GetName(e, 0), GetName(At(0), 0));
    Line("cvttpd2dq", GetName(g, 0), S2);
    // Each conversion leaves two ints in the low half of its register. 68 is binary 01 00 01 00,
    // which picks elements 0 and 1 of both and so joins them into four ints in e.
    Line("shufps", GetName(e, 0), GetName(g, 0), "68");
    ReleaseXmm(g);
    const DspOperand h = AllocXmm(VT_DOUBLE);
    const DspOperand s = At(0);
    // The truncated values go back to double for the comparison. cvtdq2pd reads the low two ints,
    // so movhlps first brings down the upper pair for the second register.
    Line("cvtdq2pd", GetName(h, 0), GetName(e, 0));
    Line("movhlps", GetName(h, 2), GetName(e, 0));
    Line("cvtdq2pd", GetName(h, 2), GetName(h, 2));
    AddInstruction(isCeil ? "cmpltpd" : "cmpgtpd", h, s);
    // The comparison leaves 64-bit masks. 136 is binary 10 00 10 00 and takes elements 0 and 2 of
    // both registers, one 32-bit half of each mask, so that they line up with the four ints in e.
    Line("shufps", GetName(h, 0), GetName(h, 2), "136");
    AddInstruction("pand", h, one);
    AddInstruction("paddd", e, h);
    ReplaceOperand(0, e);
    ReleaseXmm(h);
}

// Relies on fyl2x, which gives y * log2(x). The loader pushes y: ln 2 for the natural logarithm,
// log10 2 for base 10, and 1 for base 2. The base is therefore chosen by the instruction name
// alone, for the folded constant too.
void CDspTranslator::AddLogarithm(const char* loader)
{
    const std::string tmp = GetNamedTempVar("tmp", VT_FLOAT);
    if (At(0).m_kind == SI_CONST)
    {
        Append(" -> optimized out");
        DspOperand folded = At(0);
        const double x = folded.m_value;
        folded.m_value = std::strcmp(loader, "fldlg2") == 0 ? std::log10(x)
                         : std::strcmp(loader, "fld1") == 0 ? std::log2(x)
                                                            : std::log(x);
        ReplaceOperand(0, folded);
        return;
    }
    CastOperand(0, VT_FLOAT, false);
    Append("\r\n");
    std::string x;
    DspOperand r;
    if (At(0).m_kind == SI_VAR)
    {
        // A variable can be read lane by lane where it lies, so it needs no copy; just a register
        // for the result is taken. A register operand has to be written to the temporary first,
        // because x87 loads read memory.
        x = At(0).m_name;
        r = AllocXmm(VT_FLOAT);
        ReplaceOperand(0, r);
    }
    else
    {
        r = At(0);
        AddInstruction("movaps", DspOperand::Var(VT_FLOAT, tmp), r);
        x = tmp;
    }
    for (int k = 0; k < 4; ++k)
        if (LaneComputed(k))
            Append(std::string(loader) + "; fld " + Lane(x, k) + "; fyl2x; fstp " + Lane(tmp, k) +
                   ";\r\n");
    AddInstruction("movaps", r, DspOperand::Var(VT_FLOAT, tmp));
}

// ---- built-in functions ----

DspOperand CDspTranslator::LoadTop()
{
    // Makes sure the top operand is in a register that may be overwritten. A variable is copied,
    // so generators that work in place do not change it.
    DspOperand s = At(0);
    if (s.m_kind == SI_XMM)
        return s;
    const DspOperand r = AllocXmm(s.m_valueType);
    AddInstruction("movaps", r, At(0));
    ReplaceOperand(0, r);
    return r;
}

// The folded value of a one-argument built-in of a constant (the caller has written the
// comment line); false for a built-in that folds elsewhere.
bool CDspTranslator::FoldFunction(const std::string& name)
{
    if (At(0).m_kind != SI_CONST)
        return false;
    const double x = At(0).m_value;
    double v;
    if (name == "sign")
        v = std::copysign(1.0, x);
    else if (name == "sqrt")
        v = std::sqrt(x);
    else if (name == "rndint" || name == "round")
        v = std::round(x);
    else if (name == "int" || name == "trunc")
        v = std::trunc(x);
    else if (name == "float" || name == "double")
        v = x;
    else if (name == "bool")
    {
        // True is the all-ones bit pattern, the mask that the select and the bitwise operators
        // work with. Read as a double it is a NaN, so it is built by copying bits and not by a
        // conversion.
        uint64_t all = ~0ull;
        double t;
        std::memcpy(&t, &all, sizeof t);
        v = x != 0.0 || std::isnan(x) ? t : 0.0;
    }
    else if (name == "sin1")
        v = std::sin(kTwoPi * x);
    else if (name == "cos1")
        v = std::cos(kTwoPi * x);
    else if (name == "tan1")
        v = std::tan(kTwoPi * x);
    else if (name == "exp")
        v = std::exp(x);
    else
        return false;
    Append(" -> optimized out");
    // Copying the operand keeps its value type, so int of the constant 2.7 becomes 2 but is still
    // typed as the literal was.
    DspOperand folded = At(0);
    folded.m_value = v;
    ReplaceOperand(0, folded);
    return true;
}

void CDspTranslator::AddFunction(const std::string& name)
{
    struct Comment
    {
        const char* name;
        const char* comment;
    };
    static constexpr Comment kComments[] = {
        {"abs", "\r\n// 'Abs' Function"},       {"sign", "\r\n// 'Sign' Function"},
        {"sqrt", "\r\n// 'Sqrt' Function"},     {"rndint", "\r\n// 'RndInt' Function"},
        {"round", "\r\n// 'RndInt' Function"},  {"int", "\r\n// 'Int' Function"},
        {"trunc", "\r\n// 'Trunc' Function"},   {"float", "\r\n// 'Float' Function"},
        {"double", "\r\n// 'Double' Function"}, {"bool", "\r\n// 'Bool' Function"},
        {"ln", "\r\n// 'Ln' Function"},         {"log10", "\r\n// 'Log10' Function"},
        {"log2", "\r\n// 'Log2' Function"},     {"sin1", "\r\n// 'Sin' Function"},
        {"cos1", "\r\n// 'Cos' Function"},      {"tan1", "\r\n// 'Tan' Function {"},
        {"exp", "\r\n// 'Exp' Function"}};
    // These built-ins write their own comment line, so they leave before the table is searched. A
    // name that matches nothing in this method writes no code and leaves the operands as they are.
    if (name == "floor" || name == "ceil")
        return AddFloorCeil(name == "ceil");
    if (name == "max" || name == "min")
        return AddMaxMin(name == "max" ? 18 : 19);
    if (name == "pow")
        return AddSimpleOperation('^');
    // The comment texts have no line break at the end, so a fold can add " -> optimized out" to
    // the same line.
    for (const Comment& c : kComments)
        if (name == c.name)
            Append(c.comment);
    if (name == "ln")
        return AddLogarithm("fldln2");
    if (name == "log10")
        return AddLogarithm("fldlg2");
    if (name == "log2")
        return AddLogarithm("fld1");
    if (name == "abs")
    {
        // abs folds through its own call and the logarithms fold inside AddLogarithm, which is why
        // these are handled before FoldFunction.
        if (!FoldSingleOperandFunction(0))
            AddAbs();
        return;
    }
    // From here on the operand is not a constant: FoldFunction covers the names that follow, so
    // the generators below deal with registers and variables.
    if (FoldFunction(name))
        return;
    if (name == "sign")
        return AddSign();
    if (name == "sqrt")
        return AddSqrt();
    if (name == "rndint" || name == "round")
        return AddRndInt();
    if (name == "int" || name == "trunc")
        return AddConversion(VT_INT);
    if (name == "float")
        return AddConversion(VT_FLOAT);
    if (name == "double")
        return AddConversion(VT_DOUBLE);
    if (name == "bool")
        return AddConversion(VT_BOOL);
    if (name == "sin1" || name == "cos1")
        return AddSinCos(name == "cos1");
    if (name == "tan1")
        return AddTan();
    if (name == "exp")
        return AddExp();
}

void CDspTranslator::AddConversion(int32_t target)
{
    if (At(0).m_valueType == target)
    {
        Append(" -> optimized out");
        return;
    }
    CastOperand(0, target, false);
}

void CDspTranslator::AddAbs()
{
    Append("\r\n");
    const int32_t type = At(0).m_valueType;
    const DspOperand r = LoadTop();
    if (type == VT_INT)
    {
        const DspOperand t = AllocXmm(VT_INT);
        const std::string T = GetName(t, 0), R = GetName(At(0), 0);
        // With t as the sign mask, (x XOR t) - t negates just the negative lanes: for -5, t is -1,
        // the XOR gives 4, and subtracting -1 gives 5. A positive value has t = 0 and is
        // unchanged.
        Line("movaps", T, R);
        Line("psrad", T, "32");
        Line("pxor", R, T);
        Line("psubd", R, T);
        ReleaseXmm(t);
    }
    else if (type == VT_DOUBLE)
        AddInstruction("andpd", r, KOp(VT_DOUBLE, "0x7fffffffffffffff"));
    else
        AddInstruction("andps", r, KOp(VT_FLOAT, "0x7fffffff"));
}

void CDspTranslator::AddSign()
{
    Append("\r\n");
    const int32_t type = At(0).m_valueType;
    const DspOperand r = LoadTop();
    if (type == VT_INT)
    {
        // The shift gives -1 for negative lanes and 0 for the others, and OR with 1 makes that -1
        // or 1. Zero thus has the sign 1, as in the folded form with copysign.
        Line("psrad", GetName(r, 0), "31");
        Line("por", GetName(r, 0), K(VT_INT, "1"));
    }
    else if (type == VT_DOUBLE)
    {
        // Keeps the sign bit and joins it to the bits of 1, so -3.5 gives -1 and 0 gives 1.
        AddInstruction("andpd", r, KOp(VT_DOUBLE, "0x8000000000000000"));
        AddInstruction("orpd", r, KOp(VT_DOUBLE, "1"));
    }
    else
    {
        AddInstruction("andps", r, KOp(VT_FLOAT, "0x80000000"));
        AddInstruction("orps", r, KOp(VT_FLOAT, "1"));
    }
}

void CDspTranslator::AddSqrt()
{
    // There is no packed square root for ints, so they are worked out as floats and the result
    // stays a float.
    if (At(0).m_valueType == VT_INT)
        CastOperand(0, VT_FLOAT, false);
    Append("\r\n");
    const DspOperand v = At(0);
    const char* m = v.m_valueType == VT_DOUBLE ? "sqrtpd" : "sqrtps";
    if (v.m_kind == SI_VAR)
    {
        const DspOperand r = AllocXmm(v.m_valueType);
        // The stack slot is changed before the instruction is written, which works because v is a
        // copy of the old operand and still names the variable to read.
        ReplaceOperand(0, r);
        AddInstruction(m, r, v);
    }
    else
        AddInstruction(m, v, v);
}

void CDspTranslator::AddRndInt()
{
    const int32_t type = At(0).m_valueType;
    if (type == VT_INT)
    {
        Append(" -> optimized out");
        return;
    }
    if (type == VT_BOOL)
    {
        CastOperand(0, VT_INT, false);
        return;
    }
    Append("\r\n");
    if (type == VT_FLOAT)
    {
        const DspOperand r = AllocXmm(VT_INT);
        // Unlike cvttps2dq in AddFloorCeil, this conversion follows the rounding mode of the
        // processor and does not truncate.
        AddInstruction("cvtps2dq", r, At(0));
        ReplaceOperand(0, r);
        return;
    }
    const DspOperand r = AllocXmm(VT_INT);
    const DspOperand q = AllocXmm(VT_INT);
    const DspOperand x = At(0);
    Line("cvtpd2dq", GetName(r, 0), GetName(x, 0));
    Line("cvtpd2dq", GetName(q, 0), GetName(x, 2));
    // Joins the two converted halves into four ints, as in AddFloorCeil.
    Line("shufps", GetName(r, 0), GetName(q, 0), "68");
    ReplaceOperand(0, r);
    ReleaseXmm(q);
}

void CDspTranslator::AddSinCos(bool cosine)
{
    CastOperand(0, VT_FLOAT, false);
    Append("\r\n");
    DspOperand r = At(0);
    if (r.m_kind == SI_VAR)
    {
        const std::string v = r.m_name;
        r = AllocXmm(VT_FLOAT);
        ReplaceOperand(0, r);
        Append("movaps " + GetName(r, 0) + "," + v + ";\r\n");
    }
    const std::string R = GetName(r, 0);
    const std::string t = GetNamedTempVar("tmp", VT_FLOAT);
    Append("mulps " + R + "," + K(VT_FLOAT, "65536") + ";\r\n");
    if (cosine)
        Append("addps " + R + "," + K(VT_FLOAT, "16384") + ";\r\n");
    Append("cvttps2dq " + R + "," + R + ";\r\n");
    // Wraps the index into one turn, for negative phases as well: -0.25 gives -16384, which
    // becomes 49152, three quarters of a turn.
    Append("pand " + R + "," + K(VT_INT, "65535") + ";\r\n");
    Append("movaps " + t + "," + R + ";\r\n");
    // The lookups are written twice, once under x86_64 and once under x86_32. The 64-bit form puts
    // the table's address in rax and so saves that register, while the 32-bit form uses the
    // address directly in the operand.
    Append("push ecx;\r\n\r\nx86_64;\r\n\tpush eax;\r\n");
    for (int c = 0; c < 4; ++c)
        if (LaneComputed(c))
            Append(cosine ? "\tmov ecx," + Lane(t, c) +
                                "; \tmov rax,sine; fld [ecx*4+rax];\tfstp " + Lane(t, c) + ";\r\n"
                          : "\tmov ecx," + Lane(t, c) + "; mov rax,sine; fld [ecx*4+rax];fstp " +
                                Lane(t, c) + "; \r\n");
    Append("\tpop eax;\r\n\r\nx86_32;\r\n");
    for (int c = 0; c < 4; ++c)
        if (LaneComputed(c))
            Append(cosine ? "\tmov ecx," + Lane(t, c) + "; \tfld [ecx*4+sine]; \tfstp " +
                                Lane(t, c) + ";\r\n"
                          : "\tmov ecx," + Lane(t, c) + "; fld [ecx*4+sine]; fstp " + Lane(t, c) +
                                "; \r\n");
    // ecx was pushed before the split and is popped after it, so this pop serves both variants.
    Append("\r\nx86;\r\npop ecx;\r\nmovaps " + R + "," + t + ";\r\n");
}

// Builds the tangent as sin1 / cos1 from the other generators, so the operand has to be available
// twice.
void CDspTranslator::AddTan()
{
    CastOperand(0, VT_FLOAT, false);
    Append("\r\n");
    DspOperand copy = At(0);
    // AddSinCos overwrites a register operand with the sine, so the phase is copied first. A
    // variable is not written to by AddSinCos and can simply be pushed again.
    if (copy.m_kind == SI_XMM)
    {
        copy = AllocXmm(VT_FLOAT);
        Append("movaps " + GetName(copy, 0) + "," + GetName(At(0), 0) + ";\r\n");
    }
    Append("\r\n// 'Sin' Function");
    AddSinCos(false);
    // The copy goes on top of the sine. After the second call At(1) is the sine and At(0) the
    // cosine, the order that the division expects.
    PushOperand(copy);
    Append("\r\n// 'Cos' Function");
    AddSinCos(true);
    AddSimpleOperation('/');
    Append("// } 'Tan' Function\r\n");
}

// Computes e^x lane by lane with the same x87 steps as AddPower, taking the base from a constant.
// t holds the base, t2 the exponent and t3 the result.
void CDspTranslator::AddExp()
{
    CastOperand(0, VT_FLOAT, false);
    Append("\r\n");
    const std::string t = GetNamedTempVar("tmp", VT_FLOAT);
    const std::string t2 = GetNamedTempVar("tmp2", VT_FLOAT);
    const std::string t3 = GetNamedTempVar("tmp3", VT_FLOAT);
    const std::string e = K(VT_FLOAT, "2.71828183");
    const std::string half = K(VT_FLOAT, "0.5");
    DspOperand r = At(0);
    const bool inRegister = r.m_kind == SI_XMM;
    if (inRegister)
    {
        const std::string X = GetName(r, 0);
        // The exponent is saved to t2 first, because X then serves to carry the base to t; movaps
        // cannot copy between two variables directly.
        Append("movaps " + t2 + "," + X + ";\r\nmovaps " + X + "," + e + ";\r\nmovaps " + t + "," +
               X + ";\r\n\r\n");
    }
    else
    {
        const std::string v = r.m_name;
        r = AllocXmm(VT_FLOAT);
        const std::string R = GetName(r, 0);
        Append("movaps " + R + "," + e + ";\r\nmovaps " + t + "," + R + ";\r\nmovaps " + R + "," +
               v + ";\r\nmovaps " + t2 + "," + R + ";\r\n\r\n");
    }
    for (int c = 0; c < 4; ++c)
    {
        if (!LaneComputed(c))
            continue;
        // fyl2x gives y = x * log2(e), which is split so that f2xm1 stays within its range of -1
        // to 1. For x = 1, y is about 1.443, n is round(0.943) = 1 and the rest is 0.443, so the
        // result is 2^0.443 * 2, about 2.718.
        Append("\t// SSE Channel " + std::to_string(c + 1) + "\r\n\tfld " + Lane(t2, c) +
               ";\r\n\tfld " + Lane(t, c) + ";\r\n\tfyl2x;\r\n\tfld st(0);\r\n\tfld " +
               Lane(half, c) +
               ";\r\n\tfsub;\r\n\tfrndint;\r\n\tfxch;\r\n\tfld st(1);\r\n\tfsub;\r\n\tf2xm1;\r\n"
               "\tfld1;\r\n\tfadd;\r\n\tfxch;\r\n\tfld1;\r\n\tfscale;\r\n\tfstp st(1);\r\n"
               "\tfmul;\r\n\tfstp " +
               Lane(t3, c) + ";\r\n\r\n");
    }
    Append("movaps " + GetName(r, 0) + "," + t3 + ";\r\n");
    // A register operand received the result in place and its slot is already right; a variable's
    // slot still names the variable and must be pointed at the new register.
    if (!inRegister)
        ReplaceOperand(0, r);
}

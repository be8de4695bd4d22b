// The DSP translator: text of the DSP code language to assembler text, in one pass. The grammar
// (DspGrammar.h) calls the translator's actions as it matches; the actions keep operands on a
// stack, hand out the eight xmm registers and append assembler lines to the code text; at the
// end the declaration block (the user's names, then every name the translator invented) is
// written ahead of the code.
//
// Conventions of the output: every line ends in "\r\n"; every operation begins with a comment
// line, and an operation whose operands are all constants appends " -> optimized out" to it,
// is computed here in double precision and emits nothing; invented names begin with "_".
//
// Failures: a syntax error, or a translation error (an inconsistency an action finds, with a
// fixed message), ends the translation with the header alone (the compatibility lines parsed
// before it); a translation error also writes "DSP Code Error: <message>\r\n" to the debugger
// output. The state lives in the translator object, so translations on different objects are
// independent; one object runs one translation at a time.
#pragma once

#include "code/dsp/DspGrammar.h"
#include "platform/mfc/CString.h"

#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

enum DspValueType : int32_t
{
    VT_FLOAT = 0,
    VT_DOUBLE = 1,
    VT_BOOL = 2,
    VT_INT = 3,
};

enum DspOperandKind : int32_t
{
    SI_XMM = 0,
    SI_VAR = 1,
    SI_CONST = 2,
};

// Register number of an operand that found no free register.
inline constexpr uint16_t kNoXmm = 999;

struct DspOperand
{
    int32_t m_kind = SI_CONST;
    int32_t m_valueType = VT_FLOAT;
    std::string m_name;         // SI_VAR: the variable
    uint16_t m_xmm[2] = {0, 0}; // SI_XMM: the register(s)
    double m_value = 0.0;       // SI_CONST: the value

    static DspOperand Xmm(int32_t type, uint16_t r0, uint16_t r1);
    static DspOperand Var(int32_t type, std::string name);
    static DspOperand Const(int32_t type, double value);
};

struct ChannelSelection
{
    bool m_channels[4] = {false, false, false, false};
    bool m_active = false;
    int32_t m_channel = -1;

    void Reset() { *this = ChannelSelection(); }
    void Add(int channel);
};

struct DspDeclaration
{
    std::string m_name;
    std::string m_typeText;
    int32_t m_valueType = VT_FLOAT;
    bool m_isConstant = false;
    bool m_isUser = false; // written by the text (not invented)
    std::string m_initText;
    uint32_t m_arraySize = 0;
};

// A translation error: ends the translation with its message.
class DspTranslationError : public std::runtime_error
{
  public:
    explicit DspTranslationError(const char* message) : std::runtime_error(message) {}
};

struct DspTranslation
{
    CString text;         // header + declaration block + code; the header alone on failure
    bool ok = false;      // parsed completely and translated without error
    int errorOffset = -1; // syntax error: where parsing stopped
    CString error;        // translation error: its message
    // Translation error: where the construct being translated when it was raised begins (-1
    // for an error outside every construct).
    int errorConstruct = -1;
    // Where the code part of `text` begins, and for each stretch of it the offset in the DSP
    // text of the construct that wrote it, in code order (offset in the code, offset in the
    // DSP text): what turns a line of the translation back into a line of its source.
    size_t codeStart = 0;
    std::vector<std::pair<size_t, size_t>> codeSources;

    // The offset in the DSP text of the construct that wrote line `line` (from 1) of `text`;
    // -1 for the header and the declaration block.
    int SourceOfLine(int line) const;
};

DspValueType ValueTypeFromText(const char* typeText);
const char* ValueTypeName(int32_t type);

class CDspTranslator : public IDspActions
{
  public:
    CDspTranslator();
    ~CDspTranslator() override;

    // The assembler text of a DSP text (the header alone after a failure).
    CString Translate(const CString& text);
    DspTranslation TranslateDetailed(const CString& text);
    // As TranslateDetailed, with `step` run after a successful parse, before the output is
    // built, under the same error handling (how tests call single operations of the frame).
    DspTranslation TranslateThen(const CString& text, const std::function<void()>& step);

    // ---- operand stack and registers (position 0 is the top) ----
    void PushOperand(const DspOperand& op);
    DspOperand PeekOperand(int position) const;
    void PopOperand(int position);
    void ReplaceOperand(int position, const DspOperand& op);
    void InsertOperand(int position, const DspOperand& op);
    void ResetOperands();
    int OperandCount() const { return static_cast<int>(m_operands.size()); }
    DspOperand AllocXmm(int32_t type);
    void ReleaseXmm(const DspOperand& op);
    void ClaimXmm(const DspOperand& op);
    bool IsXmmFree(int reg) const { return reg >= 0 && reg < 8 && m_freeXmm[reg]; }
    int GetXmm(const DspOperand& op, int index) const;
    std::string GetName(const DspOperand& op, int index) const;
    double GetConstValue(const DspOperand& op) const;
    void MaterializeConstant(int position, int32_t type);
    int32_t LookupValueType(const std::string& name) const;
    uint32_t LookupArraySize(const std::string& name) const;
    void AddInstruction(const char* mnemonic, const DspOperand& dst, const DspOperand& src,
                        const std::string& immediate = std::string(), int dstIndex = 0,
                        int srcIndex = 0);

    // ---- declarations and invented variables ----
    std::string GetConstantVar(const std::string& valueText, int32_t type);
    std::string GetChannelMaskVar(const bool flags[4]);
    std::string GetStackTempVar(int32_t type);
    std::string GetNamedTempVar(const std::string& base, int32_t type);
    const std::vector<DspDeclaration>& Declarations() const { return m_declarations; }
    const std::string& Code() const { return m_code; }

    // ---- generators ----
    void MatchOperandTypes(int right, int left, bool bitMode);
    void CastOperand(int position, int32_t type, bool bitMode);
    void AddSimpleOperation(char op);
    void AddComparison(int code);
    void AddMaxMin(int code);
    void AddUnaryOperation(char op);
    void AddFloorCeil(bool isCeil);
    void AddLogarithm(const char* loader);
    void AddFunction(const std::string& name);
    void AddConditional();
    void AddOperandRead();
    void AddArrayRead();
    void AddArrayAssignment();
    void AddAssignment(int element);
    void AddArrayIndexLimiting(int position, const std::string& arrayName);

    // ---- folding ----
    bool FoldComparison(int code);
    bool FoldConditional();
    bool FoldSimpleOperation(char op);
    bool FoldSingleOperandFunction(int code);
    bool FoldTwoOperandFunction(int code);
    bool FoldUnaryOperation(char op);

    // ---- translator state the actions set (public for tests) ----
    std::string m_targetName;
    std::string m_assignOp = "=";
    ChannelSelection m_readSelection;
    ChannelSelection m_targetSelection;

    void OnAction(DspAction action, const char* first, const char* last) override;

  private:
    void RunAction(DspAction action, const char* first, const char* last);
    void Reset();
    DspTranslation Run(const CString& text, const std::function<void()>* step);
    std::string BuildDeclarationBlock() const;
    DspOperand& At(int position);
    const DspOperand& At(int position) const;
    void Append(std::string_view text) { m_code += text; }
    void Line(std::string_view mnemonic, std::string_view dst, std::string_view src,
              std::string_view immediate = {});
    std::string K(int32_t type, const std::string& text) { return GetConstantVar(text, type); }
    DspOperand KOp(int32_t type, const std::string& text);
    std::string UniqueName(const std::string& base) const;
    void AddRecord(DspDeclaration record);
    bool LaneComputed(int lane) const;
    // Loads the operand at the top into a register of its type when it is a variable.
    DspOperand LoadTop();
    bool FoldFunction(const std::string& name);
    std::pair<std::string, std::string> LaneSources(const std::string& t, int32_t type);
    void AddIntDivision(char op);
    void AddModulo();
    void AddPower();
    void AddShift(char op);
    void AddSinCos(bool cosine);
    void AddTan();
    void AddExp();
    void AddRndInt();
    void AddConversion(int32_t target);
    void AddAbs();
    void AddSign();
    void AddSqrt();
    bool AddArrayReadConstIndex();
    void LoadSelectedDoublePair(const DspOperand& reg, const std::string& name, int base,
                                const ChannelSelection& sel);
    void HopStart(const char* first, const char* last);
    void LoopStart(const char* brace);
    void LoopEnd();

    std::vector<DspOperand> m_operands; // back() is position 0
    bool m_freeXmm[8];
    std::string m_code;
    std::string m_header;
    std::vector<DspDeclaration> m_declarations;
    std::unordered_map<std::string, size_t> m_declarationIndex; // first record of a name
    std::map<std::pair<int32_t, std::string>, std::string> m_constants;
    std::map<std::string, std::string> m_masks;
    std::map<std::pair<int32_t, std::string>, std::string> m_namedTemps;
    std::vector<std::string> m_stackTemps[4];
    DspDeclaration m_currentDecl;
    std::string m_operandName;
    std::string m_loopCount;
    std::vector<std::string> m_hopLabels;
    std::vector<std::string> m_loopLabels;
    // The texts of constants met in this translation, by their bits (printing and reading a
    // number back is the dearest step of a constant).
    std::unordered_map<uint32_t, std::string> m_floatTexts;
    std::unordered_map<uint64_t, std::string> m_doubleTexts;
    const char* m_textStart = nullptr;
    // The construct whose action runs, and the code each construct wrote (DspTranslation).
    const char* m_actionFirst = nullptr;
    std::vector<std::pair<size_t, size_t>> m_codeSources;
    int m_compatibility = 0;
    DspGrammar m_grammar;
};

// One translation on a translator of its own.
CString Translate(const CString& dspText);

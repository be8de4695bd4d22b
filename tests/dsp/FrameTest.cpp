// The translator's frame driven directly: the messages of translation errors (each ends the
// translation with the header alone, the error flag and a debugger-output line), spills that
// hand back a register of the type asked for, and the register number of "none free".
#include "code/dsp/DspTranslator.h"
#include "platform/debuglog/DebugOutput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace
{
// Drives CDspTranslator from the inside: TranslateThen translates a short text and then runs a
// callback that pushes operands, asks for registers or folds constants on the same translator.
// What the callback does shows in the operand stack, in the register table and in the
// DspTranslation that comes back. Operand depth counts from the top of the stack, 0 being the last
// one pushed. The closing tests use the same result to map errors and output lines back to places
// in the source text.
struct CraftedCall
{
    // Compared in full with the result's error, and expected again in the debugger output behind
    // its prefix.
    const char* message;
    // Runs on the translator after the text has been translated, and must itself raise the error.
    std::function<void(CDspTranslator&)> call;
};

TEST(DspFrame, TranslationErrorsEndWithTheHeaderAlone)
{
    // Some messages differ only in the case of one letter, and this tells the paths apart:
    // "Comparison Type" comes from folding two constants, "Comparison type" from comparing two
    // variables. The entries must keep their exact spelling.
    const CraftedCall calls[] = {
        {"GetName called for SI_CONST",
         [](CDspTranslator& t) { t.GetName(DspOperand::Const(VT_FLOAT, 1), 0); }},
        {"GetName called with negative index for SI_VAR",
         [](CDspTranslator& t) { t.GetName(DspOperand::Var(VT_FLOAT, "x"), -1); }},
        {"GetXmm called on non XMM",
         [](CDspTranslator& t) { t.GetXmm(DspOperand::Var(VT_FLOAT, "x"), 0); }},
        {"GetXmm called with invalid index?",
         [](CDspTranslator& t) { t.GetXmm(DspOperand::Xmm(VT_FLOAT, 1, 1), 2); }},
        {"Unsupported Value type",
         [](CDspTranslator& t)
         {
             // The operand itself can be pushed with an unknown value type; the error comes when
             // an operation has to choose code for it.
             t.PushOperand(DspOperand::Var(7, "x"));
             t.AddUnaryOperation('-');
         }},
        {"Unsupported Value Type",
         [](CDspTranslator& t)
         {
             t.PushOperand(DspOperand::Var(VT_FLOAT, "x"));
             t.CastOperand(0, 9, false);
         }},
        {"Unsupported Comparison Type",
         [](CDspTranslator& t)
         {
             // The folding calls work on operands already on the stack, so the constants go first.
             // Without them the entry would end in the underflow message instead.
             t.PushOperand(DspOperand::Const(VT_FLOAT, 1));
             t.PushOperand(DspOperand::Const(VT_FLOAT, 2));
             t.FoldComparison(3);
         }},
        {"Unsupported Comparison type",
         [](CDspTranslator& t)
         {
             t.PushOperand(DspOperand::Var(VT_INT, "i"));
             t.PushOperand(DspOperand::Var(VT_INT, "j"));
             t.AddComparison(3);
         }},
        {"Unsupported Simple Operation type",
         [](CDspTranslator& t)
         {
             t.PushOperand(DspOperand::Const(VT_FLOAT, 1));
             t.PushOperand(DspOperand::Const(VT_FLOAT, 2));
             t.FoldSimpleOperation('@');
         }},
        {"Unsupported Single Operand function type",
         [](CDspTranslator& t)
         {
             t.PushOperand(DspOperand::Const(VT_FLOAT, 1));
             t.FoldSingleOperandFunction(5);
         }},
        {"Unsupported Two Operand function type",
         [](CDspTranslator& t)
         {
             t.PushOperand(DspOperand::Const(VT_FLOAT, 1));
             t.PushOperand(DspOperand::Const(VT_FLOAT, 2));
             t.FoldTwoOperandFunction(5);
         }},
        {"Unsupported Unary Operation type",
         [](CDspTranslator& t)
         {
             t.PushOperand(DspOperand::Const(VT_FLOAT, 1));
             t.FoldUnaryOperation('x');
         }},
        {"Operand stack underflow", [](CDspTranslator& t) { t.PopOperand(0); }},
    };
    for (const CraftedCall& c : calls)
    {
        // A new capture for each case makes the count of exactly one message below meaningful.
        kestrune::DebugOutputCapture capture;
        CDspTranslator t;
        // The compatibility line is in the input so that the result shows what survives an error:
        // this header stays, while the declaration of x does not.
        const DspTranslation r =
            t.TranslateThen("# COMPATIBILITY_3_0_8\r\nfloat x;", [&] { c.call(t); });
        EXPECT_FALSE(r.ok) << c.message;
        EXPECT_EQ(r.error, c.message);
        EXPECT_EQ(r.text, "# COMPATIBILITY_3_0_8\r\n") << c.message;
        // Stops here if nothing was captured, since the next check reads the first entry.
        ASSERT_EQ(capture.Texts().size(), 1u) << c.message;
        EXPECT_EQ(capture.Texts()[0], CString("DSP Code Error: ") + c.message + "\r\n");
        // The translator is reset: the next translation works.
        EXPECT_TRUE(t.TranslateDetailed("float y; y = 1;").ok);
    }
}

TEST(DspFrame, ASpilledDoubleGivesAFloatRequestOneRegister)
{
    CDspTranslator t;
    const DspTranslation r = t.TranslateThen(
        "float x;",
        [&]
        {
            t.PushOperand(t.AllocXmm(VT_DOUBLE)); // xmm0, xmm1: the deepest
            // Six floats beside the double's two registers fill all eight, so the next request has
            // to spill.
            for (int i = 0; i < 6; ++i)
                t.PushOperand(t.AllocXmm(VT_FLOAT));
            const DspOperand f = t.AllocXmm(VT_FLOAT);
            EXPECT_EQ(f.m_valueType, VT_FLOAT);
            // The deepest operand is the one spilled, so its first register, 0, is handed out
            // again.
            EXPECT_EQ(f.m_xmm[0], 0);
            EXPECT_TRUE(t.IsXmmFree(1)) << "the double's second register goes back";
            // The six floats lie above the double at depths 0 to 5, which puts it at depth 6. Its
            // stack entry is now a variable, so later code reads it from memory.
            EXPECT_EQ(t.PeekOperand(6).m_kind, SI_VAR);
            EXPECT_EQ(t.PeekOperand(6).m_valueType, VT_DOUBLE);
            // One register holds two doubles, so the second half of the value is stored from
            // element 2 of the variable.
            EXPECT_NE(t.Code().find("movaps __d_st1,xmm0;\r\nmovaps __d_st1[2],xmm1;\r\n"),
                      std::string::npos)
                << t.Code();
        });
    EXPECT_TRUE(r.ok) << r.error.Str();
}

TEST(DspFrame, ASpilledFloatGivesADoubleRequestTwoRegisters)
{
    CDspTranslator t;
    const DspTranslation r = t.TranslateThen("float x;",
                                             [&]
                                             {
                                                 // Eight floats take one register each and leave none
                                                 // free.
                                                 for (int i = 0; i < 8; ++i)
                                                     t.PushOperand(t.AllocXmm(VT_FLOAT));
                                                 // A double needs a pair, and one spilled float frees
                                                 // just one register, so more than one operand has to
                                                 // go.
                                                 const DspOperand d = t.AllocXmm(VT_DOUBLE);
                                                 EXPECT_EQ(d.m_valueType, VT_DOUBLE);
                                                 EXPECT_NE(d.m_xmm[0], d.m_xmm[1]);
                                                 // kNoXmm would also differ from a valid first
                                                 // register, so the upper bound is needed to show
                                                 // that the second one is real.
                                                 EXPECT_LT(d.m_xmm[1], 8);
                                             });
    EXPECT_TRUE(r.ok) << r.error.Str();
}

TEST(DspFrame, NoFreeRegisterNeverIndexesTheTable)
{
    CDspTranslator t;
    const DspTranslation r =
        t.TranslateThen("float x;",
                        [&]
                        {
                            for (int i = 0; i < 8; ++i)
                                t.AllocXmm(VT_FLOAT); // held, but by no stack operand
                            // Spilling works on stack operands, and the stack has none here, so
                            // the request comes back with kNoXmm in both places.
                            const DspOperand none = t.AllocXmm(VT_DOUBLE);
                            EXPECT_EQ(none.m_xmm[0], kNoXmm);
                            EXPECT_EQ(none.m_xmm[1], kNoXmm);
                            // Pushing, replacing and popping are the steps that could touch the
                            // register table through the operand's numbers, so each is tried with
                            // kNoXmm.
                            t.PushOperand(none);
                            t.ReplaceOperand(0, none);
                            t.PopOperand(0);
                            // The eight registers are still held, so none was released by mistake
                            // in the steps above.
                            for (int i = 0; i < 8; ++i)
                                EXPECT_FALSE(t.IsXmmFree(i));
                            // The assembler refuses this name, so code that uses it cannot pass as
                            // valid.
                            EXPECT_EQ(t.GetName(none, 0), "xmm999");
                        });
    EXPECT_TRUE(r.ok);
}

TEST(DspFrame, MaterialisedConstantsKeepTheirValue)
{
    CDspTranslator t;
    t.TranslateThen(
        "float x;",
        [&]
        {
            t.PushOperand(DspOperand::Const(VT_DOUBLE, 0.5));
            t.MaterializeConstant(0, VT_FLOAT);
            // Turning 2.7 into an int constant drops the fraction, which gives the name _I_2
            // expected below.
            t.PushOperand(DspOperand::Const(VT_DOUBLE, 2.7));
            t.MaterializeConstant(0, VT_INT);
            t.PushOperand(DspOperand::Const(VT_DOUBLE, 0));
            t.MaterializeConstant(0, VT_BOOL);
            // The nearest float to this literal is about 1.000000119, which nine significant
            // digits write as 1.00000012. Fewer digits could read back as a different float.
            t.PushOperand(DspOperand::Const(VT_DOUBLE, 1.0000001f));
            t.MaterializeConstant(0, VT_FLOAT);
            t.PushOperand(DspOperand::Const(VT_DOUBLE, 3.141592653589793));
            t.MaterializeConstant(0, VT_DOUBLE);
            // Five constants were pushed, so the first lies at depth 4 and the bool at depth 2. A
            // P stands for the decimal point in the names.
            EXPECT_EQ(t.PeekOperand(4).m_name, "_F_0P5");
            EXPECT_EQ(t.PeekOperand(3).m_name, "_I_2");
            EXPECT_EQ(t.PeekOperand(2).m_name, "_B_FALSE");
            std::string inits;
            // The initialiser text brings its own equals sign, so name and text joined read as
            // name=value.
            for (const DspDeclaration& d : t.Declarations())
                inits += d.m_name + d.m_initText + ";";
            EXPECT_NE(inits.find("_F_1P00000012=1.00000012;"), std::string::npos) << inits;
            EXPECT_NE(inits.find("_D_3P1415926535897931=3.1415926535897931;"), std::string::npos)
                << inits;
        });
}
} // namespace

// A translation error raised while a construct is translated names where that construct
// begins; one raised outside every construct (the frame's own step) names none.
TEST(DspFrame, ATranslationErrorNamesTheConstructItStoppedIn)
{
    // The text is a named object because the pointers handed to OnAction must point into the same
    // characters the translator has read.
    const CString text("float x;\r\nx = 1;\r\n\r\nx = x + 2;\r\n");
    CDspTranslator t;
    const size_t plus = text.Str().find('+');
    const DspTranslation r = t.TranslateThen(text,
                                             [&]
                                             {
                                                 // Clears whatever the translated statements left, so
                                                 // that the binary action is sure to find no
                                                 // operands.
                                                 t.ResetOperands();
                                                 // the translator reads the text in place
                                                 const char* at = text.Str().c_str() + plus;
                                                 // an operator with no operands on the stack
                                                 t.OnAction(DspAction::Binary, at, at + 1);
                                             });
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "Operand stack underflow");
    // The place is an offset into the text, here that of the plus sign, and not a line number.
    EXPECT_EQ(r.errorConstruct, static_cast<int>(plus));
    // The same error raised by a direct PopOperand has no construct around it, hence -1.
    const DspTranslation outside = t.TranslateThen("float x;", [&] { t.PopOperand(0); });
    EXPECT_EQ(outside.errorConstruct, -1);
}

// Each line of a translation's code goes back to the statement that wrote it; the header and
// the declaration block go back to none.
TEST(DspFrame, EachLineOfTheTranslationGoesBackToItsStatement)
{
    const std::string text = "streamin in;\nstreamout out;\nfloat y;\ny = in*0.5;\nout = y + in;\n";
    CDspTranslator t;
    const DspTranslation r = t.TranslateDetailed(text.c_str());
    ASSERT_TRUE(r.ok) << r.error.Str();
    const std::string& all = r.text.Str();
    // Lines of the translation count from 1, and the loop header advances this together with each
    // row.
    int line = 1, mul = 0, add = 0, declaration = 0;
    for (size_t at = 0; at < all.size(); ++line)
    {
        // A last row without a newline makes find return npos, so the end is limited to the size
        // of the text.
        const size_t end = std::min(all.find('\n', at), all.size());
        const std::string row = all.substr(at, end - at);
        const int source = r.SourceOfLine(line);
        // Turns a source offset into a line by counting the newlines before it. It is a lambda so
        // that it runs only for code rows: with a source of -1 the range would end before the text
        // begins.
        auto sourceLine = [&] { return 1 + std::count(text.begin(), text.begin() + source, '\n'); };
        if (row.rfind("mulps", 0) == 0)
        {
            EXPECT_EQ(sourceLine(), 4) << row;
            ++mul;
        }
        else if (row.rfind("addps", 0) == 0)
        {
            EXPECT_EQ(sourceLine(), 5) << row;
            ++add;
        }
        else if (row.rfind("float ", 0) == 0 || row.rfind("streamin", 0) == 0)
        {
            EXPECT_EQ(source, -1) << row;
            ++declaration;
        }
        at = end + 1;
    }
    // The counts show that the checks inside the loop really ran, and that neither instruction
    // appears twice.
    EXPECT_EQ(mul, 1) << all;
    EXPECT_EQ(add, 1) << all;
    EXPECT_GT(declaration, 0) << all;
    // Numbers outside the translation, before its first line or past its last, also go back to no
    // statement.
    EXPECT_EQ(r.SourceOfLine(0), -1);
    EXPECT_EQ(r.SourceOfLine(line + 5), -1);
}

// The translator's frame driven directly: the messages of translation errors (each ends the
// translation with the header alone, the error flag and a debugger-output line), spills that
// hand back a register of the type asked for, and the register number of "none free".
#include "code/dsp/DspTranslator.h"
#include "platform/debuglog/DebugOutput.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
struct CraftedCall
{
    const char* message;
    std::function<void(CDspTranslator&)> call;
};

TEST(DspFrame, TranslationErrorsEndWithTheHeaderAlone)
{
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
        kestrune::DebugOutputCapture capture;
        CDspTranslator t;
        const DspTranslation r =
            t.TranslateThen("# COMPATIBILITY_3_0_8\r\nfloat x;", [&] { c.call(t); });
        EXPECT_FALSE(r.ok) << c.message;
        EXPECT_EQ(r.error, c.message);
        EXPECT_EQ(r.text, "# COMPATIBILITY_3_0_8\r\n") << c.message;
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
            for (int i = 0; i < 6; ++i)
                t.PushOperand(t.AllocXmm(VT_FLOAT));
            const DspOperand f = t.AllocXmm(VT_FLOAT);
            EXPECT_EQ(f.m_valueType, VT_FLOAT);
            EXPECT_EQ(f.m_xmm[0], 0);
            EXPECT_TRUE(t.IsXmmFree(1)) << "the double's second register goes back";
            EXPECT_EQ(t.PeekOperand(6).m_kind, SI_VAR);
            EXPECT_EQ(t.PeekOperand(6).m_valueType, VT_DOUBLE);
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
                                                 for (int i = 0; i < 8; ++i)
                                                     t.PushOperand(t.AllocXmm(VT_FLOAT));
                                                 const DspOperand d = t.AllocXmm(VT_DOUBLE);
                                                 EXPECT_EQ(d.m_valueType, VT_DOUBLE);
                                                 EXPECT_NE(d.m_xmm[0], d.m_xmm[1]);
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
                            const DspOperand none = t.AllocXmm(VT_DOUBLE);
                            EXPECT_EQ(none.m_xmm[0], kNoXmm);
                            EXPECT_EQ(none.m_xmm[1], kNoXmm);
                            t.PushOperand(none);
                            t.ReplaceOperand(0, none);
                            t.PopOperand(0);
                            for (int i = 0; i < 8; ++i)
                                EXPECT_FALSE(t.IsXmmFree(i));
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
            t.PushOperand(DspOperand::Const(VT_DOUBLE, 2.7));
            t.MaterializeConstant(0, VT_INT);
            t.PushOperand(DspOperand::Const(VT_DOUBLE, 0));
            t.MaterializeConstant(0, VT_BOOL);
            t.PushOperand(DspOperand::Const(VT_DOUBLE, 1.0000001f));
            t.MaterializeConstant(0, VT_FLOAT);
            t.PushOperand(DspOperand::Const(VT_DOUBLE, 3.141592653589793));
            t.MaterializeConstant(0, VT_DOUBLE);
            EXPECT_EQ(t.PeekOperand(4).m_name, "_F_0P5");
            EXPECT_EQ(t.PeekOperand(3).m_name, "_I_2");
            EXPECT_EQ(t.PeekOperand(2).m_name, "_B_FALSE");
            std::string inits;
            for (const DspDeclaration& d : t.Declarations())
                inits += d.m_name + d.m_initText + ";";
            EXPECT_NE(inits.find("_F_1P00000012=1.00000012;"), std::string::npos) << inits;
            EXPECT_NE(inits.find("_D_3P1415926535897931=3.1415926535897931;"), std::string::npos)
                << inits;
        });
}
} // namespace

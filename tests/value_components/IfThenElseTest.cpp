// The text case selector: int, float and text comparisons under each operator, missing lists,
// more cases than results.
#include "components/values/CInstIfThenElse.h"
#include "engine/ComponentFactory.h"
#include "tests/support/ModelTestComponents.h"

#include <gtest/gtest.h>

using namespace modeltest;

namespace
{
// Answers a fixed string array.
class ArraySource : public CInst
{
  public:
    ArraySource(CInstCustom* parent, std::vector<CString> v)
        : CInst(0, nullptr, parent, 0, 0), m_v(v)
    {
        AppendOutput(kStringArray, 2, 3);
    }
    // Hands out the address of the member, so a test can assign a new list to m_v and the next
    // pull sees it.
    std::vector<CString>* R2L_GetStringArray(uint32_t, int) override { return &m_v; }
    std::vector<CString> m_v;
};

// One selector with its six inputs linked: type, value, operator, cases, results and fallback, in
// that order. Tests change the sources' fields and call Pick again, without rewiring.
struct Rig
{
    TestEngine t;
    CInstIfThenElse* c = nullptr;
    TestSource* type = nullptr;
    TestSource* value = nullptr;
    TestSource* op = nullptr;
    ArraySource* cases = nullptr;
    ArraySource* results = nullptr;
    TestSource* fallback = nullptr;
    Rig(const char* typeName, const char* opText, std::vector<CString> caseList,
        std::vector<CString> resultList)
    {
        c = dynamic_cast<CInstIfThenElse*>(CreateComponentById(1006, &t.engine, t.root, 0, 0));
        Place(t.root, c);
        type = Place(t.root, new TestSource(t.root, kString));
        value = Place(t.root, new TestSource(t.root, kString));
        op = Place(t.root, new TestSource(t.root, kString));
        cases = Place(t.root, new ArraySource(t.root, caseList));
        results = Place(t.root, new ArraySource(t.root, resultList));
        fallback = Place(t.root, new TestSource(t.root, kString));
        Wire(t.root, type, 0, c, 0);
        Wire(t.root, value, 0, c, 1);
        Wire(t.root, op, 0, c, 2);
        Wire(t.root, cases, 0, c, 3);
        Wire(t.root, results, 0, c, 4);
        Wire(t.root, fallback, 0, c, 5);
        type->s = typeName;
        op->s = opText;
        fallback->s = "none";
    }
    // Each pull uses a new stamp, so it counts as a separate pass although no trigger announced
    // the changed sources.
    CString Pick() { return c->R2L_GetString(c->NewStamp(), 0); }
};

TEST(IfThenElse, IntFloatAndTextCases)
{
    {
        Rig r("int", "<", {"10", "20", "30"}, {"low", "mid", "high"});
        ASSERT_NE(r.c, nullptr);
        r.value->s = "5";
        EXPECT_EQ(r.Pick(), "low");
        r.value->s = "15";
        // The first case that holds wins: 15 < 10 fails, 15 < 20 holds, and 30 is not reached. A
        // value of 5 is below all three and still gives the first result.
        EXPECT_EQ(r.Pick(), "mid");
        r.value->s = "30";
        // 30 < 30 fails like the two before it, so the fallback text is returned.
        EXPECT_EQ(r.Pick(), "none");
        // The type name is matched without regard to case. 25 is below 30 alone, which gives the
        // third result.
        r.type->s = "INT";
        r.value->s = "25";
        EXPECT_EQ(r.Pick(), "high");
        // The double sign means the same as the single one used in the next block.
        r.op->s = "==";
        r.value->s = "20";
        EXPECT_EQ(r.Pick(), "mid");
    }
    {
        Rig r("int", "=", {"1", "2", "3"}, {"one"});
        r.value->s = "2";
        EXPECT_EQ(r.Pick(), "none"); // cases beyond the last result are never tested
        // Text that is no number counts as 0 in an int comparison, so this case equals the value
        // "0".
        r.cases->m_v = {"abc"};
        r.value->s = "0";
        EXPECT_EQ(r.Pick(), "one");
    }
    {
        Rig r("float", "=", {"0.5"}, {"half"});
        r.value->s = "0.5";
        EXPECT_EQ(r.Pick(), "half");
        r.op->s = ">=";
        // The value stands on the left of the operator: 0.25 >= 0.5 fails, while the reverse would
        // hold.
        r.value->s = "0.25";
        EXPECT_EQ(r.Pick(), "none");
    }
    {
        Rig r("text", ">", {"abc"}, {"after"});
        r.value->s = "b";
        EXPECT_EQ(r.Pick(), "after");
        // "ab" is the start of "abc" and sorts before it, whereas "b" sorts after it by its first
        // letter.
        r.value->s = "ab";
        EXPECT_EQ(r.Pick(), "none");
    }
}

TEST(IfThenElse, TriggersPassOncePerStamp)
{
    // With no cases there is nothing to compare, so the empty operator does not matter and Pick
    // ends at the fallback.
    Rig r("int", "", {}, {});
    auto* sink = Place(r.t.root, new TestSink(r.t.root, kString));
    Wire(r.t.root, r.c, 0, sink, 0);
    r.c->L2R_TriggerId(4, 0);
    // Stamp 4 has already passed through input 0, so its arrival at input 3 is dropped. Stamp 5 is
    // new and passes.
    r.c->L2R_TriggerId(4, 3);
    r.c->L2R_TriggerId(5, 1);
    EXPECT_EQ(sink->stamps, (std::vector<uint32_t>{4, 5}));
    EXPECT_EQ(r.Pick(), "none");
}
} // namespace

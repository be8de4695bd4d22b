// Every operation that crosses a link is bounded: one row per operation of the connector table
// (engine/ConnectorOps.def, every row with a CLink column), so a new operation is covered as
// soon as it has a row. A component linked from its output 0 to its own input 0 answers each
// operation by sending it over that link again, the way a cycle of view areas, drawing, GUI
// items, buses, mouse events or stream typing keeps coming back; one delivery must end (no
// stack overflow), come back at most L + M levels deep, and leave the link's depth counts at 0.
// Operations without a guard of their own come back exactly L + M - 1 levels deep and raise no
// recursion flag; the poly end-point queries cross once per pass.
#include "tests/support/ModelTestComponents.h"

#include "engine/CEngineState.h"
#include "engine/CMouseEventInfo.h"
#include "engine/EngineSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

using namespace modeltest;

namespace
{
// Sends every operation that arrives back over its one link (which ends at itself).
class Bouncer : public CInst
{
  public:
    Bouncer(CInstCustom* parent, int type) : CInst(0, nullptr, parent, 0, 0)
    {
        AppendInput(type, 0, 3);
        AppendOutput(type, 4, 3);
    }

#define KESTRUNE_CONNECTOR_OP(Kind, Ret, Name, Lead, LeadArgs, IndexType, Tail, TailArgs, Base,    \
                              In, Out, Link, ...)                                                  \
    KESTRUNE_OP_CAT(KESTRUNE_OP_IF_DECLARED_, Link)                                                \
    (Ret Name(KESTRUNE_OP_WITH_INDEX(Lead, IndexType, Tail)) override {                            \
        const Nesting nesting(this);                                                               \
        return m_link->Name(KESTRUNE_OP_JOIN(LeadArgs, TailArgs));                                 \
    })
#include "engine/ConnectorOps.def"
#undef KESTRUNE_CONNECTOR_OP

    CLink* m_link = nullptr;
    int m_depth = 0;
    int m_maxDepth = 0; // how deeply the operation came back

  private:
    struct Nesting
    {
        explicit Nesting(Bouncer* b) : m_b(b)
        {
            m_b->m_maxDepth = std::max(m_b->m_maxDepth, ++m_b->m_depth);
        }
        ~Nesting() { --m_b->m_depth; }
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;
        Bouncer* m_b;
    };
};

// The arguments of one delivery: a stamp of 1, a mouse event that crosses every link (left
// button up), and the empty value of every other parameter.
CMouseEventInfo g_mouseUp(kMouseLeftUp, 1.0f, 1.0f, 8.0f);
template <class T> T ArgumentOf()
{
    if constexpr (std::is_same_v<T, CMouseEventInfo*>)
        return &g_mouseUp;
    else if constexpr (std::is_same_v<T, uint32_t>)
        return 1u;
    else
        return T{};
}
template <class Ret, class... P> void Deliver(CLink* link, Ret (CLink::*op)(P...))
{
    (link->*op)(ArgumentOf<P>()...);
}

struct Row
{
    const char* name;
    bool ownGuard; // the link column is CUSTOM: a guard, a filter or the mouse capture
    std::function<void(CLink*)> deliver;
};

#define KESTRUNE_CONNECTOR_OP(Kind, Ret, Name, Lead, LeadArgs, IndexType, Tail, TailArgs, Base,    \
                              In, Out, Link, ...)                                                  \
    KESTRUNE_OP_CAT(KESTRUNE_OP_IF_DECLARED_, Link)                                                \
    (Row{#Name, std::strcmp(#Link, "CUSTOM") == 0,                                                 \
         [](CLink* link) { Deliver(link, &CLink::Name); }}, )
const Row kRows[] = {
#include "engine/ConnectorOps.def"
};
#undef KESTRUNE_CONNECTOR_OP

// Bus operations need a bus connector, the others a stream one (the compile passes and the
// poly end-point queries cross only stream connectors; nothing here makes a value slot).
int ConnectorTypeFor(const std::string& name)
{
    return name.find("Bus") != std::string::npos ? kConnectorTypeBus : kConnectorTypeMono;
}

// The poly end-point queries of the link column CUSTOM pass a link once per stamp.
bool IsPolyQuery(const std::string& name)
{
    return name.find("PolyStreamEndPoints") != std::string::npos;
}

void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

class LinkCycle : public testing::TestWithParam<Row>
{
};

TEST_P(LinkCycle, OneDeliveryEndsAtTheBound)
{
    const Row& row = GetParam();
    TestEngine t;
    auto* bouncer = Place(t.root, new Bouncer(t.root, ConnectorTypeFor(row.name)));
    bouncer->m_link = Wire(t.root, bouncer, 0, bouncer, 0);
    CLink* link = bouncer->m_link;

    row.deliver(link);

    const int bound = GetLinkRecursionLimit() + GetLinkRecursionMargin();
    EXPECT_LE(bouncer->m_maxDepth, bound);
    EXPECT_EQ(link->m_hopDepth, 0);
    EXPECT_EQ(link->m_triggerDepth, 0);
    EXPECT_EQ(link->m_pullDepth, 0);
    if (!row.ownGuard)
    {
        EXPECT_EQ(bouncer->m_maxDepth, bound - 1);
        EXPECT_EQ(link->m_flags & (CLink::kFlagTriggerLimit | CLink::kFlagPullLimit), 0);
    }
    else if (IsPolyQuery(row.name))
    {
        EXPECT_LE(bouncer->m_maxDepth, 1);
    }
}

// The operations without a guard of their own in the other trigger-limit mode.
class UnguardedLinkCycle : public testing::TestWithParam<Row>
{
};

TEST_P(UnguardedLinkCycle, TheBoundFollowsTheTriggerLimitSetting)
{
    const Row& row = GetParam();
    TestEngine t;
    CEngineState::ApplyLinkLimits(1); // L = 1000, M = 10
    auto* bouncer = Place(t.root, new Bouncer(t.root, ConnectorTypeFor(row.name)));
    bouncer->m_link = Wire(t.root, bouncer, 0, bouncer, 0);
    row.deliver(bouncer->m_link);
    CEngineState::ApplyLinkLimits(engine_settings::GetTriggerLimit());
    EXPECT_EQ(bouncer->m_maxDepth, 1009);
}

// Every row with a CLink column is here (the table has 91 rows; R2L_GetNull crosses no link).
TEST(LinkCycleTable, CoversEveryOperationThatCrossesALink)
{
    EXPECT_EQ(std::size(kRows), 90u);
}

std::string RowName(const testing::TestParamInfo<Row>& info)
{
    return info.param.name;
}

std::vector<Row> UnguardedRows()
{
    std::vector<Row> rows;
    for (const Row& row : kRows)
        if (!row.ownGuard)
            rows.push_back(row);
    return rows;
}

INSTANTIATE_TEST_SUITE_P(EveryOperation, LinkCycle, testing::ValuesIn(kRows), RowName);
INSTANTIATE_TEST_SUITE_P(EveryOperation, UnguardedLinkCycle, testing::ValuesIn(UnguardedRows()),
                         RowName);
} // namespace

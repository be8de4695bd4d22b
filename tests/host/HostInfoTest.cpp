// The host-identity component: until the host is known its outputs show its inputs and pass
// their triggers through; SetHostInfo makes every host-info component of the process show the
// host's values, each triggering its three outputs with one stamp of its own, and inputs are
// ignored from then on. The host's values are process-wide: every test starts and ends
// without a known host.
#include "components/host/CInstVstHostInfo.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "tests/host/HostTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace hosttest;

namespace
{
// A host-info component with a source on each input and a sink on each output.
struct HostInfoParts
{
    explicit HostInfoParts(CInstCustom* root)
    {
        info = Create<CInstVstHostInfo>(root, CInstVstHostInfo::kTypeId);
        const int types[] = {kString, kString, kInt};
        for (int i = 0; i < 3; ++i)
        {
            sources[i] = Place(root, new TestSource(root, types[i]));
            sinks[i] = Place(root, new TestSink(root, types[i]));
            Wire(root, sources[i], 0, info, i);
            Wire(root, info, i, sinks[i], 0);
        }
        sources[0]->s = "Fallback Vendor";
        sources[1]->s = "Fallback Product";
        sources[2]->i = 42;
    }
    CInstVstHostInfo* info;
    TestSource* sources[3];
    TestSink* sinks[3];
};

class HostInfo : public testing::Test
{
  protected:
    void SetUp() override { ResetHostInfo(); }
    void TearDown() override { ResetHostInfo(); }
};

TEST_F(HostInfo, UntilTheHostIsKnownTheInputsShowAndTheirTriggersPassThrough)
{
    TestEngine t;
    HostInfoParts p(t.root);
    EXPECT_EQ(p.sinks[0]->PullString(), "Fallback Vendor");
    EXPECT_EQ(p.sinks[1]->PullString(), "Fallback Product");
    EXPECT_EQ(p.sinks[2]->PullInt(), 42);
    // Pulls of the other type on each output answer empty.
    EXPECT_EQ(p.info->R2L_GetInt(t.engine.NewStamp(), 0), 0);
    EXPECT_EQ(p.info->R2L_GetString(t.engine.NewStamp(), 2), "");

    for (int i = 0; i < 3; ++i)
    {
        p.sources[i]->Fire();
        const uint32_t stamp = t.engine.NewStamp() - 1; // the one the source fired with
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(p.sinks[k]->triggers, k <= i ? 1 : 0) << "input " << i << ", output " << k;
        EXPECT_EQ(p.sinks[i]->stamps.back(), stamp) << "input " << i;
    }
}

TEST_F(HostInfo, SetHostInfoShowsTheHostsValuesEverywhereAndIgnoresTheInputs)
{
    TestEngine first;
    TestEngine second;
    HostInfoParts a(first.root);
    HostInfoParts b(first.root);
    HostInfoParts c(second.root);
    SetHostInfo("Some Host", "Some Vendor", 2400);

    std::vector<uint32_t> stamps;
    for (HostInfoParts* p : {&a, &b, &c})
    {
        for (int k = 0; k < 3; ++k)
        {
            ASSERT_EQ(p->sinks[k]->triggers, 1) << "output " << k;
            EXPECT_EQ(p->sinks[k]->stamps[0], p->sinks[0]->stamps[0]) << "one stamp, output " << k;
        }
        stamps.push_back(p->sinks[0]->stamps[0]);
        EXPECT_EQ(p->sinks[0]->PullString(), "Some Vendor");
        EXPECT_EQ(p->sinks[1]->PullString(), "Some Host");
        EXPECT_EQ(p->sinks[2]->PullInt(), 2400);
    }
    EXPECT_NE(stamps[0], stamps[1]); // a stamp per component
    // A trigger at an input goes no further now.
    for (int i = 0; i < 3; ++i)
        a.sources[i]->Fire();
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(a.sinks[k]->triggers, 1) << "output " << k;
    // A component made later shows the host's values too.
    HostInfoParts later(second.root);
    EXPECT_EQ(later.sinks[1]->PullString(), "Some Host");
}

TEST_F(HostInfo, OnlyComponentsStillRegisteredHearOfTheHost)
{
    TestEngine t;
    HostInfoParts kept(t.root);
    HostInfoParts unregistered(t.root);
    HostInfoParts reregistered(t.root);
    HostInfoParts deleted(t.root);
    unregistered.info->UnregisterFromSynth();
    reregistered.info->UnregisterFromSynth();
    reregistered.info->RegisterWithSynth();
    reregistered.info->RegisterWithSynth(); // listed once however often it registers
    t.root->m_pContents->RemoveComponent(deleted.info);
    delete deleted.info;
    const int deletedBefore = deleted.sinks[0]->triggers; // an unlinked input may trigger

    SetHostInfo("P", "V", 1);
    EXPECT_EQ(kept.sinks[0]->triggers, 1);
    EXPECT_EQ(unregistered.sinks[0]->triggers, 0);
    EXPECT_EQ(reregistered.sinks[0]->triggers, 1);
    EXPECT_EQ(deleted.sinks[0]->triggers, deletedBefore);
}
} // namespace

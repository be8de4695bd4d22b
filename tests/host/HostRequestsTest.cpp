// The delay-compensation component and the engine's requests with data to its host. The
// delay is read from the component's input at start-up even without a trigger; a trigger
// stores it and tells the host by the run mode's path: the plugin's request 4 in run mode 2
// (run mode 1 has no host to tell), the FL Studio callback's request 9 in run modes 3 and 4,
// nothing in the editor. Each request needs its callback and that callback's user data.
#include "components/host/CInstVSTDelayCompensation.h"
#include "engine/CInstInput.h"
#include "tests/host/HostTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace hosttest;

namespace
{
struct DelayCompensation
{
    DelayCompensation()
    {
        source = Place(t.root, new TestSource(t.root, kInt));
        delay = Create<CInstVSTDelayCompensation>(t.root, CInstVSTDelayCompensation::kTypeId);
        Wire(t.root, source, 0, delay, 0);
    }
    TestEngine t;
    TestSource* source;
    CInstVSTDelayCompensation* delay;
};

TEST(DelayCompensation, AtStartUpTheDelayIsReadFromTheInputWithoutATrigger)
{
    DelayCompensation d;
    RecordingHost host;
    host.Attach(d.t.engine);
    for (int samples : {480, 0, 64, 2048})
    {
        d.source->i = samples;
        EXPECT_EQ(d.delay->GetDelay(), samples);
        EXPECT_FALSE(d.delay->IsDelaySet());
    }
    EXPECT_TRUE(host.calls.empty()); // reading it tells the host nothing
}

TEST(DelayCompensation, ATriggerStoresTheDelayAndTellsTheHostOfTheRunMode)
{
    struct Case
    {
        const char* name;
        int runMode;
        bool pluginUser;                             // the plugin callback has its user data
        bool flUser;                                 // the FL Studio callback has its user data
        std::vector<std::pair<bool, int32_t>> calls; // (FL callback, request) in order
    };
    const Case cases[] = {
        {"editor", kRunModeEditor, true, true, {}},
        {"application", kRunModeApplication, true, true, {}},
        {"plugin", kRunModePlugin, true, true, {{false, host_request::kSetInitialDelay}}},
        {"plugin without user data", kRunModePlugin, false, true, {}},
        {"FL Studio", kRunModeFLStudio, true, true, {{true, host_request::kFLSetInitialDelay}}},
        {"FL Studio, other mode",
         kRunModeFLStudioAlt,
         true,
         true,
         {{true, host_request::kFLSetInitialDelay}}},
        {"FL Studio without user data", kRunModeFLStudio, true, false, {}},
    };
    for (const Case& c : cases)
    {
        RunModeScope mode(c.runMode);
        DelayCompensation d;
        RecordingHost host;
        host.Attach(d.t.engine, c.pluginUser, c.flUser);
        d.source->i = 777;
        d.source->Fire();
        EXPECT_TRUE(d.delay->IsDelaySet()) << c.name;
        ASSERT_EQ(host.calls.size(), c.calls.size()) << c.name;
        for (size_t i = 0; i < c.calls.size(); ++i)
        {
            EXPECT_EQ(host.calls[i].fl, c.calls[i].first) << c.name;
            EXPECT_EQ(host.calls[i].code, c.calls[i].second) << c.name;
            EXPECT_EQ(host.calls[i].samples, 777) << c.name;
        }
        // From now on the stored delay holds, whatever the input says.
        d.source->i = 5;
        EXPECT_EQ(d.delay->GetDelay(), 777) << c.name;
    }
}

TEST(HostRequests, ParameterRequestsGoToTheHostOfTheRunModeWithTheirData)
{
    struct Case
    {
        const char* name;
        int runMode;
        bool flUser;
        std::vector<std::pair<bool, int32_t>> calls; // automate, then begin, then end
    };
    const Case cases[] = {
        {"editor", kRunModeEditor, true, {}},
        {"application", kRunModeApplication, true, {}},
        {"plugin",
         kRunModePlugin,
         true,
         {{false, host_request::kAutomateParameter},
          {false, host_request::kBeginEndEdit},
          {false, host_request::kBeginEndEdit}}},
        {"FL Studio", kRunModeFLStudio, true, {{true, host_request::kFLAutomateParameter}}},
        {"FL Studio without user data", kRunModeFLStudio, false, {}},
    };
    for (const Case& c : cases)
    {
        RunModeScope mode(c.runMode);
        TestEngine t;
        RecordingHost host;
        host.Attach(t.engine, true, c.flUser);
        t.engine.AutomateHostParameter(3, 0.625f);
        t.engine.HostBeginEndEdit(4, true);
        t.engine.HostBeginEndEdit(5, false);
        ASSERT_EQ(host.calls.size(), c.calls.size()) << c.name;
        for (size_t i = 0; i < c.calls.size(); ++i)
        {
            EXPECT_EQ(host.calls[i].fl, c.calls[i].first) << c.name;
            EXPECT_EQ(host.calls[i].code, c.calls[i].second) << c.name;
        }
        if (c.calls.empty())
            continue;
        EXPECT_EQ(host.calls[0].index, 3) << c.name;
        EXPECT_EQ(host.calls[0].value, 0.625f) << c.name;
        if (c.calls.size() == 3)
        {
            EXPECT_EQ(host.calls[1].index, 4);
            EXPECT_TRUE(host.calls[1].begin);
            EXPECT_EQ(host.calls[2].index, 5);
            EXPECT_FALSE(host.calls[2].begin);
        }
    }
}

TEST(HostRequests, TheInitialDelayGoesOnlyToThePluginsHost)
{
    for (int runMode : {kRunModeEditor, kRunModeApplication, kRunModePlugin, kRunModeFLStudio})
    {
        RunModeScope mode(runMode);
        TestEngine t;
        RecordingHost host;
        host.Attach(t.engine);
        t.engine.SetHostInitialDelay(1234);
        if (runMode != kRunModePlugin)
        {
            EXPECT_TRUE(host.calls.empty()) << "run mode " << runMode;
            continue;
        }
        ASSERT_EQ(host.calls.size(), 1u);
        EXPECT_EQ(host.calls[0].code, host_request::kSetInitialDelay);
        EXPECT_EQ(host.calls[0].samples, 1234);
    }
}
} // namespace

// The host controller: what the FL Studio host receives (old name, new name, the value as
// "%f", the number as "%d"), the number it writes back (into a buffer of bounded size), and a
// host answer of -1 emptying the name; the payload is the number.
#include "components/midi/CInstFPController.h"
#include "engine/HostRequests.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "tests/midi/MidiTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace miditest;

namespace
{
struct ControllerHost
{
    static intptr_t Call(void* user, int32_t code, void* data)
    {
        auto* self = static_cast<ControllerHost*>(user);
        if (code != host_request::kFLAnnounceController)
            return 0;
        auto* a = static_cast<HostControllerAnnouncement*>(data);
        self->seen.push_back({a->oldName, a->newName, a->value, a->number});
        // Fills the whole buffer the engine gives, as a careless host might.
        std::memset(a->number, '7', static_cast<size_t>(a->numberCapacity));
        std::memcpy(a->number, self->answer, std::strlen(self->answer) + 1);
        return 1;
    }
    std::vector<std::array<std::string, 4>> seen;
    const char* answer = "5";
};

// An FL Studio engine whose host callback is the controller host.
struct ControllerRig
{
    ControllerRig()
    {
        CSynthRooms::Runner(t.engine).m_pFLHostCallback = &ControllerHost::Call;
        CSynthRooms::Runner(t.engine).m_pFLHostUserData = &host;
    }
    CInstFPController* Make()
    {
        return Create<CInstFPController>(t.root, CInstFPController::kTypeId);
    }
    RunModeScope mode{3};
    TestEngine t;
    ControllerHost host;
};

TEST(FPController, AnnouncesAndKeepsTheHostNumber)
{
    ControllerRig rig;
    ControllerHost& host = rig.host;
    auto* c = rig.Make();
    Inputs in(rig.t.root, c);
    auto* name = in.At(0, kString);
    auto* value = in.At(1, kFloat);
    name->s = "Cutoff";
    name->Fire();
    value->f = 0.5f;
    value->Fire();
    ASSERT_EQ(host.seen.size(), 2u);
    EXPECT_EQ(host.seen[0], (std::array<std::string, 4>{"", "Cutoff", "0.000000", "-1"}));
    EXPECT_EQ(host.seen[1], (std::array<std::string, 4>{"Cutoff", "Cutoff", "0.500000", "5"}));
    EXPECT_EQ(c->m_hostNumber, 5);
    host.answer = "-1";
    c->UnregisterFromSynth();
    EXPECT_EQ(host.seen.back(), (std::array<std::string, 4>{"Cutoff", "", "0.500000", "5"}));
    EXPECT_EQ(c->m_hostNumber, -1);
    EXPECT_TRUE(c->m_name.IsEmpty());

    c->m_hostNumber = 0x01020304;
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        c->SaveBinData(ar);
    }
    EXPECT_EQ(file.Data(), (std::vector<uint8_t>{4, 3, 2, 1}));
}

// Each host answer becomes the number; -1 (also what an answer out of range reads as) empties
// the name.
TEST(FPController, TheHostsAnswerIsTheNumber)
{
    struct Case
    {
        const char* answer;
        int32_t number;
        const char* name;
    };
    for (const Case& c : {Case{"12", 12, "Cutoff"}, Case{"-1", -1, ""}, Case{"0", 0, "Cutoff"},
                          Case{"abc", 0, "Cutoff"}, Case{"99999999999", -1, ""}})
    {
        SCOPED_TRACE(c.answer);
        ControllerRig rig;
        rig.host.answer = c.answer;
        auto* ctl = rig.Make();
        Inputs in(rig.t.root, ctl);
        auto* name = in.At(0, kString);
        name->s = "Cutoff";
        name->Fire();
        EXPECT_EQ(ctl->m_hostNumber, c.number);
        EXPECT_EQ(std::string(ctl->m_name.GetString()), c.name);
    }
}

// A plugin's load relinks only the components queued while it loads: a loaded controller
// announces its name and value then (old name: the one it had).
TEST(FPController, AnnouncesAfterAPluginsLoad)
{
    ControllerRig rig;
    CInstFPController* ctl = nullptr;
    {
        ModuleLoadScope loading(&rig.t.engine);
        ctl = rig.Make();
        Inputs in(rig.t.root, ctl);
        in.At(0, kString)->s = "Gain";
        in.At(1, kFloat)->f = 0.25f;
    }
    EXPECT_TRUE(rig.host.seen.empty());
    rig.t.engine.RelinkQueuedComponents();
    ASSERT_EQ(rig.host.seen.size(), 1u);
    EXPECT_EQ(rig.host.seen[0], (std::array<std::string, 4>{"", "Gain", "0.250000", "-1"}));
    EXPECT_EQ(ctl->m_hostNumber, 5);
}
} // namespace

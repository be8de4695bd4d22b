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

TEST(FPController, AnnouncesAndKeepsTheHostNumber)
{
    RunModeScope mode(3);
    TestEngine t;
    ControllerHost host;
    CSynthRooms::Runner(t.engine).m_pFLHostCallback = &ControllerHost::Call;
    CSynthRooms::Runner(t.engine).m_pFLHostUserData = &host;
    auto* c = Create<CInstFPController>(t.root, CInstFPController::kTypeId);
    Inputs in(t.root, c);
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
} // namespace

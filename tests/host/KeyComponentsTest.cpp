// The key-down and key-up components: while input 0 is true the component is in its engine's
// list and each key event of its kind stores the three values on outputs 0-2 and triggers
// them with one stamp; while it is false (the start) it receives nothing. Input 0 is read on
// a trigger and once after loading.
#include "components/host/CInstKeyDown.h"
#include "engine/CInstOutput.h"
#include "tests/host/HostTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace hosttest;

namespace
{
struct KeyParts
{
    KeyParts(CInstCustom* root, int typeId)
    {
        key = Create<CInstKeyDown>(root, typeId);
        enabled = Place(root, new TestSource(root, kBoolean));
        Wire(root, enabled, 0, key, 0);
        for (int k = 0; k < 3; ++k)
        {
            sinks[k] = Place(root, new TestSink(root, kInt));
            Wire(root, key, k, sinks[k], 0);
        }
    }
    void Enable(bool on)
    {
        enabled->b = on;
        enabled->Fire();
    }
    int Triggers() const { return sinks[0]->triggers; }
    CInstKeyDown* key;
    TestSource* enabled;
    TestSink* sinks[3];
};

TEST(KeyComponents, EachHearsOnlyItsKindOfKeyEventAndOnlyWhileEnabled)
{
    struct Case
    {
        const char* name;
        int typeId;
        bool enabled;
        bool down; // the event: key down, else key up
        bool fires;
    };
    const Case cases[] = {
        {"down, disabled", CInstKeyDown::kTypeId, false, true, false},
        {"down, enabled", CInstKeyDown::kTypeId, true, true, true},
        {"down, enabled, key up", CInstKeyDown::kTypeId, true, false, false},
        {"up, disabled", CInstKeyUp::kTypeId, false, false, false},
        {"up, enabled", CInstKeyUp::kTypeId, true, false, true},
        {"up, enabled, key down", CInstKeyUp::kTypeId, true, true, false},
    };
    for (const Case& c : cases)
    {
        TestEngine t;
        KeyParts p(t.root, c.typeId);
        p.Enable(c.enabled);
        EXPECT_EQ(p.key->IsEnabled(), c.enabled) << c.name;
        if (c.down)
            t.engine.OnKeyDown(0x41, 3, 0x1E);
        else
            t.engine.OnKeyUp(0x41, 1, 0xC01E);
        EXPECT_EQ(p.Triggers(), c.fires ? 1 : 0) << c.name;
        if (!c.fires)
        {
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(p.sinks[k]->PullInt(), 0) << c.name << ", output " << k;
            continue;
        }
        const int expected[] = {0x41, c.down ? 3 : 1, c.down ? 0x1E : 0xC01E};
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_EQ(p.sinks[k]->PullInt(), expected[k]) << c.name << ", output " << k;
            EXPECT_EQ(p.sinks[k]->stamps, p.sinks[0]->stamps) << c.name << ": one stamp";
        }
    }
}

TEST(KeyComponents, DisablingTakesTheComponentOutOfTheList)
{
    TestEngine t;
    KeyParts p(t.root, CInstKeyDown::kTypeId);
    p.Enable(true);
    t.engine.OnKeyDown(0x42, 1, 0);
    p.Enable(false);
    t.engine.OnKeyDown(0x43, 1, 0);
    EXPECT_EQ(p.Triggers(), 1);
    EXPECT_EQ(p.sinks[0]->PullInt(), 0x42);
    EXPECT_TRUE(CSynthRooms::Listeners(t.engine).m_keyDownComponents.empty());
}

TEST(KeyComponents, AfterLoadingTheInputIsReadWithoutATrigger)
{
    TestEngine t;
    KeyParts p(t.root, CInstKeyUp::kTypeId);
    p.enabled->b = true;
    p.key->ReLinkStreamInputs(); // the relink after a load
    t.engine.OnKeyUp(0x44, 1, 0);
    EXPECT_EQ(p.Triggers(), 1);
}

TEST(KeyComponents, ADeletedComponentLeavesItsList)
{
    TestEngine t;
    KeyParts down(t.root, CInstKeyDown::kTypeId);
    KeyParts up(t.root, CInstKeyUp::kTypeId);
    down.Enable(true);
    up.Enable(true);
    const auto& lists = CSynthRooms::Listeners(t.engine);
    EXPECT_EQ(lists.m_keyDownComponents, std::vector<CInst*>({down.key}));
    EXPECT_EQ(lists.m_keyUpComponents, std::vector<CInst*>({up.key}));
    for (CInst* key : {static_cast<CInst*>(down.key), static_cast<CInst*>(up.key)})
    {
        t.root->m_pContents->RemoveComponent(key);
        delete key;
    }
    EXPECT_TRUE(lists.m_keyDownComponents.empty());
    EXPECT_TRUE(lists.m_keyUpComponents.empty());
    t.engine.OnKeyDown(0x41, 1, 0);
    t.engine.OnKeyUp(0x41, 1, 0);
}
} // namespace

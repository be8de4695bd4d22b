// The Wiimote components on a kit double: a scripted state, change kinds given by the test,
// every request recorded. The libxwiimote kit is tried as it is here: no Wiimote.
#include "components/devices/CInstWiimote.h"
#include "tests/devices/DeviceTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using namespace devicetest;
using kestrune::IWiimoteKit;
using kestrune::WiimoteState;
namespace Change = kestrune::WiimoteChange;

namespace
{
class KitDouble final : public IWiimoteKit
{
  public:
    void SetChangeCallback(ChangeCallback callback, uint32_t mask) override
    {
        m_callback = std::move(callback);
        m_mask = mask;
    }
    bool Connect() override
    {
        ++connects;
        if (!available)
            return false;
        connected = true;
        state.connected = true;
        Fire(Change::kConnected);
        return true;
    }
    void Disconnect() override
    {
        connected = false;
        lost = false;
        state.connected = false;
    }
    bool IsConnected() const override { return connected; }
    bool ConnectionLost() const override { return lost; }
    void SetLeds(unsigned mask) override
    {
        if (connected)
            leds.push_back(mask);
    }
    void SetRumble(bool on) override
    {
        if (connected)
            rumble = on;
    }
    void SetReportMode(int mode) override { modes.push_back(mode); }
    void ReinitExtension() override { ++reinits; }
    bool MotionPlusEnabled() const override { return false; }
    uint32_t RefreshState() override
    {
        const uint32_t changes = pending;
        pending = 0;
        Fire(changes);
        return changes;
    }
    const WiimoteState& State() const override { return state; }
    std::string LastError() const override { return available ? "" : "no Wiimote found"; }

    // As the kit's reader reports a change.
    void Fire(uint32_t changes)
    {
        if (m_callback && (changes & m_mask))
            m_callback(*this, changes & m_mask, state);
    }

    bool available = true, connected = false, lost = false, rumble = false;
    int connects = 0, reinits = 0;
    uint32_t pending = 0;
    WiimoteState state;
    std::vector<unsigned> leds;
    std::vector<int> modes;

  private:
    ChangeCallback m_callback;
    uint32_t m_mask = 0;
};

class Wiimote : public DeviceTest
{
  protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        kestrune::SetWiimoteKitFactory(
            [this]
            {
                auto kit = std::make_unique<KitDouble>();
                kits.push_back(kit.get());
                return kit;
            });
    }
    void TearDown() override
    {
        kestrune::SetWiimoteKitFactory(nullptr);
        DeviceTest::TearDown();
    }
    std::vector<KitDouble*> kits;
};
} // namespace

TEST_F(Wiimote, NumbersAreListPlacesAtConnectionAndAreNotGivenAnew)
{
    TestEngine t;
    auto* first =
        Place(t.root, dynamic_cast<CInstWiimote*>(CreateComponent(t.root, 583, &t.engine, 0, 0)));
    WiredRig<CInstWiimote> second(583);
    first->L2R_TriggerId(t.engine.NewStamp(), 0);
    second.Trigger(0);
    EXPECT_EQ(first->GetNumber(), 1);
    EXPECT_EQ(second.c->GetNumber(), 2);
    EXPECT_EQ(second.Triggers(0), 1);
    // Input 1 unlinked: all four LEDs stay on; linked, they follow inputs 1 to 4.
    EXPECT_EQ(kits[0]->leds, std::vector<unsigned>{0x0F});
    EXPECT_EQ(kits[0]->reinits, 1);
    EXPECT_EQ(kits[1]->leds, (std::vector<unsigned>{0x0F, 0x00}));
    second.In(2).b = true;
    second.In(4).b = true;
    second.Trigger(3);
    EXPECT_EQ(kits[1]->leds.back(), 0x0Au);
    second.In(5).b = true;
    second.Trigger(5);
    EXPECT_TRUE(kits[1]->rumble);

    kits[1]->state.ir[0] = {true, 0.25f, 0.5f};
    WiredRig<CInstWiimoteIR> ir(584);
    ir.In(0).i = 2;
    ir.Trigger(0);
    EXPECT_TRUE(ir.c->R2L_GetBoolean(0, 0));
    EXPECT_TRUE(ir.c->R2L_GetBoolean(0, 1));
    EXPECT_FLOAT_EQ(ir.c->R2L_GetFloat(0, 2), 0.25f);
    EXPECT_FLOAT_EQ(ir.c->R2L_GetFloat(0, 3), 0.5f);
    EXPECT_EQ(ir.Triggers(1), 1) << "a found dot";
    EXPECT_EQ(ir.Triggers(4), 0) << "a dot neither found nor lost";

    // The first goes: the second keeps 2, and 2 is now beyond the list.
    t.root->m_pContents->RemoveComponent(first);
    delete first;
    EXPECT_EQ(second.c->GetNumber(), 2);
    ir.Trigger(0);
    EXPECT_FALSE(ir.c->R2L_GetBoolean(0, 0));
    EXPECT_FALSE(ir.c->R2L_GetBoolean(0, 1));
    EXPECT_EQ(ir.Triggers(1), 2) << "the dot was lost";
    for (int n : {0, -1, 3})
    {
        ir.In(0).i = n;
        ir.Trigger(0);
        EXPECT_FALSE(ir.c->R2L_GetBoolean(0, 0)) << n;
    }
    ir.In(0).i = 1;
    ir.Trigger(0);
    EXPECT_TRUE(ir.c->R2L_GetBoolean(0, 0));
}

TEST_F(Wiimote, ReportModesFollowTheExtension)
{
    struct Case
    {
        const char* what;
        bool extension;
        int type;
        uint32_t change; // fired after the connection
        std::vector<int> modes;
    };
    for (const Case& k : {
             Case{"no extension", false, 0, 0, {0x33}},
             Case{"a Nunchuck at connection", true, kestrune::kWiimoteNunchuck, 0, {0x37}},
             Case{"a Nunchuck plugged", false, 0, Change::kNunchuckConnected, {0x33, 0x37}},
             Case{"a Nunchuck pulled",
                  true,
                  kestrune::kWiimoteNunchuck,
                  Change::kExtensionDisconnected,
                  {0x37, 0x33}},
             Case{"a balance board",
                  true,
                  kestrune::kWiimoteBalanceBoard,
                  Change::kBalanceConnected,
                  {}},
             Case{"buttons are not in the mask", false, 0, Change::kButtons, {0x33}},
             Case{"a MotionPlus detected",
                  false,
                  0,
                  Change::kMotionPlusDetected | Change::kNunchuckConnected,
                  {0x33}},
         })
    {
        WiredRig<CInstWiimote> r(583);
        KitDouble* kit = kits.back();
        kit->state.extensionConnected = k.extension;
        kit->state.extensionType = k.type;
        r.Trigger(0);
        ASSERT_TRUE(r.c->IsConnected()) << k.what;
        if (k.change == Change::kExtensionDisconnected)
            kit->state.extensionConnected = false, kit->state.extensionType = 0;
        kit->Fire(k.change);
        EXPECT_EQ(kit->modes, k.modes) << k.what;
        r.c->UnregisterFromSynth();
    }
}

TEST_F(Wiimote, TicksShowButtonsAndMotionAndTheNunchuckFollowsItsNumber)
{
    WiredRig<CInstWiimote> r(583);
    r.Trigger(0);
    KitDouble* kit = kits.back();
    r.ClearTriggers();
    r.c->OnTick();
    EXPECT_EQ(r.Triggers(17), 0) << "nothing changed: nothing triggered";
    kit->state.buttons = 0x0800 | 0x8000; // A, home
    kit->state.pitch = 12.5f;
    kit->state.accelZ = 1.0f;
    kit->pending = Change::kButtons | Change::kAcceleration;
    r.c->OnTick();
    EXPECT_TRUE(r.c->R2L_GetBoolean(0, 1)) << "A";
    EXPECT_TRUE(r.c->R2L_GetBoolean(0, 9)) << "home";
    EXPECT_FALSE(r.c->R2L_GetBoolean(0, 2)) << "B";
    EXPECT_EQ(r.Triggers(1), 1);
    EXPECT_EQ(r.Triggers(2), 0);
    EXPECT_FLOAT_EQ(r.c->R2L_GetFloat(0, 12), 12.5f);
    EXPECT_FLOAT_EQ(r.c->R2L_GetFloat(0, 16), 1.0f);
    for (int out = 12; out <= 17; ++out)
        EXPECT_EQ(r.Triggers(out), 1) << out;

    WiredRig<CInstWiiNunchuck> nunchuck(585);
    nunchuck.In(0).i = r.c->GetNumber();
    kit->state.nunchuck.c = true;
    kit->state.nunchuck.joystickX = -0.5f;
    nunchuck.Trigger(0);
    EXPECT_TRUE(nunchuck.c->R2L_GetBoolean(0, 0));
    EXPECT_TRUE(nunchuck.c->R2L_GetBoolean(0, 1));
    EXPECT_FALSE(nunchuck.c->R2L_GetBoolean(0, 2));
    EXPECT_FLOAT_EQ(nunchuck.c->R2L_GetFloat(0, 3), -0.5f);
    EXPECT_EQ(nunchuck.Triggers(2), 0) << "Z did not change";
    nunchuck.In(0).i = 7;
    nunchuck.Trigger(0);
    EXPECT_FALSE(nunchuck.c->R2L_GetBoolean(0, 1));
    EXPECT_FLOAT_EQ(nunchuck.c->R2L_GetFloat(0, 3), 0);
    for (int out = 1; out <= 9; ++out)
        EXPECT_GE(nunchuck.Triggers(out), 1) << out;
}

TEST_F(Wiimote, AfterALostConnectionInputZeroWaitsForTheUnregister)
{
    WiredRig<CInstWiimote> r(583);
    r.Trigger(0);
    KitDouble* kit = kits.back();
    ASSERT_EQ(r.c->GetNumber(), 1);
    kit->lost = true;
    r.ClearTriggers();
    r.c->OnTick();
    EXPECT_FALSE(r.c->IsConnected());
    EXPECT_EQ(r.Triggers(0), 1);
    r.c->OnTick();
    EXPECT_EQ(r.Triggers(0), 1) << "said once";
    r.Trigger(0);
    EXPECT_EQ(kit->connects, 1) << "the kit still counts as connected";
    EXPECT_EQ(r.c->GetNumber(), 1) << "and keeps its place";
    r.c->UnregisterFromSynth();
    EXPECT_FALSE(kit->connected);
    EXPECT_EQ(r.c->GetNumber(), 0);
    EXPECT_EQ(r.Triggers(17), 1);
    EXPECT_TRUE(ConnectedWiimoteList().empty());
    r.Trigger(0);
    EXPECT_EQ(kit->connects, 2);
    EXPECT_TRUE(r.c->IsConnected());
    EXPECT_EQ(r.c->GetNumber(), 1);
}

TEST_F(Wiimote, NoWiimoteChangesNothingAndTheTickerHoldsItOnce)
{
    WiredRig<CInstWiimote> r(583);
    kits.back()->available = false;
    r.Trigger(0);
    EXPECT_FALSE(r.c->IsConnected());
    EXPECT_EQ(r.Triggers(0), 0);
    EXPECT_EQ(r.c->GetNumber(), 0);
    EXPECT_EQ(r.c->GetRequiredLibraries(), 0);
    r.c->Detach();
    r.c->Reattach();
    EXPECT_EQ(r.c->TickerEntries(), 1);
}

TEST(XWiimoteKit, WithoutADeviceItFindsNoWiimote)
{
    auto kit = kestrune::MakeXWiimoteKit();
    EXPECT_FALSE(kit->Connect());
    EXPECT_EQ(kit->LastError(), "no Wiimote found");
    EXPECT_FALSE(kit->IsConnected());
    EXPECT_EQ(kit->RefreshState(), 0u);
    kit->SetLeds(0x0F);
    kit->SetRumble(true);
    kit->SetReportMode(kestrune::kWiimoteReportIrExtension);
    kit->Disconnect();
}

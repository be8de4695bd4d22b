// The automatic front-panel and properties pairs: records read by version from fixtures of
// tests/fixtures/modules/make_wireless.py, the byte-identical save, panels chained level by
// level through their wireless pairs, switching a pair off and on, the user GUI that takes a
// pair's place, item paths into the pairs and the module GUIs a component reaches.
#include "engine/CSynthRooms.h"
#include "tests/schematic/WirelessTestSupport.h"

#include "catalogue/ComponentFactory.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "platform/msgbox/MessageSink.h"
#include "schematic/AutoPanelPair.h"
#include "schematic/CInstModuleGui.h"
#include "schematic/CInstWirelessIn.h"
#include "schematic/CInstWirelessOut.h"
#include "schematic/CSchematicItem.h"
#include "tests/support/RecordBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

using namespace modeltest;

namespace
{
std::vector<uint8_t> ReadFixture(const char* name)
{
    return ReadModuleFixture(name);
}

class AutoPanelPairTest : public ::testing::Test
{
  protected:
    CInstCustom* Load(const std::vector<uint8_t>& bytes, int16_t version)
    {
        return LoadAsPlugin(t, bytes, version);
    }
    CInstCustom* NewModule(CInstCustom* parent)
    {
        return Place(parent,
                     static_cast<CInstCustom*>(CreateComponent(parent, 1, &t.engine, 0, 0)));
    }
    static bool Listed(const std::vector<CLink*>& links, CLink* link)
    {
        return std::find(links.begin(), links.end(), link) != links.end();
    }
    bool Registered(CInstWirelessOut* s) const
    {
        return std::count(CSynthRooms::Listeners(t.engine).m_wirelessOuts.begin(),
                          CSynthRooms::Listeners(t.engine).m_wirelessOuts.end(), s) == 1;
    }

    kestrune::MessageCapture messages;
    TestEngine t;
};

TEST_F(AutoPanelPairTest, PanelsChainLevelByLevelAndSaveByteIdentically)
{
    const auto bytes = ReadFixture("panels.bin");
    CInstCustom* top = Load(bytes, 156);
    auto* kid = static_cast<CInstCustom*>(top->m_pContents->GetComponent(0));
    ASSERT_TRUE(top->IsFrontPanelPairEnabled() && top->IsPropertiesPairEnabled() &&
                kid->IsFrontPanelPairEnabled());
    EXPECT_FALSE(kid->IsPropertiesPairEnabled());
    EXPECT_EQ(top->GetAutoPanelGuiWirelessOut()->m_caption, "Properties");
    EXPECT_EQ(top->GetAutoModuleGui()->GetTypeId(), 1191);
    EXPECT_EQ(top->GetAutoPanelGui()->GetTypeId(), 1192);
    EXPECT_TRUE(top->GetAutoModuleGui()->m_leaveDefault);
    // the parent's front-panel sender reaches the child's front-panel receiver
    EXPECT_EQ(kid->GetAutoModuleGuiWirelessIn()->m_senders,
              std::vector<CInstWirelessOut*>{top->GetAutoModuleGuiWirelessOut()});
    EXPECT_TRUE(kid->GetAutoModuleGuiWirelessOut()->m_receivers.empty());
    // the pairs' parts are not in the contents, and their links are not written with them
    EXPECT_EQ(top->m_pContents->GetComponentCount(), 1);
    EXPECT_EQ(SaveRecord(top), bytes);
    // the search finds the same receiver and, the panels being View connectors, renumbers it
    top->ResolveAllWireless();
    EXPECT_EQ(top->GetAutoModuleGuiWirelessOut()->m_receivers,
              std::vector<CInstWirelessIn*>{kid->GetAutoModuleGuiWirelessIn()});
    EXPECT_EQ(kid->GetAutoModuleGuiWirelessIn()->m_order, 0);
    EXPECT_TRUE(messages.Texts().empty());
}

TEST_F(AutoPanelPairTest, RecordsByVersion)
{
    const struct
    {
        const char* file;
        int16_t version;
        int16_t order;
        bool properties;
    } cases[] = {
        {"panels_v60.bin", 60, CInstWirelessIn::kInitialOrder, false},
        {"panels_v61.bin", 61, 1234, false},
        {"panels_v100.bin", 100, 1234, true},
    };
    for (const auto& c : cases)
    {
        CInstCustom* m = Load(ReadFixture(c.file), c.version); // every byte consumed
        ASSERT_TRUE(m->IsFrontPanelPairEnabled()) << c.file;
        EXPECT_EQ(m->GetAutoModuleGuiWirelessIn()->m_order, c.order) << c.file;
        EXPECT_EQ(m->IsPropertiesPairEnabled(), c.properties) << c.file;
        EXPECT_EQ(m->GetAutoModuleGuiWirelessOut()->GetConnectorType(), 7);
    }
}

TEST_F(AutoPanelPairTest, APastedModulesPanelReceiverSortsBehind)
{
    CMemFile file(ReadFixture("panels_v61.bin"));
    CArchive ar(&file, CArchive::load);
    ar.ReadValue<int16_t>();
    auto* m = NewModule(t.root);
    m->LoadBin(ar, 61); // not a plugin load: a paste
    EXPECT_EQ(m->GetAutoModuleGuiWirelessIn()->m_order, 1234 + 10000);
}

TEST_F(AutoPanelPairTest, ARecordBlockedByAUserPanelIsReadAndKeptOff)
{
    CInstCustom* m = Load(ReadFixture("panels_blocked.bin"), 156);
    ASSERT_NE(m->m_frontPanelPair, nullptr);
    EXPECT_FALSE(m->m_frontPanelPair->m_enabled);
    EXPECT_TRUE(m->m_frontPanelPair->m_restore);
    EXPECT_EQ(m->FindModuleGui(), m->m_pContents->GetComponent(0));
    // saved without the pair
    const auto saved = SaveRecord(m);
    CInstCustom* back = Load(saved, 156);
    EXPECT_EQ(back->m_frontPanelPair, nullptr);
    // the user panel goes: the automatic one comes back
    CInst* mine = m->m_pContents->GetComponent(0);
    m->m_pContents->RemoveComponent(mine);
    EXPECT_TRUE(m->IsFrontPanelPairEnabled());
    m->m_pContents->InsertComponent(mine);
    EXPECT_FALSE(m->IsFrontPanelPairEnabled());
    EXPECT_TRUE(m->m_frontPanelPair->m_restore);
}

TEST_F(AutoPanelPairTest, SwitchingOffDetachesAndSwitchingOnRestores)
{
    CInstCustom* m = NewModule(t.root);
    m->AddAutoModuleGui();
    FrontPanelPair* pair = m->m_frontPanelPair;
    ASSERT_NE(pair, nullptr);
    const auto& links = m->m_pContents->m_links;
    EXPECT_TRUE(Listed(links, pair->m_receiverLink) && Listed(links, pair->m_senderLink));
    EXPECT_TRUE(Registered(pair->m_sender));

    m->RemoveAutoModuleGui();
    EXPECT_FALSE(pair->m_enabled);
    EXPECT_FALSE(Listed(links, pair->m_receiverLink) || Listed(links, pair->m_senderLink));
    EXPECT_FALSE(Registered(pair->m_sender));
    EXPECT_EQ(pair->m_gui->m_inputs[0]->GetLinkCount(), 0);
    EXPECT_EQ(m->FindModuleGui(), nullptr);

    pair->SwitchOff(); // off already: nothing
    EXPECT_FALSE(pair->m_restore);
    m->AddAutoModuleGui();
    EXPECT_TRUE(pair->m_enabled);
    EXPECT_EQ(std::count(links.begin(), links.end(), pair->m_senderLink), 1);
    EXPECT_TRUE(Registered(pair->m_sender));
    EXPECT_EQ(pair->m_gui->m_inputs[0]->GetLinkCount(), 1);
    EXPECT_EQ(m->FindModuleGui(), pair->m_gui);

    pair->SwitchOff();
    EXPECT_FALSE(pair->m_enabled);
    EXPECT_TRUE(pair->m_restore);
    pair->SetEnabled(false); // the current state: only the restore flag goes
    EXPECT_FALSE(pair->m_restore);
    pair->SetEnabled(true);
}

TEST_F(AutoPanelPairTest, ItemPathsReachThePairComponents)
{
    CInstCustom* top = Load(ReadFixture("panels.bin"), 156);
    auto* kid = static_cast<CInstCustom*>(top->m_pContents->GetComponent(0));
    const struct
    {
        CInst* target;
        std::vector<int32_t> path;
    } cases[] = {
        {kid->GetAutoModuleGui(), {0, 0}},
        {kid->GetAutoModuleGuiWirelessIn(), {1, 0}},
        {kid->GetAutoModuleGuiWirelessOut(), {2, 0}},
        {top->GetAutoPanelGuiWirelessOut(), {1 + 4}},
    };
    for (const auto& c : cases)
    {
        std::vector<int32_t> path;
        ASSERT_TRUE(CSchematicItem(c.target).BuildPathTo(CSchematicItem(top), path));
        EXPECT_EQ(path, c.path);
        std::vector<int32_t> stored{static_cast<int32_t>(path.size())};
        stored.insert(stored.end(), path.begin(), path.end());
        CSchematicItem found;
        ASSERT_TRUE(ResolveItemPath(&found, CSchematicItem(top), stored.data()));
        EXPECT_EQ(found.GetInst(), c.target);
    }
    CSchematicItem found;
    const int32_t missing[] = {2, 3, 0}; // Kid has no properties pair
    EXPECT_FALSE(ResolveItemPath(&found, CSchematicItem(top), missing));
    const int32_t beyond[] = {1, 6};
    EXPECT_FALSE(ResolveItemPath(&found, CSchematicItem(top), beyond));
}

TEST_F(AutoPanelPairTest, TheModuleGuisAComponentReaches)
{
    CInstCustom* m = NewModule(t.root);
    m->AddAutoModuleGui();
    CInstModuleGui* gui = m->GetAutoModuleGui();
    gui->m_panelX = 2;
    gui->m_panelY = 3;
    auto* source = Place(m, new TestSource(m, 7));
    EXPECT_EQ(GetConnectedGuiBounds(source).Width, 0.0f);
    EXPECT_FALSE(ReachesModuleGui(source, gui));
    Wire(m, source, 0, gui, 0);
    const Gdiplus::RectF bounds = GetConnectedGuiBounds(source);
    const Gdiplus::RectF view = gui->GetViewRect();
    EXPECT_EQ(bounds.X, view.X);
    EXPECT_EQ(bounds.Y, view.Y);
    EXPECT_EQ(bounds.Width, view.Width);
    EXPECT_TRUE(ReachesModuleGui(source, gui));

    // the module GUI's own wireless query: the receivers of the one sender its output reaches
    CInstCustom* kid = NewModule(m);
    kid->AddAutoModuleGui();
    m->ResolveAllWireless();
    CInstList receivers;
    CInstWirelessOut* sender = nullptr;
    EXPECT_TRUE(gui->CollectWirelessReceivers(&receivers, &sender));
    EXPECT_EQ(sender, m->GetAutoModuleGuiWirelessOut());
    EXPECT_EQ(receivers, CInstList{kid->GetAutoModuleGuiWirelessIn()});
}
} // namespace

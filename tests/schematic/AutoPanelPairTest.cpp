// The automatic front-panel and properties pairs: records read by version from fixtures of
// tests/fixtures/modules/make_wireless.py, the byte-identical save, panels chained level by
// level through their wireless pairs, switching a pair off and on, the user GUI that takes a
// pair's place, item paths into the pairs (with the nested fixtures of make_pair_paths.py) and
// the module GUIs a component reaches.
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
#include <string>

using namespace modeltest;

namespace
{
// Keeps the fixture folder out of the tests, which name just the file.
std::vector<uint8_t> ReadFixture(const char* name)
{
    return ReadModuleFixture(name);
}

class AutoPanelPairTest : public ::testing::Test
{
  protected:
    // Loads the way a plugin does, which keeps the receiver orders as stored. The paste test goes
    // round this helper on purpose, because a paste shifts them.
    CInstCustom* Load(const std::vector<uint8_t>& bytes, int16_t version)
    {
        return LoadAsPlugin(t, bytes, version);
    }
    // Type 1 is the module type, which the static_cast relies on. Place() puts the new module into
    // the parent's contents, so its index depends on what is already there.
    CInstCustom* NewModule(CInstCustom* parent)
    {
        return Place(parent,
                     static_cast<CInstCustom*>(CreateComponent(parent, 1, &t.engine, 0, 0)));
    }
    static bool Listed(const std::vector<CLink*>& links, CLink* link)
    {
        return std::find(links.begin(), links.end(), link) != links.end();
    }
    // Demands exactly one entry. A sender registered twice fails this check just as a missing one
    // does.
    bool Registered(CInstWirelessOut* s) const
    {
        return std::count(CSynthRooms::Listeners(t.engine).m_wirelessOuts.begin(),
                          CSynthRooms::Listeners(t.engine).m_wirelessOuts.end(), s) == 1;
    }

    // Declared before the engine, so it is built first and destroyed last. Messages sent while the
    // engine starts up or shuts down are captured too.
    kestrune::MessageCapture messages;
    TestEngine t;
};

TEST_F(AutoPanelPairTest, PanelsChainLevelByLevelAndSaveByteIdentically)
{
    const auto bytes = ReadFixture("panels.bin");
    // The fixture holds one module inside another. The outer one has both pairs, the inner one
    // just the front-panel pair, which gives the chain one step to cover.
    CInstCustom* top = Load(bytes, 156);
    auto* kid = static_cast<CInstCustom*>(top->m_pContents->GetComponent(0));
    ASSERT_TRUE(top->IsFrontPanelPairEnabled() && top->IsPropertiesPairEnabled() &&
                kid->IsFrontPanelPairEnabled());
    EXPECT_FALSE(kid->IsPropertiesPairEnabled());
    EXPECT_EQ(top->GetAutoPanelGuiWirelessOut()->m_caption, "Properties");
    EXPECT_EQ(top->GetAutoModuleGui()->GetTypeId(), 1191);
    EXPECT_EQ(top->GetAutoPanelGui()->GetTypeId(), 1192);
    EXPECT_TRUE(top->GetAutoModuleGui()->m_movesDefault);
    // the parent's front-panel sender reaches the child's front-panel receiver
    EXPECT_EQ(kid->GetAutoModuleGuiWirelessIn()->m_senders,
              std::vector<CInstWirelessOut*>{top->GetAutoModuleGuiWirelessOut()});
    // The inner module has no module of its own inside it, so its sender ends the chain with no
    // receivers.
    EXPECT_TRUE(kid->GetAutoModuleGuiWirelessOut()->m_receivers.empty());
    // the pairs' parts are not in the contents, and their links are not written with them
    EXPECT_EQ(top->m_pContents->GetComponentCount(), 1);
    // Saved before the search below, because the search renumbers the receiver, and the order is
    // part of the record.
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
    // Three stages of the format. The version 60 record has no stored order, so the receiver keeps
    // its initial one; the version 61 record brings 1234; the version 100 record adds the
    // properties pair. Reading a field too early or too late would shift the bytes after it.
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
    // Takes the two bytes in front of the module's own record, since LoadBin() expects the archive
    // to stand behind them.
    ar.ReadValue<int16_t>();
    auto* m = NewModule(t.root);
    m->LoadBin(ar, 61); // not a plugin load: a paste
    // A paste adds 10000 to the stored order, 1234 becoming 11234, so the pasted panel lands
    // behind panels with smaller numbers instead of between them.
    EXPECT_EQ(m->GetAutoModuleGuiWirelessIn()->m_order, 1234 + 10000);
}

TEST_F(AutoPanelPairTest, ARecordBlockedByAUserPanelIsReadAndKeptOff)
{
    CInstCustom* m = Load(ReadFixture("panels_blocked.bin"), 156);
    // The pair's bytes have to be read even though the user's own panel takes its place. The pair
    // object therefore exists but is off, and the restore flag remembers that it was wanted.
    ASSERT_NE(m->m_frontPanelPair, nullptr);
    EXPECT_FALSE(m->m_frontPanelPair->m_enabled);
    EXPECT_TRUE(m->m_frontPanelPair->m_restore);
    EXPECT_EQ(m->FindModuleGui(), m->m_pContents->GetComponent(0));
    // saved without the pair
    const auto saved = SaveRecord(m);
    CInstCustom* back = Load(saved, 156);
    // A pair that is off is not written, so the wish to restore it doesn't survive a save: after
    // loading there is no pair object at all.
    EXPECT_EQ(back->m_frontPanelPair, nullptr);
    // the user panel goes: the automatic one comes back
    CInst* mine = m->m_pContents->GetComponent(0);
    m->m_pContents->RemoveComponent(mine);
    // Removing the user's panel switches the pair on because the restore flag was set. Putting the
    // panel back switches it off and sets the flag again, so the exchange can be repeated.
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
    // A reference and not a copy, so the checks after each switch see the current list.
    const auto& links = m->m_pContents->m_links;
    EXPECT_TRUE(Listed(links, pair->m_receiverLink) && Listed(links, pair->m_senderLink));
    EXPECT_TRUE(Registered(pair->m_sender));

    // Switching off keeps the pair object and its parts, so the pointer stays good. What goes is
    // its outside connections: both links, the sender's registration and the link at the GUI's
    // input.
    m->RemoveAutoModuleGui();
    EXPECT_FALSE(pair->m_enabled);
    EXPECT_FALSE(Listed(links, pair->m_receiverLink) || Listed(links, pair->m_senderLink));
    EXPECT_FALSE(Registered(pair->m_sender));
    EXPECT_EQ(pair->m_gui->m_inputs[0]->GetLinkCount(), 0);
    EXPECT_EQ(m->FindModuleGui(), nullptr);

    // The pair was removed on request, so the restore flag must stay clear. If this call set it, a
    // later change to the user's panels could bring back a panel nobody wanted.
    pair->SwitchOff(); // off already: nothing
    EXPECT_FALSE(pair->m_restore);
    m->AddAutoModuleGui();
    EXPECT_TRUE(pair->m_enabled);
    // Switching on uses the old parts again. The count shows that the link is listed once, not
    // added a second time.
    EXPECT_EQ(std::count(links.begin(), links.end(), pair->m_senderLink), 1);
    EXPECT_TRUE(Registered(pair->m_sender));
    EXPECT_EQ(pair->m_gui->m_inputs[0]->GetLinkCount(), 1);
    EXPECT_EQ(m->FindModuleGui(), pair->m_gui);

    // In contrast to RemoveAutoModuleGui(), SwitchOff() on a pair that is on sets the restore
    // flag: the pair gives way for a time and may return.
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
        {kid->GetAutoModuleGuiWirelessIn(), {2, 0}},
        {kid->GetAutoModuleGuiWirelessOut(), {3, 0}},
        {top->GetAutoPanelGui(), {1 + 1}},
        {top->GetAutoPanelGuiWirelessOut(), {1 + 4}},
    };
    for (const auto& c : cases)
    {
        std::vector<int32_t> path;
        ASSERT_TRUE(CSchematicItem(c.target).BuildPathTo(CSchematicItem(top), path));
        EXPECT_EQ(path, c.path);
        // The stored form has the number of steps in front, so {2, 0} becomes {2, 2, 0}. The
        // builder returns the steps without it, and it has to be added before resolving.
        std::vector<int32_t> stored{static_cast<int32_t>(path.size())};
        stored.insert(stored.end(), path.begin(), path.end());
        CSchematicItem found;
        ASSERT_TRUE(ResolveItemPath(&found, CSchematicItem(top), stored.data()));
        EXPECT_EQ(found.GetInst(), c.target);
    }
    CSchematicItem found;
    for (int32_t slot : {1, 4}) // Kid has no properties pair
    {
        // With nothing listed in Kid, slots 1 and 4 are those of the properties GUI and sender.
        // They stay reserved although the pair is missing, and must not lead to a neighbouring
        // part.
        const int32_t missing[] = {2, slot, 0};
        EXPECT_FALSE(ResolveItemPath(&found, CSchematicItem(top), missing)) << slot;
    }
    // In top, slot 0 is Kid and slots 1 to 5 belong to the pair parts, so 6 is the first one past
    // the end.
    const int32_t beyond[] = {1, 6};
    EXPECT_FALSE(ResolveItemPath(&found, CSchematicItem(top), beyond));
}

// With n listed components the pair parts take n (front-panel GUI), n + 1 (properties GUI),
// n + 2 (front-panel receiver), n + 3 (front-panel sender) and n + 4 (properties sender), in
// both directions; the slots of a pair the module lacks resolve to nothing.
TEST_F(AutoPanelPairTest, PairPartsTakeTheSlotsAfterTheListedComponents)
{
    constexpr int32_t kNone = -1;
    const struct
    {
        int listed;
        bool front;
        bool properties;
        // entries of: front-panel GUI, properties GUI, front-panel receiver and sender,
        // properties sender
        int32_t entries[5];
    } cases[] = {
        {0, true, false, {0, kNone, 2, 3, kNone}},
        {0, false, true, {kNone, 1, kNone, kNone, 4}},
        {0, true, true, {0, 1, 2, 3, 4}},
        {1, true, false, {1, kNone, 3, 4, kNone}},
        {1, false, true, {kNone, 2, kNone, kNone, 5}},
        {1, true, true, {1, 2, 3, 4, 5}},
        {7, true, false, {7, kNone, 9, 10, kNone}},
        {7, false, true, {kNone, 8, kNone, kNone, 11}},
        {7, true, true, {7, 8, 9, 10, 11}},
    };
    for (const auto& c : cases)
    {
        CInstCustom* m = NewModule(t.root);
        // Fills slots 0 to n - 1 with plain modules, which pushes the pair parts to n and beyond.
        for (int i = 0; i < c.listed; ++i)
            NewModule(m);
        if (c.front)
            m->AddAutoModuleGui();
        if (c.properties)
            m->AddAutoPanelGui();
        // The order here is the slot order: part k belongs to slot n + k. The expected entries and
        // the paths for missing parts both depend on it.
        CInst* const parts[] = {m->GetAutoModuleGui(), m->GetAutoPanelGui(),
                                m->GetAutoModuleGuiWirelessIn(), m->GetAutoModuleGuiWirelessOut(),
                                m->GetAutoPanelGuiWirelessOut()};
        // Read from the module because the cases share one root, and the index grows with each
        // module placed there.
        const int32_t at = m->m_index;
        for (int k = 0; k < 5; ++k)
        {
            const std::string where = std::to_string(c.listed) + " listed, front " +
                                      std::to_string(c.front) + ", properties " +
                                      std::to_string(c.properties) + ", part " + std::to_string(k);
            CSchematicItem found;
            if (c.entries[k] == kNone)
            {
                EXPECT_EQ(parts[k], nullptr) << where;
                // Asks for the slot the part would have had. With 1 listed component and no
                // properties pair, the properties GUI would be at 1 + 1 = 2, and that slot must
                // not resolve.
                const int32_t path[] = {2, c.listed + k, at};
                EXPECT_FALSE(ResolveItemPath(&found, CSchematicItem(t.root), path)) << where;
                continue;
            }
            ASSERT_NE(parts[k], nullptr) << where;
            std::vector<int32_t> built;
            // Builds the path first and then resolves the same numbers on their own, so an error
            // made alike in both directions can't hide.
            ASSERT_TRUE(CSchematicItem(parts[k]).BuildPathTo(CSchematicItem(t.root), built))
                << where;
            EXPECT_EQ(built, (std::vector<int32_t>{c.entries[k], at})) << where;
            const int32_t path[] = {2, c.entries[k], at};
            ASSERT_TRUE(ResolveItemPath(&found, CSchematicItem(t.root), path)) << where;
            EXPECT_EQ(found.GetInst(), parts[k]) << where;
        }
    }
}

// A switched-off pair keeps its parts, but no path reaches them until it is switched on again.
TEST_F(AutoPanelPairTest, NoPathReachesTheSlotsOfASwitchedOffPair)
{
    CInstCustom* m = NewModule(t.root);
    for (int i = 0; i < 7; ++i)
        NewModule(m);
    m->AddAutoModuleGui();
    m->AddAutoPanelGui();
    // With 7 listed modules the front-panel sender is at 7 + 3 = 10 and the properties sender at 7
    // + 4 = 11.
    const int32_t frontSender[] = {2, 10, m->m_index};
    const int32_t propertiesSender[] = {2, 11, m->m_index};
    auto reaches = [&](const int32_t* path)
    {
        CSchematicItem found;
        return ResolveItemPath(&found, CSchematicItem(t.root), path);
    };
    m->RemoveAutoModuleGui();
    EXPECT_FALSE(reaches(frontSender));
    // Switching one pair off must not move the other's slots: the properties sender is still found
    // at 11. Otherwise saved paths would point to a different part after a switch.
    EXPECT_TRUE(reaches(propertiesSender));
    m->RemoveAutoPanelGui();
    EXPECT_FALSE(reaches(propertiesSender));
    m->AddAutoModuleGui();
    EXPECT_TRUE(reaches(frontSender));
}

// Nested modules written by tests/fixtures/modules/make_pair_paths.py, both pairs on every
// level: the pair senders get exactly the receivers their paths name (fewer than the search
// would find) and the record saves back unchanged.
TEST_F(AutoPanelPairTest, SavedPairPathsKeepTheirPairingOnEveryLevel)
{
    const auto bytes = ReadFixture("pairs_nested.bin");
    CInstCustom* top = Load(bytes, 156);
    EXPECT_TRUE(messages.Texts().empty());
    // Both helpers cast without a check, so the indices have to match the layout of the fixture:
    // child() is for modules, listed() for wireless receivers.
    auto child = [](CInstCustom* m, int i)
    { return static_cast<CInstCustom*>(m->m_pContents->GetComponent(i)); };
    auto listed = [](CInstCustom* m, int i)
    { return static_cast<CInstWirelessIn*>(m->m_pContents->GetComponent(i)); };
    CInstCustom* a = child(top, 0);
    CInstCustom* b = child(top, 1);
    CInstCustom* c = child(top, 2);
    CInstCustom* a1 = child(a, 0);
    CInstCustom* a2 = child(a1, 0);
    CInstCustom* c1 = child(c, 1);
    ASSERT_EQ(top->m_pContents->GetComponentCount(), 7);
    using Receivers = std::vector<CInstWirelessIn*>;
    // The comparison covers the order of the receivers as well as the set. Senders without
    // receivers are in the table too, since a pairing too many is as wrong as a missing one.
    const struct
    {
        CInstWirelessOut* sender;
        Receivers receivers;
    } cases[] = {
        {top->GetAutoModuleGuiWirelessOut(),
         {a->GetAutoModuleGuiWirelessIn(), c->GetAutoModuleGuiWirelessIn()}},
        {top->GetAutoPanelGuiWirelessOut(), {listed(a, 1), listed(b, 0)}},
        {a->GetAutoModuleGuiWirelessOut(), {a1->GetAutoModuleGuiWirelessIn()}},
        {a->GetAutoPanelGuiWirelessOut(), {listed(a1, 1)}},
        {a1->GetAutoModuleGuiWirelessOut(), {a2->GetAutoModuleGuiWirelessIn()}},
        {a1->GetAutoPanelGuiWirelessOut(), {}},
        {a2->GetAutoModuleGuiWirelessOut(), {}},
        {b->GetAutoModuleGuiWirelessOut(), {}},
        {c->GetAutoModuleGuiWirelessOut(), {}},
        {c->GetAutoPanelGuiWirelessOut(), {listed(c1, 0)}},
    };
    for (const auto& row : cases)
    {
        ASSERT_NE(row.sender, nullptr);
        EXPECT_EQ(row.sender->m_receivers, row.receivers)
            << row.sender->GetParent()->m_caption << " " << row.sender->m_caption;
        // The connection is held at both ends. A receiver that lists a second sender, or none,
        // would mean the two sides have come apart.
        for (CInstWirelessIn* r : row.receivers)
            EXPECT_EQ(r->m_senders, std::vector<CInstWirelessOut*>{row.sender});
    }
    // left out by the paths, though the search pairs them
    EXPECT_TRUE(b->GetAutoModuleGuiWirelessIn()->m_senders.empty());
    EXPECT_TRUE(c1->GetAutoModuleGuiWirelessIn()->m_senders.empty());
    EXPECT_TRUE(listed(c, 0)->m_senders.empty());
    // Comes before the search below, which adds pairings and would change the saved paths.
    EXPECT_EQ(SaveRecord(top), bytes);

    top->ResolveAllWireless();
    // The search goes by what is there, not by the stored paths. It pairs b's receiver, and top's
    // properties sender goes from two receivers to three.
    EXPECT_EQ(b->GetAutoModuleGuiWirelessIn()->m_senders,
              std::vector<CInstWirelessOut*>{top->GetAutoModuleGuiWirelessOut()});
    EXPECT_EQ(top->GetAutoPanelGuiWirelessOut()->m_receivers.size(), 3u);
}

// One sender per pair part of K: the error message names the type found at each slot (the
// part's caption ends the path), and only the front-panel receiver's slot pairs.
TEST_F(AutoPanelPairTest, EachSlotLeadsToItsPairPart)
{
    CInstCustom* m = Load(ReadFixture("pairs_slots.bin"), 156);
    auto* k = static_cast<CInstCustom*>(m->m_pContents->GetComponent(0));
    const CString prefix = "Error: loading wireless - found non wireless in - Type=";
    // The messages follow the slots 0, 1, 3 and 4. Slot 2 is missing because it holds the
    // front-panel receiver, the one part a sender can pair with.
    EXPECT_EQ(messages.Texts(), (std::vector<CString>{prefix + "1191, Path:Slots\\K\\",
                                                      prefix + "1192, Path:Slots\\K\\",
                                                      prefix + "401, Path:Slots\\K\\",
                                                      prefix + "401, Path:Slots\\K\\Properties"}));
    // K is component 0 and the senders follow in slot order, so component 3 is the one whose path
    // names slot 2.
    auto* probe = static_cast<CInstWirelessOut*>(m->m_pContents->GetComponent(3));
    EXPECT_EQ(probe->m_receivers, std::vector<CInstWirelessIn*>{k->GetAutoModuleGuiWirelessIn()});
}

TEST_F(AutoPanelPairTest, TheModuleGuisAComponentReaches)
{
    CInstCustom* m = NewModule(t.root);
    m->AddAutoModuleGui();
    CInstModuleGui* gui = m->GetAutoModuleGui();
    // Moves the panel off the origin, so that the bounds checked below can't match by being left
    // at zero.
    gui->m_panelX = 2;
    gui->m_panelY = 3;
    auto* source = Place(m, new TestSource(m, 7));
    // Without a wire to a module GUI the bounds come back with no width, which callers can take as
    // "nothing reached".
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
    // The new receiver has no sender until the search runs. Without this call the query below
    // would find the sender but no receivers.
    m->ResolveAllWireless();
    CInstList receivers;
    CInstWirelessOut* sender = nullptr;
    // Fills the list and the sender together: the way leads from the GUI's output to the sender,
    // and from there to its receivers.
    EXPECT_TRUE(gui->CollectWirelessReceivers(&receivers, &sender));
    EXPECT_EQ(sender, m->GetAutoModuleGuiWirelessOut());
    EXPECT_EQ(receivers, CInstList{kid->GetAutoModuleGuiWirelessIn()});
}
} // namespace

// Wireless senders and receivers: schematics from tests/fixtures/modules/make_wireless.py
// (Python struct) with pairs on several module levels, pulls and triggers across the pairs,
// byte-identical saves, the saved paths that decide the pairing from version 101 on, old and
// legacy payloads, truncated streams; then trees built here for the pairing rules, the order
// of View receivers, the receiver list, combined pulls and stream typing.
#include "engine/CSynthRooms.h"
#include "tests/schematic/WirelessTestSupport.h"

#include "catalogue/ComponentFactory.h"
#include "code/asm/CodeCache.h"
#include "code/asm/StreamCodeBuffer.h"
#include "engine/CInOutSymbol.h"
#include "engine/CMouseEventInfo.h"
#include "engine/CPrimitiveSymbol.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "platform/msgbox/MessageSink.h"
#include "schematic/CInstModuleGui.h"
#include "schematic/CInstWirelessIn.h"
#include "schematic/CInstWirelessOut.h"
#include "tests/support/RecordBytes.h"
#include "tests/support/TypedTestComponents.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace modeltest;

namespace
{
using WSource = WirelessTestSource;
using WSink = WirelessTestSink;

void EnsureSymbols()
{
    EnsureWirelessTestComponents();
}

std::vector<uint8_t> ReadFixture(const char* name)
{
    return ReadModuleFixture(name);
}

// The index is the component's position in its module, which the tests share with the fixture
// script. The result is null when the component there is of another type, so a shifted index shows
// up as a null pointer and not as a wrong object.
template <class T> T* At(CInstCustom* m, int i)
{
    return dynamic_cast<T*>(m->m_pContents->GetComponent(i));
}
CInstCustom* Mod(CInstCustom* m, int i)
{
    return At<CInstCustom>(m, i);
}

class WirelessTest : public ::testing::Test
{
  protected:
    void SetUp() override { EnsureSymbols(); }

    // The version selects the layout the bytes are read with, and from 101 on also whether saved
    // paths or the search make the pairs.
    CInstCustom* Load(const std::vector<uint8_t>& bytes, int16_t version)
    {
        return LoadAsPlugin(t, bytes, version);
    }

    // The parts of the levels fixture.
    struct Levels
    {
        CInstCustom *outer, *a, *b, *c, *p, *x, *y;
        CInstWirelessOut *outerSender, *bSender, *xSender;
    };
    // The nesting is outer > A > B > C on one side and outer > P > X, Y on the other. The module
    // casts are followed without a check, so a fixture with another component order would crash
    // here before a test could report it.
    static Levels Parts(CInstCustom* outer)
    {
        Levels l{};
        l.outer = outer;
        l.a = Mod(outer, 2);
        l.b = Mod(l.a, 2);
        l.c = Mod(l.b, 2);
        l.p = Mod(outer, 5);
        l.x = Mod(l.p, 0);
        l.y = Mod(l.p, 1);
        l.outerSender = At<CInstWirelessOut>(outer, 1);
        l.bSender = At<CInstWirelessOut>(l.b, 0);
        l.xSender = At<CInstWirelessOut>(l.x, 0);
        return l;
    }

    // What every sink of the levels fixture pulls through its receiver.
    static void ExpectSearchPairs(const Levels& l)
    {
        // Each sender has a source of its own value, so the pulled number tells which one
        // answered: 2.5 is the outer sender, 7 is B's, 4 is X's, and 0 means that the receiver has
        // no sender.
        EXPECT_FLOAT_EQ(At<WSink>(l.a, 1)->PullFloat(), 2.5f); // below the sender's module
        EXPECT_FLOAT_EQ(At<WSink>(l.b, 4)->PullFloat(), 2.5f); // B's own level: the outer sender
        EXPECT_FLOAT_EQ(At<WSink>(l.c, 1)->PullFloat(), 7.0f); // below B: B's sender
        EXPECT_FLOAT_EQ(At<WSink>(l.outer, 4)->PullFloat(), 0.0f);   // the sender's own module
        EXPECT_FLOAT_EQ(At<WSink>(l.y, 1)->PullFloat(), 4.0f);       // 419: X's sibling
        EXPECT_FLOAT_EQ(At<WSink>(l.x, 3)->PullFloat(), 0.0f);       // 419: not in X
        EXPECT_FLOAT_EQ(At<WSink>(l.p, 3)->PullFloat(), 0.0f);       // 419: not in X's parent
        // These two are near matches for the outer Float sender "Level": one differs only in type,
        // the other only in the case of its caption. Both must agree for a pair.
        EXPECT_TRUE(At<CInstWirelessIn>(l.a, 3)->m_senders.empty()); // Int "Level"
        EXPECT_TRUE(At<CInstWirelessIn>(l.a, 4)->m_senders.empty()); // Float "level"
    }

    // The capture is declared before the engine, so it is created first and destroyed last, and it
    // still catches messages raised while the engine is torn down.
    kestrune::MessageCapture messages;
    TestEngine t;
};

TEST_F(WirelessTest, LevelsFixtureCarriesPullsAndTriggersAcrossThePairs)
{
    const Levels l = Parts(Load(ReadFixture("wireless_levels.bin"), 156));
    ASSERT_TRUE(l.c && l.x && l.y && l.outerSender && l.bSender && l.xSender);
    EXPECT_TRUE(l.xSender->IsParentLevel());
    ExpectSearchPairs(l);
    // C's receiver is not in this list although it lies below the outer sender too: B's sender is
    // nearer and takes it. The order follows the tree downwards, A before B.
    EXPECT_EQ(
        l.outerSender->m_receivers,
        (std::vector<CInstWirelessIn*>{At<CInstWirelessIn>(l.a, 0), At<CInstWirelessIn>(l.b, 3)}));

    // The trigger counts add up over the test. C's sink must still be at 0 after the outer source
    // fires, so that the 1 seen later can only come from B's source.
    At<WSource>(l.outer, 0)->Fire();
    EXPECT_EQ(At<WSink>(l.a, 1)->triggers, 1);
    EXPECT_EQ(At<WSink>(l.b, 4)->triggers, 1);
    EXPECT_EQ(At<WSink>(l.c, 1)->triggers, 0);
    At<WSource>(l.b, 1)->Fire();
    EXPECT_EQ(At<WSink>(l.c, 1)->triggers, 1);
    At<WSource>(l.x, 1)->Fire();
    EXPECT_EQ(At<WSink>(l.y, 1)->triggers, 1);
    EXPECT_EQ(At<WSink>(l.x, 3)->triggers, 0);
    // The engine lists senders of all levels together: the outer one, B's and X's.
    EXPECT_EQ(CSynthRooms::Listeners(t.engine).m_wirelessOuts.size(), 3u);
    EXPECT_TRUE(messages.Texts().empty());
}

TEST_F(WirelessTest, SaveLoadSaveIsByteIdenticalToTheFixture)
{
    const auto bytes = ReadFixture("wireless_levels.bin");
    const auto saved = SaveRecord(Load(bytes, 156));
    EXPECT_EQ(saved, bytes);
    // A second round from the saved bytes shows that writing has settled and that loading adds
    // nothing of its own.
    EXPECT_EQ(SaveRecord(Load(saved, 156)), saved);
}

TEST_F(WirelessTest, Version100PairsBySearchAndSavesThePathsItFound)
{
    CInstCustom* outer = Load(ReadFixture("wireless_levels_v100.bin"), 100);
    ExpectSearchPairs(Parts(outer));
    // The version 156 fixture holds the receiver paths. Matching it byte for byte shows that the
    // pairs found by the search were written as paths, and in the same order.
    EXPECT_EQ(SaveRecord(outer), ReadFixture("wireless_levels.bin"));
}

TEST_F(WirelessTest, FromVersion101TheSavedPathsDecide)
{
    const Levels l = Parts(Load(ReadFixture("wireless_paths_decide.bin"), 156));
    // A's receiver matches the outer sender in type and caption, but no saved path names it, so it
    // stays without a sender. Paths that resolve are taken as complete, and no search adds to
    // them.
    EXPECT_TRUE(At<CInstWirelessIn>(l.a, 0)->m_senders.empty());
    EXPECT_FLOAT_EQ(At<WSink>(l.a, 1)->PullFloat(), 0.0f);
    EXPECT_FLOAT_EQ(At<WSink>(l.b, 4)->PullFloat(), 2.5f);
    EXPECT_TRUE(messages.Texts().empty());
    // the search would have found both
    l.outer->ResolveAllWireless();
    EXPECT_FLOAT_EQ(At<WSink>(l.a, 1)->PullFloat(), 2.5f);
}

TEST_F(WirelessTest, APathThatFailsShowsOneMessageAndTheSearchDecides)
{
    const struct
    {
        const char* file;
        const char* message;
    } cases[] = {
        {"wireless_path_not_receiver.bin",
         "Error: loading wireless - found non wireless in - Type=911, Path:Outer\\A\\sink"},
        {"wireless_path_missing.bin",
         "Error: loading wireless - could not find wireless input for Outer\\Level"},
    };
    for (const auto& c : cases)
    {
        // The capture is shared by both cases, and the comparison below expects exactly one
        // message.
        messages.Clear();
        const Levels l = Parts(Load(ReadFixture(c.file), 156));
        EXPECT_EQ(messages.Texts(), std::vector<CString>{c.message}) << c.file;
        ExpectSearchPairs(l);
        // the receiver of the good first path is not paired twice by the search that follows
        EXPECT_EQ(At<CInstWirelessIn>(l.a, 0)->m_senders.size(), 1u) << c.file;
        // Saved paths serve for one resolve and are then released, so a later resolve cannot apply
        // them again.
        EXPECT_EQ(l.outerSender->m_savedPaths, nullptr);
    }
}

TEST_F(WirelessTest, AFailedPathOfASenderWithoutCaptionHasTheShortMessage)
{
    const auto bytes = ReadFixture("wireless_path_missing.bin");
    CInstCustom* outer = Load(bytes, 156);
    auto* sender = At<CInstWirelessOut>(outer, 1);
    sender->m_caption.Empty();
    // Loading has used up the paths from the file, so one that leads nowhere is put in by hand and
    // resolved directly. With the caption empty, the message must leave out its "for ..." part.
    sender->m_savedPaths =
        std::make_unique<std::vector<std::vector<int32_t>>>(1, std::vector<int32_t>{1, 40});
    messages.Clear();
    t.engine.ResolveWirelessPaths();
    EXPECT_EQ(messages.Texts(),
              std::vector<CString>{"Error: loading wireless - could not find wireless input"});
}

TEST_F(WirelessTest, OldAndLegacyPayloads)
{
    CInstCustom* m = Load(ReadFixture("wireless_v59.bin"), 59);
    ASSERT_EQ(m->m_pContents->GetComponentCount(), 6);
    auto* poly = At<CInstWirelessOut>(m, 0);
    auto* arr = At<CInstWirelessIn>(m, 1);
    EXPECT_EQ(poly->GetConnectorType(), 5); // 26
    EXPECT_EQ(poly->m_streamFlags, 1);      // 7 below version 60
    EXPECT_EQ(arr->GetConnectorType(), 23); // 10
    EXPECT_EQ(arr->m_streamFlags, 1);
    const struct
    {
        int index;
        int loadId;
        int savedId;
        int type;
    } legacy[] = {{2, 187, 401, 7}, {3, 202, 401, 27}, {4, 188, 402, 7}, {5, 203, 402, 27}};
    // Ids 187 and 202 load as senders and are saved as 401, while 188 and 203 load as receivers
    // and are saved as 402. The old id also fixes the connector type: 7 for the first of each
    // pair, 27 for the second.
    for (const auto& row : legacy)
    {
        CInst* c = m->m_pContents->GetComponent(row.index);
        // At most one of the two casts succeeds, and the assertion below makes sure that one did.
        // From there on, out decides which class and which payload layout the row is checked
        // against.
        auto* out = dynamic_cast<CInstWirelessOut*>(c);
        auto* in = dynamic_cast<CInstWirelessIn*>(c);
        ASSERT_TRUE(out || in) << row.loadId;
        EXPECT_EQ(out ? out->m_loadTypeId : in->m_loadTypeId, row.loadId);
        EXPECT_EQ(out ? out->GetConnectorType() : in->GetConnectorType(), row.type);
        // saved with the current id and a full payload
        CMemFile file(SaveRecord(c));
        CArchive ar(&file, CArchive::load);
        EXPECT_EQ(ar.ReadValue<int16_t>(), row.savedId);
        // Two 16-bit values stand between the id and the caption. They are read only to reach the
        // caption; the test makes no claim about them.
        ar.ReadValue<int16_t>();
        ar.ReadValue<int16_t>();
        CString caption;
        ar >> caption;
        if (out)
        {
            // A sender stores its type in four bytes, then a flag byte and a 32-bit path count.
            EXPECT_EQ(ar.ReadValue<int32_t>(), row.type);
            EXPECT_EQ(ar.ReadValue<uint8_t>(), 1);
            EXPECT_EQ(ar.ReadValue<int32_t>(), 0); // no receivers
        }
        else
        {
            // A receiver stores its type in a single byte, and a 16-bit order takes the place of
            // the path count. Reading it with the sender's widths would shift everything after it.
            EXPECT_EQ(ar.ReadValue<uint8_t>(), row.type);
            EXPECT_EQ(ar.ReadValue<uint8_t>(), 1);
            EXPECT_EQ(ar.ReadValue<int16_t>(), CInstWirelessIn::kInitialOrder);
        }
        EXPECT_EQ(ar.BytesRemaining(), 0u);
    }
}

TEST_F(WirelessTest, EveryTruncationGivesAnArchiveErrorAndResolvesSafely)
{
    for (const char* name : {"wireless_levels.bin", "panels.bin"})
    {
        const auto bytes = ReadFixture(name);
        // The length starts at 2 because the type id is read before LoadBin; a shorter stream
        // would throw there, outside EXPECT_THROW.
        for (size_t len = 2; len < bytes.size(); ++len)
        {
            // A new engine for each length keeps the half-loaded modules of one cut out of the
            // next.
            TestEngine engine;
            CMemFile file(
                std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(len)));
            CArchive ar(&file, CArchive::load);
            ar.ReadValue<int16_t>();
            // The module joins the tree before it loads, so whatever was read before the exception
            // is reachable from the root and goes away with the engine.
            auto* module = new CInstCustom(&engine.engine, engine.root, 0, 0);
            engine.root->m_pContents->AddComponent(module);
            ModuleLoadScope loading(&engine.engine);
            EXPECT_THROW(module->LoadBin(ar, 156), CArchiveException) << name << " " << len;
            // Senders read before the cut may hold paths to modules that never arrived. Nothing is
            // asserted about the result; the call only has to return without crashing on the
            // partial tree.
            engine.engine.ResolveWirelessPaths();
        }
    }
}

TEST_F(WirelessTest, PathCountsBeyondTheStreamAreRefusedBeforeAllocating)
{
    // The first tail claims 0x7FFFFFFF paths, the second a single path with that many steps, so
    // both counts are covered. Even the second would need about 8 GB at four bytes a step, so each
    // count has to be compared with the bytes that remain.
    for (const std::vector<int32_t>& tail :
         {std::vector<int32_t>{0x7FFFFFFF}, std::vector<int32_t>{1, 0x7FFFFFFF}})
    {
        CMemFile file;
        {
            CArchive ar(&file, CArchive::store);
            ar << int32_t{2} << uint8_t{1};
            for (int32_t v : tail)
                ar << v;
            ar.Flush();
        }
        // Writing left the position at the end of the file. Without the seek the load would fail
        // on its first read and the test would pass for the wrong reason.
        file.Seek(0, CFile::begin);
        CArchive ar(&file, CArchive::load);
        CInstWirelessOut sender(401, nullptr, nullptr, 0, 0);
        EXPECT_THROW(sender.LoadBinData(ar, 156), CArchiveException);
    }
}

// ---- trees built here ----

using Receivers = std::vector<CInstWirelessIn*>;

TEST_F(WirelessTest, ParentLevelSenderConfinesTheOuterOne)
{
    // M holds a 401 sender; M > L > C, C holds a matching 419 sender; L also holds K.
    CInstCustom* m = AddModule(t.root, "M");
    CInstWirelessOut* outer = AddSender(m, "x");
    CInstCustom* l = AddModule(m, "L");
    CInstWirelessIn* inL = AddReceiver(l, "x");
    CInstCustom* c = AddModule(l, "C");
    CInstWirelessOut* parentLevel = AddSender(c, "x", kFloat, 419);
    CInstWirelessIn* inC = AddReceiver(c, "x");
    CInstCustom* k = AddModule(l, "K");
    CInstWirelessIn* inK = AddReceiver(k, "x");
    m->ResolveAllWireless();
    // A 419 sender serves the modules beside its own, here K, and neither its own module C nor the
    // parent L. So inC and inL stay with M's sender, while inK goes to the nearer 419 sender.
    EXPECT_EQ(outer->m_receivers, (Receivers{inL, inC}));
    EXPECT_EQ(parentLevel->m_receivers, (Receivers{inK}));
}

TEST_F(WirelessTest, RenamingASenderHandsItsReceiversBackToTheSenderAbove)
{
    const Levels l = Parts(Load(ReadFixture("wireless_levels.bin"), 156));
    l.bSender->m_caption = "Other";
    // The sender already carries its new caption, so the old type and caption are passed along;
    // through them the receivers that used to match "Level" can be found and paired anew.
    l.b->RelinkWireless(l.bSender, kFloat, "Level");
    EXPECT_FLOAT_EQ(At<WSink>(l.c, 1)->PullFloat(), 2.5f);
    EXPECT_TRUE(l.bSender->m_receivers.empty());
    // and a receiver renamed in place finds its new sender
    auto* inC = At<CInstWirelessIn>(l.c, 0);
    inC->m_caption = "Other";
    // Here the receiver is the one that changed, so the call goes to the module that holds it.
    // Both now read "Other", and the pull gives B's 7 again.
    l.c->RelinkWireless(inC, kFloat, "Level");
    EXPECT_EQ(inC->m_senders, std::vector<CInstWirelessOut*>{l.bSender});
    EXPECT_FLOAT_EQ(At<WSink>(l.c, 1)->PullFloat(), 7.0f);
}

TEST_F(WirelessTest, AMovedModuleFindsTheSendersAboveIt)
{
    CInstCustom* m = AddModule(t.root, "M");
    CInstWirelessOut* s = AddFedSender(m, "x", 3.0f);
    CInstCustom* n = AddModule(m, "N");
    CInstWirelessIn* r = AddReceiver(AddModule(n, "Deep"), "x");
    // A module has no type or caption of its own to match, hence 0 and an empty string. The relink
    // has to look through its whole content, since the receiver sits one level further down in
    // Deep.
    m->RelinkWireless(n, 0, CString());
    EXPECT_EQ(s->m_receivers, (Receivers{r}));
}

TEST_F(WirelessTest, DeletingASenderRetriggersItsReceiversUnlessShuttingDown)
{
    for (bool shuttingDown : {false, true})
    {
        TestEngine e;
        CInstCustom* m = AddModule(e.root, "M");
        CInstWirelessOut* s = AddSender(m, "x");
        CInstWirelessIn* r = AddReceiver(AddModule(m, "N"), "x");
        auto* sink = Place(r->GetParent(), new WSink(r->GetParent()));
        Wire(r->GetParent(), r, 0, sink, 0);
        m->ResolveAllWireless();
        ASSERT_EQ(r->m_senders.size(), 1u);
        // The sender is taken straight out of the vector. RemoveComponent would undo the pairs
        // first, and the test would then say nothing about what the destructor does by itself.
        std::erase(m->m_pContents->m_components, s);
        CSynthRooms::Core(e.engine).m_shuttingDown =
            shuttingDown; // when set, the engine goes away with everything
        delete s;
        EXPECT_EQ(sink->triggers, shuttingDown ? 0 : 1);
        // During shutdown the destructor leaves the receivers and the engine's list alone, because
        // they are about to go too. The receiver then still points at the deleted sender, so
        // nothing may pull through it afterwards.
        EXPECT_EQ(r->m_senders.empty(), !shuttingDown);
        EXPECT_EQ(CSynthRooms::Listeners(e.engine).m_wirelessOuts.empty(), !shuttingDown);
        // A real shutdown lets the senders go before deleting them; this one was deleted by
        // hand, so the engine must not meet it again.
        std::erase(CSynthRooms::Listeners(e.engine).m_wirelessOuts, s);
    }
}

TEST_F(WirelessTest, ADetachedReceiverOutlivesItsDeletedSender)
{
    CInstCustom* m = AddModule(t.root, "M");
    CInstWirelessOut* s = AddSender(m, "x");
    CInstCustom* n = AddModule(m, "N");
    CInstWirelessIn* r = AddReceiver(n, "x");
    m->ResolveAllWireless();
    n->m_pContents->RemoveComponent(r); // kept for an undo
    m->m_pContents->RemoveComponent(s);
    delete s;
    n->m_pContents->InsertComponent(r); // the undo: no sender to go back to
    // While detached, a receiver is in no sender's list but still remembers its senders so that it
    // can return to them. Deleting the sender must clear that memory too, or the insert would
    // follow a dangling pointer.
    EXPECT_TRUE(r->m_senders.empty());
    CInstWirelessOut* again = AddSender(m, "x");
    m->ResolveAllWireless();
    EXPECT_EQ(again->m_receivers, (Receivers{r}));
    // Components taken out of the tree are no longer deleted with it. The test removes both and
    // deletes them itself, the sender first, while the detached receiver still remembers it.
    n->m_pContents->RemoveComponent(r);
    m->m_pContents->RemoveComponent(again);
    delete again;
    delete r;
}

TEST_F(WirelessTest, ViewReceiversAreOrderedIn16BitArithmetic)
{
    CInstCustom* m = AddModule(t.root, "M");
    CInstWirelessOut* s = AddSender(m, "", 7);
    CInstCustom* n = AddModule(m, "N");
    CInstWirelessIn* a = AddReceiver(n, "", 7);
    CInstWirelessIn* b = AddReceiver(n, "", 7);
    // The orders run against the order of creation, so b coming first can only be due to m_order.
    // Resolving then renumbers the list from 0 without gaps.
    b->m_order = 5;
    a->m_order = 9;
    s->ResolveReceivers();
    EXPECT_EQ(s->m_receivers, (Receivers{b, a}));
    EXPECT_EQ(b->m_order, 0);
    EXPECT_EQ(a->m_order, 1);

    // a clone's record is read outside a schematic load (+10000), then the clone adds 30000
    auto* copy = static_cast<CInstWirelessIn*>(b->Clone(n));
    // b's order is 0, so the clone gets 0 + 10000 + 30000 = 40000. That does not fit 16 signed
    // bits and wraps to 40000 - 65536 = -25536, which sorts the clone before its original.
    EXPECT_EQ(copy->m_order, -25536);
    s->ResolveReceivers();
    EXPECT_EQ(s->m_receivers, (Receivers{copy, b, a}));
    EXPECT_EQ(copy->m_order, 0);

    // moving: n-2 to n-1 appends; n and -1 do nothing
    s->MoveReceiver(b, 2);
    EXPECT_EQ(s->m_receivers, (Receivers{copy, a, b}));
    for (int16_t bad : {int16_t{3}, int16_t{-1}})
    {
        s->MoveReceiver(a, bad);
        EXPECT_EQ(s->m_receivers, (Receivers{copy, a, b}));
    }
    EXPECT_TRUE(s->IsFirstReceiver(copy));
    EXPECT_TRUE(s->IsLastReceiver(b));
}

// Switching a module's body to or from its properties panel pairs the module's "Properties"
// senders again, so receivers made since the last pairing are reached.
TEST_F(WirelessTest, ThePropertiesTogglePairsThePropertiesSendersAgain)
{
    CInstCustom* m = AddModule(t.root, "M");
    // Having this component in its body is what makes the module count as showing its properties
    // panel. The toggle needs it, and the assertion below stops the test if it did not take
    // effect.
    Place(m, static_cast<CInstModuleGui*>(CreateComponent(m, 1192, &t.engine, 2, 2)));
    ASSERT_TRUE(m->IsGuiPropertiesPanel());
    CInstWirelessOut* s = AddSender(m, "Properties", kConnectorTypeView);
    CInstWirelessOut* other = AddSender(m, "Other", kConnectorTypeView);
    CInstCustom* n = AddModule(m, "N");
    CInstWirelessIn* r = AddReceiver(n, "Properties", kConnectorTypeView);
    AddReceiver(n, "Other", kConnectorTypeView);
    // Adding a receiver does not pair it. The zero here proves that the pair seen after the toggle
    // was made by the toggle.
    EXPECT_EQ(s->CountReceivers(), 0);
    m->TogglePropertiesView(); // the panel closes
    EXPECT_FALSE(m->IsGuiPropertiesPanel());
    EXPECT_EQ(s->m_receivers, (Receivers{r}));
    EXPECT_EQ(other->CountReceivers(), 0); // only the Properties senders
    AddReceiver(n, "Properties", kConnectorTypeView);
    m->TogglePropertiesView(); // the panel opens
    EXPECT_TRUE(m->IsGuiPropertiesPanel());
    EXPECT_EQ(s->CountReceivers(), 2);
}

TEST_F(WirelessTest, ReceiverListOperations)
{
    CInstCustom* m = AddModule(t.root, "M");
    CInstWirelessOut* s = AddSender(m, "x");
    CInstCustom* n = AddModule(m, "N");
    CInstWirelessIn* r1 = AddReceiver(n, "x");
    CInstWirelessIn* r2 = AddReceiver(n, "x");
    CInstWirelessIn* other = AddReceiver(n, "y");
    m->ResolveAllWireless();
    EXPECT_EQ(s->CountReceivers(), 2);

    // receivers made while panels are built are left out of the count while that goes on
    t.engine.GetEngineState()->m_panelBuilding = true;
    // The receiver is marked when it is made under the flag. It joins the sender's list like the
    // others, and the count skips it only as long as the flag is set, so the same list gives 2 and
    // then 3.
    CInstWirelessIn* panel = AddReceiver(n, "x");
    s->ResolveReceivers();
    EXPECT_EQ(s->CountReceivers(), 2);
    t.engine.GetEngineState()->m_panelBuilding = false;
    EXPECT_EQ(s->CountReceivers(), 3);

    // A pair is refused from either side when the captions differ: "y" against "x" here, and "x"
    // against "z" in the next line.
    EXPECT_FALSE(s->InsertReceiver(other, 0));
    EXPECT_FALSE(r1->AddSender(AddSender(m, "z")));

    // detach and reattach: the receiver leaves its senders' lists and comes back at its order
    n->m_pContents->RemoveComponent(r1);
    EXPECT_EQ(s->m_receivers, (Receivers{r2, panel}));
    // A detached receiver keeps its own list of senders although it has left theirs. That list is
    // how InsertComponent finds the way back without a new search.
    EXPECT_EQ(r1->m_senders.size(), 1u);
    n->m_pContents->InsertComponent(r1);
    EXPECT_EQ(s->m_receivers.size(), 3u);

    // a detached sender leaves the engine's list and its receivers
    m->m_pContents->RemoveComponent(s);
    EXPECT_EQ(std::count(CSynthRooms::Listeners(t.engine).m_wirelessOuts.begin(),
                         CSynthRooms::Listeners(t.engine).m_wirelessOuts.end(), s),
              0);
    // Detaching a sender also clears the receivers' side, unlike detaching a receiver.
    EXPECT_TRUE(r2->m_senders.empty());
    m->m_pContents->InsertComponent(s);
    EXPECT_EQ(std::count(CSynthRooms::Listeners(t.engine).m_wirelessOuts.begin(),
                         CSynthRooms::Listeners(t.engine).m_wirelessOuts.end(), s),
              1);
    // The pairs are made anew so that DisconnectAll has something to undo, and it has to undo it
    // on both sides.
    s->ResolveReceivers();
    s->DisconnectAll();
    EXPECT_TRUE(s->m_receivers.empty());
    EXPECT_TRUE(r1->m_senders.empty() && r2->m_senders.empty() && panel->m_senders.empty());
}

// A receiver two levels below two senders of one level, which both reach it; the sources
// feeding the senders, in sender order.
struct TwoSenders
{
    // The receiver is made before the senders, so its list depends on the resolve and not on the
    // order of creation. Each instance has its own engine, which keeps the sets of different types
    // apart.
    explicit TwoSenders(int type)
    {
        CInstCustom* m = AddModule(e.root, "M");
        receiver = AddReceiver(AddModule(AddModule(m, "N"), "Deep"), "x", type);
        for (int i = 0; i < 2; ++i)
        {
            CInstWirelessOut* s = AddFedSender(m, "x", 0, type);
            // The source is reached backwards through the sender's first link. The static_cast
            // relies on AddFedSender feeding the sender from a WSource.
            sources[i] = static_cast<WSource*>(s->m_inputs[0]->GetLink(0)->m_pOutput->m_pOwner);
        }
        m->ResolveAllWireless();
    }
    TestEngine e;
    CInstWirelessIn* receiver;
    WSource* sources[2];
};

TEST_F(WirelessTest, SeveralSendersCombineLikeLinks)
{
    TwoSenders floats(kFloat);
    ASSERT_EQ(floats.receiver->m_senders.size(), 2u);
    floats.sources[0]->f = 1.5f;
    floats.sources[1]->f = 2.0f;
    EXPECT_FLOAT_EQ(floats.receiver->R2L_GetFloat(1, 0), 3.5f);

    TwoSenders texts(kString);
    texts.sources[0]->s = "ab";
    texts.sources[1]->s = "cd";
    EXPECT_EQ(texts.receiver->R2L_GetString(1, 0), "abcd");

    TwoSenders arrays(kFloatArray);
    std::vector<float> three{1, 2, 3};
    std::vector<float> five{10, 20, 30, 40, 50};
    arrays.sources[0]->floats = &three;
    arrays.sources[1]->floats = &five;
    // Arrays are added element by element and the result is as long as the longest: 1 + 10, 2 +
    // 20, 3 + 30, then 40 and 50 unchanged from the second source.
    EXPECT_EQ(*arrays.receiver->R2L_GetFloatArray(1, 0), (std::vector<float>{11, 22, 33, 40, 50}));

    TwoSenders booleans(kBoolean);
    booleans.sources[1]->b = true;
    EXPECT_TRUE(booleans.receiver->R2L_GetBoolean(1, 0));

    // A receiver without senders must answer each kind of pull with a neutral value, and for an
    // array that is a null pointer. This one also has no parent and no engine, so the answer
    // cannot depend on them.
    CInstWirelessIn lonely(402, nullptr, nullptr, 0, 0);
    EXPECT_EQ(lonely.R2L_GetFloat(1, 0), 0.0f);
    EXPECT_EQ(lonely.R2L_GetFloatArray(1, 0), nullptr);
    EXPECT_EQ(lonely.R2L_GetString(1, 0), "");
}

TEST_F(WirelessTest, DoubleStreamReceiverSumsIntoItsOwnSlot)
{
    CInstCustom* m = AddModule(t.root, "M");
    CInstWirelessIn* r = AddReceiver(AddModule(m, "N"), "x", 45);
    CInstWirelessOut* s1 = AddFedSender(m, "x", 0, 45);
    static_cast<WSource*>(s1->m_inputs[0]->GetLink(0)->m_pOutput->m_pOwner)->offset = 400;
    m->ResolveAllWireless();
    // one sender: the sender input's offset directly
    EXPECT_EQ(r->R2L_GetOffset(0), 400);

    CInstWirelessOut* s2 = AddFedSender(m, "x", 0, 45);
    static_cast<WSource*>(s2->m_inputs[0]->GetLink(0)->m_pOutput->m_pOwner)->offset = 480;
    m->ResolveAllWireless();
    ASSERT_EQ(r->m_senders.size(), 2u);
    int next = 1000;
    // Only a receiver with several senders needs a slot, since the sum has to be stored somewhere.
    // It takes the next free offset, 1000, and moves the counter on by 64.
    r->R2L_AllocateOffsets(7, &next, 0);
    EXPECT_EQ(next, 1064);
    EXPECT_EQ(r->R2L_GetOffset(0), 1000);

    std::vector<uint8_t> bytes(512), expected(512);
    StreamCodeBuffer code{bytes.data(), 512};
    StreamCodeBuffer oracle{expected.data(), 512};
    int pos = 0;
    int opos = 0;
    // The expected code loads the first sender's stream from 400, adds the second from 480 and
    // stores the sum at 1000. Both buffers start zeroed, so comparing all 512 bytes also shows
    // that nothing was written past the code.
    r->R2L_Compile(8, &code, 0, nullptr, &pos, 0);
    oracle.Append(GetStreamLoadCode(kStreamDouble, kStreamDouble, 400, -1).get(), &opos);
    oracle.Append(GetStreamAccumulateCode(kStreamDouble, kStreamDouble, 480, -1).get(), &opos);
    oracle.Append(GetStreamStoreCode(kStreamDouble, 1000).get(), &opos);
    ASSERT_GT(pos, 0);
    EXPECT_EQ(pos, opos);
    EXPECT_EQ(bytes, expected);
    // The stamp, 8, is the same as before, so the position must not move; otherwise a receiver
    // reached on two routes would be compiled twice.
    r->R2L_Compile(8, &code, 0, nullptr, &pos, 0); // once per stamp and channel
    EXPECT_EQ(pos, opos);
}

TEST_F(WirelessTest, StreamTypeRequestsFollowTheFamily)
{
    CInstCustom* m = AddModule(t.root, "M");
    CInstWirelessOut* s = AddSender(m, "x", 44);
    CInstWirelessIn* r = AddReceiver(AddModule(m, "N"), "x", 44);
    m->ResolveAllWireless();
    EXPECT_EQ(r->m_streamFlags, 5);
    const struct
    {
        int request;
        int expected;
    } steps[] = {{5, 25}, {6, 31}, {25, 25}, {2, 44}};
    // The steps build on one another, each starting from the type the last one left. Each needs a
    // new stamp, and the change has to reach the sender too, so that both ends agree.
    for (const auto& step : steps)
    {
        r->R2L_SetInOutType(t.engine.NewStamp(), step.request, 0);
        EXPECT_EQ(r->GetConnectorType(), step.expected) << step.request;
        EXPECT_EQ(s->GetConnectorType(), step.expected) << step.request;
    }
    EXPECT_TRUE(r->IsOutputBoolStream(0));
    EXPECT_FALSE(r->IsOutputStream(0));

    // a double-stream receiver maps mono/poly requests to their double forms
    CInstWirelessIn* d = AddReceiver(r->GetParent(), "d", 45);
    // The steps run on one receiver that has no sender, so the mapping rests on its own family
    // alone.
    for (auto [request, expected] : {std::pair{5, 46}, {6, 47}, {28, 48}, {2, 45}})
    {
        d->R2L_SetInOutType(t.engine.NewStamp(), request, 0);
        EXPECT_EQ(d->GetConnectorType(), expected);
    }
    // a fixed Float receiver is of no stream family
    CInstWirelessIn* f = AddReceiver(r->GetParent(), "f", kFloat);
    f->R2L_SetInOutType(t.engine.NewStamp(), 5, 0);
    EXPECT_EQ(f->GetConnectorType(), kFloat);
}

TEST_F(WirelessTest, RelinkResendsValuesButNotViewTriggerOrPreset)
{
    for (int type : {kFloat, 7, kTrigger, 27})
    {
        TestEngine e;
        CInstCustom* m = AddModule(e.root, "M");
        CInstWirelessOut* s = AddSender(m, "x", type);
        CInstCustom* n = AddModule(m, "N");
        std::vector<WSink*> sinks;
        for (int i = 0; i < 2; ++i)
        {
            CInstWirelessIn* r = AddReceiver(n, "x", type);
            sinks.push_back(Place(n, new WSink(n, type)));
            Wire(n, r, 0, sinks.back(), 0);
        }
        m->ResolveAllWireless();
        s->ReLinkStreamInputsGuarded();
        const bool resends = type == kFloat;
        for (WSink* sink : sinks)
            EXPECT_EQ(sink->triggers, resends ? 1 : 0) << type;
        if (resends)
        {
            // Equal stamps show that both sinks were reached by one push, not by a separate push
            // for each receiver.
            EXPECT_EQ(sinks[0]->stamps, sinks[1]->stamps);
        }
        // The guarded relink holds redraws while it works; a count of 0 shows that each hold was
        // released, also for the types that resend nothing.
        EXPECT_EQ(e.engine.GetHoldRedrawCount(), 0);
    }
}

TEST_F(WirelessTest, UnlinkedConnectorsGoBackToTemplateAndPanelsNameThemProperties)
{
    CInstCustom* m = AddModule(t.root, "M");
    auto* s = Place(m, static_cast<CInstWirelessOut*>(CreateComponent(m, 401, &t.engine, 0, 0)));
    auto* src = Place(m, new WSource(m));
    CLink* link = Wire(m, src, 0, s, 0);
    // The call is made while the link is still attached, so the sender takes over its Float type.
    // It still reports itself as a Template, which is why it can drop that type once the link is
    // gone.
    s->InputUnlinked(0);
    EXPECT_EQ(s->GetConnectorType(), kFloat); // a Template takes the type at its link
    EXPECT_TRUE(s->IsInputTemplate(0));
    link->Disconnect(true);
    delete link;
    EXPECT_EQ(s->GetConnectorType(), kConnectorTypeTemplate);

    // This part runs only where the symbol can be found. Giving the source that symbol is enough
    // to make it pass for a panel, and the sender then names itself after it.
    if (GetPrimitiveSymbol(1192))
    {
        src->m_pSymbol = GetPrimitiveSymbol(1192);
        Wire(m, src, 0, s, 0);
        s->InputUnlinked(0);
        EXPECT_EQ(s->m_caption, "Properties");
    }
}

TEST_F(WirelessTest, ClonesKeepFixedStreamFormsAndDropTheOriginalsPaths)
{
    CInstCustom* m = AddModule(t.root, "M");
    CInstWirelessOut* fixed = AddSender(m, "x", 45);
    auto* loose =
        Place(m, static_cast<CInstWirelessOut*>(CreateComponent(m, 401, &t.engine, 0, 0)));
    // The base class method is called by name to set the type without going through the sender's
    // own version. The sender is thus Float at the moment but not fixed, and its clone starts as a
    // Template again.
    loose->CInst::SetInputType(0, kFloat);
    auto* a = static_cast<CInstWirelessOut*>(fixed->Clone(m));
    auto* b = static_cast<CInstWirelessOut*>(loose->Clone(m));
    EXPECT_EQ(a->GetConnectorType(), 45);
    EXPECT_EQ(a->m_streamFlags, 9);
    EXPECT_EQ(b->GetConnectorType(), kConnectorTypeTemplate);
    EXPECT_EQ(a->m_savedPaths, nullptr);
    // Exactly one entry is wanted: with none the engine would not know the clone, and with two it
    // would handle it twice.
    EXPECT_EQ(std::count(CSynthRooms::Listeners(t.engine).m_wirelessOuts.begin(),
                         CSynthRooms::Listeners(t.engine).m_wirelessOuts.end(), a),
              1);
}
TEST_F(WirelessTest, TheGlyphIsGreenWhenPairedAndGreyOtherwise)
{
    CInstCustom* m = AddModule(t.root, "M");
    CInstWirelessOut* s = AddSender(m, "x");
    CInstWirelessIn* r = AddReceiver(AddModule(m, "N"), "x");
    for (bool paired : {false, true})
    {
        if (paired)
            m->ResolveAllWireless();
        // A new bitmap for each pass keeps the grey of the first out of the second.
        Gdiplus::Bitmap bitmap(200, 40, Gdiplus::PixelFormat32bppARGB);
        Gdiplus::Graphics g(&bitmap);
        g.Clear(Gdiplus::Color(0xFFFFFFFF));
        s->DrawAt(&g, Gdiplus::PointF(0, 0),
                  16); // outer arc box (88, 4, 16, 24), dot centre (91.6, 16)
        r->DrawAt(&g, Gdiplus::PointF(10, 0), 16); // outer arc box (152, 4, 16, 24)
        const Gdiplus::ARGB ink = paired ? 0xFF96FF96 : 0xFF8C8C8C;
        // The samples are the right edge of the sender's outer arc (88 + 16 - 1 = 103), its dot,
        // and the left edge of the receiver's arc at 152, all at about mid height. The receiver is
        // drawn at grid x 10, which is 160 in pixels.
        for (auto [x, y] : {std::pair{103, 15}, {91, 15}, {152, 15}})
        {
            Gdiplus::Color c;
            bitmap.GetPixel(x, y, &c);
            EXPECT_EQ(c.GetValue(), ink) << x << "," << y << " paired " << paired;
        }
        Gdiplus::Color outside;
        bitmap.GetPixel(70, 15, &outside);
        EXPECT_EQ(outside.GetValue(), 0xFFFFFFFFu);
    }
}
// Records the mouse events that reach it, in a log shared by several recorders.
class MouseRecorder : public WSink
{
  public:
    MouseRecorder(CInstCustom* parent, std::vector<int>* log, int id)
        : WSink(parent, 7), m_log(log), m_id(id)
    {
    }
    void L2R_MouseEvent(uint32_t, CMouseEventInfo*, int) override { m_log->push_back(m_id); }
    // Queries are logged as 10 + id to tell them from mouse events. Only recorder 1 answers true,
    // so the log shows whether the sender goes on asking after that.
    bool L2R_StreamIsActive(uint32_t, int) override
    {
        m_log->push_back(10 + m_id);
        return m_id == 1;
    }

  private:
    // The log belongs to the test and has to outlive the calls made through the recorders.
    std::vector<int>* m_log;
    int m_id;
};

TEST_F(WirelessTest, PushesReachTheReceiversInTheirOrder)
{
    CInstCustom* m = AddModule(t.root, "M");
    CInstWirelessOut* s = AddSender(m, "x", 7);
    CInstCustom* n = AddModule(m, "N");
    std::vector<int> log;
    for (int id = 0; id < 3; ++id)
    {
        CInstWirelessIn* r = AddReceiver(n, "x", 7);
        Wire(n, r, 0, Place(n, new MouseRecorder(n, &log, id)), 0);
    }
    m->ResolveAllWireless();
    CMouseEventInfo event(0, 1, 1, 8); // left button down
    s->m_inputs[0]->L2R_MouseEvent(1, &event);
    EXPECT_EQ(log, (std::vector<int>{2, 1, 0})); // mouse events last to first
    log.clear();
    EXPECT_TRUE(s->m_inputs[0]->L2R_StreamIsActive(2));
    // Recorder 0 answers false and recorder 1 true, so recorder 2 is not asked and 12 does not
    // appear.
    EXPECT_EQ(log, (std::vector<int>{10, 11})); // first to last, up to the first true

    CInstList outs;
    // The second call repeats stamp 5, so the sender must not add itself again.
    s->L2R_GetWirelessOuts(5, &outs, 0);
    s->L2R_GetWirelessOuts(5, &outs, 0);
    EXPECT_EQ(outs, CInstList{s}); // once per stamp
}
} // namespace

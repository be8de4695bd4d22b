// The module GUI record and the module record's GUI mode against fixtures written by
// tests/fixtures/modgui/make_modgui.py (Python struct): field values, byte-identical saves,
// version 154's integer sizes, the derived body of fully attached edges, the GUI modes, and
// every truncation of every fixture.
#include "tests/modgui/ModuleGuiTestSupport.h"

#include "platform/msgbox/MessageSink.h"
#include "tests/support/RecordBytes.h"

#include <gtest/gtest.h>

using namespace modguitest;

namespace
{
// The record starts with its 16-bit type, read here because it decides which kind of GUI AddGui
// creates; LoadBin takes over from the byte after it. The GUI is created at (0, 0), so any other
// position a test sees came from the record. Bytes left over at the end mean that the reader and
// the fixture disagree about the layout of that version.
CInstModuleGui* LoadGui(ModuleInEngine& m, const std::vector<uint8_t>& bytes, int16_t version)
{
    CMemFile file(bytes);
    CArchive ar(&file, CArchive::load);
    const int16_t type = ar.ReadValue<int16_t>();
    CInstModuleGui* gui = m.AddGui(type, 0, 0);
    gui->LoadBin(ar, version);
    EXPECT_EQ(ar.BytesRemaining(), 0u);
    return gui;
}

// Like LoadGui, but for a whole module: the type must be 1, and the version is fixed at 156. The
// module is placed in the root before it loads its contents.
CInstCustom* LoadModule(modeltest::TestEngine& t, const std::vector<uint8_t>& bytes)
{
    CMemFile file(bytes);
    CArchive ar(&file, CArchive::load);
    EXPECT_EQ(ar.ReadValue<int16_t>(), 1);
    auto* module = modeltest::Place(t.root, new CInstCustom(&t.engine, t.root, 0, 0));
    module->LoadBin(ar, 156);
    EXPECT_EQ(ar.BytesRemaining(), 0u);
    return module;
}

Gdiplus::RectF Body(CInstModuleGui* g)
{
    return g->GetBodyRect();
}
} // namespace

TEST(ModuleGuiRecord, CurrentVersionReadsEveryFieldAndSavesTheSameBytes)
{
    ModuleInEngine m;
    const auto bytes = ReadFixture("gui_v156.bin");
    CInstModuleGui* g = LoadGui(m, bytes, 156);
    EXPECT_EQ(g->m_x, 3);
    EXPECT_EQ(g->m_y, 5);
    EXPECT_EQ(g->m_caption, "Front");
    EXPECT_EQ(g->GetViewRect(), Gdiplus::RectF(3, 4, 8, 4));
    EXPECT_EQ(g->m_moduleWidth, 12.0f);
    EXPECT_EQ(g->m_moduleHeight, 7.0f);
    EXPECT_EQ(g->m_followEdges.m_bits, RectEdgeBool::kLeft | RectEdgeBool::kRight);
    ASSERT_TRUE(g->m_followOffsets.has_value());
    // The first two offsets are the panel's place less the size of the view above, the last two
    // the panel's own size. With the panel at (3, 4), -10 and -5 stand for a view of 13 x 9.
    EXPECT_EQ(*g->m_followOffsets, Gdiplus::RectF(-10, -5, 8, 4));
    EXPECT_EQ(g->m_attachedEdges.m_bits, RectEdgeBool::kTop);
    // The left side at 1 and the right side at 1 + 8 = 12 - 3 touch their limits too, yet only the
    // top edge is attached: loading keeps the stored bits and does not work them out again from
    // the rectangle.
    EXPECT_EQ(Body(g), Gdiplus::RectF(1, 1, 8, 4));
    EXPECT_TRUE(g->m_shown);
    EXPECT_EQ(SaveRecord(g), bytes);
}

TEST(ModuleGuiRecord, Version154ReadsIntegerSizesWithoutFollowByte)
{
    ModuleInEngine m;
    CInstModuleGui* g = LoadGui(m, ReadFixture("gui_v154.bin"), 154);
    EXPECT_EQ(g->m_moduleWidth, 9.0f);
    EXPECT_EQ(g->m_moduleHeight, 6.0f);
    EXPECT_EQ(g->m_followEdges.m_bits, 0);
    EXPECT_FALSE(g->m_followOffsets.has_value());
    EXPECT_EQ(Body(g), Gdiplus::RectF(2, 1, 3, 2));
    EXPECT_FALSE(g->m_shown);
    // Compared with a second fixture, not with the bytes read, because the old layout is not
    // written back.
    EXPECT_EQ(SaveRecord(g), ReadFixture("gui_v154_saved.bin"));
}

TEST(ModuleGuiRecord, AllEdgesAttachedDeriveTheBodyFromTheModuleSize)
{
    struct Case
    {
        const char* file;
        Gdiplus::RectF body;
    };
    // The two records differ in the margins applied: (-1, 0) is the corner of a body without a
    // background, (1, 1) that of one with it. Both end with the same attached edges.
    for (const Case& c :
         {Case{"gui_edges_1f.bin", {-1, 0, 8, 5}}, Case{"gui_edges_0f.bin", {1, 1, 6, 3}}})
    {
        ModuleInEngine m;
        CInstModuleGui* g = LoadGui(m, ReadFixture(c.file), 156); // no body rectangle stored
        EXPECT_EQ(Body(g), c.body) << c.file;
        EXPECT_EQ(g->m_attachedEdges.m_bits, RectEdgeBool::kAll) << c.file;
    }
}

TEST(ModuleGuiRecord, FollowBitsBeyondTheLowFourAreNeitherKeptNorWritten)
{
    ModuleInEngine m;
    CInstModuleGui* g = m.AddGui(1191);
    // 0xF1 is 0xF0 plus 1, and only the low 1, the left edge, may stay.
    g->SetFollowEdges(false, 0xF1, true);
    EXPECT_EQ(g->m_followEdges.m_bits, RectEdgeBool::kLeft);
    const auto bytes = SaveRecord(g);
    ModuleInEngine back;
    CInstModuleGui* copy = LoadGui(back, bytes, 156); // a stray 0x10 would make it read offsets
    EXPECT_FALSE(copy->m_followOffsets.has_value());
}

TEST(ModuleGuiRecord, ModuleWithFrontPanelBodyLoadsAndSavesTheSameBytes)
{
    modeltest::TestEngine t;
    const auto bytes = ReadFixture("module_front.bin");
    CInstCustom* module = LoadModule(t, bytes);
    ASSERT_EQ(module->m_guiList.size(), 1u);
    CInstModuleGui* gui = module->m_guiList[0];
    EXPECT_EQ(module->m_guiComponent, gui);
    EXPECT_EQ(module->m_moduleGui, gui);
    EXPECT_EQ(module->GetGridWidth(), 12);
    EXPECT_EQ(module->GetGridHeight(), 7);
    // The body reaches its limits in the 12 x 7 panel: right 1 + 8 = 12 - 3, bottom 1 + 5 = 7 - 1.
    EXPECT_EQ(module->GetGuiRect(), Gdiplus::RectF(1, 1, 8, 5));
    EXPECT_EQ(SaveRecord(module), bytes);
}

TEST(ModuleGuiRecord, ModuleShowingItsPropertiesPanelKeepsShiftPinAndFrontPanel)
{
    modeltest::TestEngine t;
    const auto bytes = ReadFixture("module_props.bin");
    CInstCustom* module = LoadModule(t, bytes);
    ASSERT_EQ(module->m_guiList.size(), 2u);
    EXPECT_EQ(module->m_guiComponent, module->FindPanelGui());
    // While the properties panel is the body, m_moduleGui still holds the front panel, the one to
    // return to when the properties close.
    EXPECT_EQ(module->m_moduleGui, module->FindModuleGui());
    EXPECT_TRUE(module->IsGuiPropertiesPanel());
    EXPECT_TRUE(module->m_propertiesPinned);
    EXPECT_EQ(module->m_panelShiftX, 2);
    EXPECT_EQ(module->m_panelShiftY, 1);
    // The size is that of the properties panel, since it is the current body.
    EXPECT_EQ(module->GetGridWidth(), 20);
    EXPECT_EQ(module->GetGridHeight(), 8);
    EXPECT_EQ(SaveRecord(module), bytes);
}

TEST(ModuleGuiRecord, GuiModesOnSave)
{
    modeltest::TestEngine t;
    // mode 2 reads as a front-panel body and is written back as 254
    CInstCustom* module = LoadModule(t, ReadFixture("module_mode2.bin"));
    EXPECT_EQ(module->m_guiComponent, module->FindModuleGui());
    auto bytes = SaveRecord(module);
    const size_t modeAt = bytes.size() - 5; // mode, two pair bytes, view flags, relink
    EXPECT_EQ(bytes[modeAt], 254);
    struct Case
    {
        void (*change)(CInstCustom*);
        uint8_t mode;
    };
    // The cases share one module and must run in this order: the second toggle starts from the
    // empty body the first one leaves.
    const Case cases[] = {
        {[](CInstCustom* m) { m->ToggleModuleGuiView(); }, 0},   // front panel -> none
        {[](CInstCustom* m) { m->ToggleModuleGuiView(); }, 254}, // none -> front panel
    };
    for (const Case& c : cases)
    {
        c.change(module);
        bytes = SaveRecord(module);
        EXPECT_EQ(bytes[bytes.size() - 5], c.mode);
    }
    // a properties body without a front panel to return to: mode 1, shift and relink follow
    CInstModuleGui* props = modeltest::Place(
        module, static_cast<CInstModuleGui*>(CreateComponent(module, 1192, &t.engine, 2, 9)));
    // Set by hand, because placing a properties panel does not displace a front-panel body, and
    // m_moduleGui would otherwise still name the front panel to return to.
    module->m_moduleGui = nullptr;
    module->m_guiComponent = props;
    module->m_panelShiftX = 7;
    bytes = SaveRecord(module);
    // The shift adds two bytes, so the mode now sits 7 from the end instead of 5: mode 1, pair
    // bytes 0 0, view flags 0, shift 7 0, relink 1.
    EXPECT_EQ((std::vector<uint8_t>(bytes.end() - 7, bytes.end())),
              (std::vector<uint8_t>{1, 0, 0, 0, 7, 0, 1}));
}

TEST(ModuleGuiRecord, EveryTruncationThrowsAnArchiveErrorAndLeavesAConsistentModule)
{
    for (const char* name : {"gui_v156.bin", "gui_v154.bin", "gui_edges_1f.bin", "module_front.bin",
                             "module_props.bin"})
    {
        const auto bytes = ReadFixture(name);
        ASSERT_FALSE(bytes.empty()) << name;
        // The low byte of the type comes first: 1 for a module, but 167 for 1191 and 168 for 1192,
        // so one byte tells them apart.
        const bool isModule = bytes[0] == 1;
        const int16_t version = std::string(name) == "gui_v154.bin" ? 154 : 156;
        // Starts at 2 so that the type itself can still be read outside the EXPECT_THROW, and
        // stops short of the full length, which would load. Each length gets a new engine, so
        // nothing left by one failed load reaches the next.
        for (size_t len = 2; len < bytes.size(); ++len)
        {
            ModuleInEngine m;
            CMemFile file(
                std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(len)));
            CArchive ar(&file, CArchive::load);
            const int16_t type = ar.ReadValue<int16_t>();
            CInst* c =
                isModule ? modeltest::Place(m.module, new CInstCustom(&m.t.engine, m.module, 0, 0))
                         : static_cast<CInst*>(m.AddGui(type, 0, 0));
            EXPECT_THROW(c->LoadBin(ar, version), CArchiveException) << name << " " << len;
            // whatever registered stays usable
            if (isModule)
            {
                auto* module = static_cast<CInstCustom*>(c);
                for (CInstModuleGui* g : module->m_guiList)
                    EXPECT_EQ(g->GetParent(), module);
                (void)module->GetGridWidth();
                // The size is taken from the body GUI and the toggle changes which GUI that is, so
                // both calls exercise the body pointer and the list as the failed load left them.
                module->ToggleModuleGuiView();
            }
        }
    }
}

// The module's building operations and searches: components placed from view pixels,
// links made only between existing connectors, the help component, collections through
// "(T)" modules, the editor's link-navigation end, module-id counting, the connector-shape
// tests and the rectangle helpers.
#include "tests/support/ModelTestComponents.h"

#include "catalogue/ComponentFactory.h"
#include "engine/CEngineState.h"
#include "platform/msgbox/MessageSink.h"
#include "schematic/CInstAllIn.h"
#include "schematic/CInstAllOut.h"
#include "schematic/CInstModuleGui.h"
#include "tests/support/RecordBytes.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <memory>

using namespace modeltest;

namespace
{
constexpr int kMidi = kConnectorTypeMidi;
constexpr int kMono = kConnectorTypeMono;
constexpr int kStream = kConnectorTypeStream;

class Help : public CInst
{
  public:
    explicit Help(CInstCustom* parent) : CInst(170, nullptr, parent, 0, 0) {}
};

class ModuleBuildTest : public ::testing::Test
{
  protected:
    CInstCustom* Child(CInstCustom* parent, const char* caption = "")
    {
        auto* m = new CInstCustom(&t.engine, parent, 0, 0);
        m->m_caption = caption;
        parent->m_pContents->AddComponent(m);
        return m;
    }
    // A module whose inputs and outputs carry the given types.
    CInstCustom* Shaped(const std::vector<int>& ins, const std::vector<int>& outs)
    {
        CInstCustom* m = Child(t.root);
        int y = 0;
        for (int type : ins)
            m->AddNewComponent(0, y += 3, CInstAllIn::kTypeId, 1.0f)->SetOutputType(0, type);
        y = 0;
        for (int type : outs)
            m->AddNewComponent(20, y += 3, CInstAllOut::kTypeId, 1.0f)->SetInputType(0, type);
        m->UpdateInOuts();
        m->SyncInputTypes();
        m->SyncOutputTypes();
        return m;
    }
    kestrune::MessageCapture messages;
    TestEngine t;
};

TEST_F(ModuleBuildTest, AddNewComponentRoundsPixelsToTheNearestGridPoint)
{
    struct Case
    {
        int px, py;
        float zoom;
        int x, y;
    };
    const Case cases[] = {{20, 12, 8, 3, 2}, {27, 28, 8, 3, 4}, {0, 0, 8, 0, 0}, {5, 14, 2, 3, 7}};
    CInstCustom* m = Child(t.root);
    for (const Case& c : cases)
    {
        CInst* added = m->AddNewComponent(c.px, c.py, CInstAllIn::kTypeId, c.zoom);
        ASSERT_NE(added, nullptr);
        EXPECT_EQ(added->m_x, c.x) << c.px << "/" << c.zoom;
        EXPECT_EQ(added->m_y, c.y) << c.py << "/" << c.zoom;
        EXPECT_EQ(added->GetParent(), m);
        EXPECT_EQ(m->m_pContents->GetComponent(added->m_index), added);
    }
    EXPECT_EQ(m->GetInputCount(), 4);
}

TEST_F(ModuleBuildTest, AddNewComponentRefusesNegativePixelsAndTypesWithoutAClass)
{
    CInstCustom* m = Child(t.root);
    EXPECT_EQ(m->AddNewComponent(-1, 5, CInstAllIn::kTypeId, 8), nullptr);
    EXPECT_EQ(m->AddNewComponent(5, -1, CInstAllIn::kTypeId, 8), nullptr);
    EXPECT_EQ(m->AddNewComponent(5, 5, 1200, 8), nullptr);
    EXPECT_EQ(m->AddNewComponent(5, 5, 14, 8), nullptr); // an id without a factory
    EXPECT_EQ(m->m_pContents->GetComponentCount(), 0);
}

TEST_F(ModuleBuildTest, LinksAreMadeOnlyBetweenExistingConnectors)
{
    CInstCustom* m = Child(t.root);
    auto* source = Place(m, new TestSource(m, kFloat, 2));
    auto* sink = Place(m, new TestSink(m));
    const int bad[][2] = {{2, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (const auto& nm : bad)
        m->LinkOutputToInput(source, sink, nm[0], nm[1]);
    m->LinkOutputToInput(nullptr, sink, 0, 0);
    m->LinkOutputToInput(source, nullptr, 0, 0);
    EXPECT_TRUE(m->m_pContents->m_links.empty());
    EXPECT_EQ(m->CreateLink(nullptr, sink->m_inputs[0]), nullptr);
    EXPECT_EQ(m->CreateLink(source->GetOutput(0), nullptr), nullptr);

    source->f = 4.5f;
    m->LinkOutputToInput(source, sink, 1, 0);
    ASSERT_EQ(m->m_pContents->m_links.size(), 1u);
    EXPECT_EQ(m->m_pContents->m_links[0]->m_pOutput, source->GetOutput(1));
    EXPECT_EQ(m->m_pContents->m_links[0]->m_pInput, sink->m_inputs[0]);
    EXPECT_FLOAT_EQ(sink->PullFloat(), 4.5f);
}

TEST_F(ModuleBuildTest, HelpComponentIsAFirstDirectChildOfItsType)
{
    CInstCustom* m = Child(t.root);
    CInstCustom* inner = Child(m);
    Place(inner, new Help(inner));
    EXPECT_EQ(m->FindHelpComponent(), nullptr);
    Place(m, new TestSink(m));
    auto* first = Place(m, new Help(m));
    Place(m, new Help(m));
    EXPECT_EQ(m->FindHelpComponent(), first);
}

TEST_F(ModuleBuildTest, HelpTextIsTheFirstHelpComponentsTextOrEmpty)
{
    CInstCustom* m = Child(t.root);
    EXPECT_EQ(m->GetHelpText(), "");
    for (const char* text : {"first\\nline", "second"})
    {
        CInst* help = Place(m, CreateComponent(m, 170, &t.engine, 1, 1));
        auto* source = Place(m, new TestSource(m, kString));
        source->s = text;
        Wire(m, source, 0, help, 0);
    }
    EXPECT_EQ(m->GetHelpText(), "first\nline");
    // A component that only carries the type id, without the help component's class.
    CInstCustom* bare = Child(t.root);
    Place(bare, new Help(bare));
    EXPECT_EQ(bare->GetHelpText(), "");
}

TEST_F(ModuleBuildTest, PresetStorageIsTheModulesOwnElseTheFirstBelowDepthFirst)
{
    // Stand-ins for preset managers: only their addresses are compared.
    int first = 0;
    int second = 0;
    int own = 0;
    auto* p1 = reinterpret_cast<CInstPresetManager*>(&first);
    auto* p2 = reinterpret_cast<CInstPresetManager*>(&second);
    CInstCustom* m = Child(t.root);
    CInstCustom* a = Child(m);
    CInstCustom* deep = Child(a);
    CInstCustom* b = Child(m);
    EXPECT_EQ(m->FindPresetStorage(), nullptr);
    b->m_pPresetManager = p2;
    deep->m_pPresetManager = p1;
    EXPECT_EQ(m->FindPresetStorage(), p1);
    m->m_pPresetManager = reinterpret_cast<CInstPresetManager*>(&own);
    EXPECT_EQ(m->FindPresetStorage(), m->m_pPresetManager);
}

TEST_F(ModuleBuildTest, CollectComponentsOpensModulesCaptionedWithUpperCaseT)
{
    CInstCustom* m = Child(t.root);
    auto* a = Place(m, new TestSink(m));
    CInstCustom* open = Child(m, "Filter (T)");
    auto* b = Place(open, new TestSink(open));
    CInstCustom* deeper = Child(open, "(T)");
    auto* c = Place(deeper, new TestSink(deeper));
    CInstCustom* closed = Child(m, "Filter (t)");
    Place(closed, new TestSink(closed));
    std::vector<CInst*> out;
    m->CollectComponents(&out);
    EXPECT_EQ(out, (std::vector<CInst*>{a, b, c, closed}));
}

TEST_F(ModuleBuildTest, LinkNavigationEndIsTheChildOnTheWayToTheCursorOrAnchor)
{
    CInstCustom* m = Child(t.root);
    CInstCustom* child = Child(m);
    CInstCustom* grandchild = Child(child);
    auto* direct = Place(m, new TestSink(m));
    auto* inChild = Place(child, new TestSink(child));
    auto* inGrandchild = Place(grandchild, new TestSink(grandchild));
    CEngineState* state = t.engine.GetEngineState();

    state->m_pEditorNavigationB = direct;
    state->m_pEditorNavigationA = inChild;
    EXPECT_EQ(m->FindLinkNavigationEnd(true), direct);
    EXPECT_EQ(m->FindLinkNavigationEnd(false), child);
    state->m_pEditorNavigationA = inGrandchild;
    EXPECT_EQ(m->FindLinkNavigationEnd(false), nullptr);
    state->m_pEditorNavigationB = nullptr;
    EXPECT_EQ(m->FindLinkNavigationEnd(true), nullptr);

    CInstCustom loose(nullptr, nullptr, 0, 0);
    EXPECT_EQ(loose.FindLinkNavigationEnd(true), nullptr);
    state->m_pEditorNavigationA = nullptr;
}

TEST_F(ModuleBuildTest, ModuleIdsAreCountedOverTheTreeAndClearedBelow)
{
    CInstCustom* a = Child(t.root);
    CInstCustom* b = Child(t.root);
    CInstCustom* inB = Child(b);
    CInstCustom* unrelated = Child(a);
    a->m_moduleId = 5;
    inB->m_moduleId = 5;
    b->m_moduleId = 5;
    unrelated->m_moduleId = 6;

    EXPECT_EQ(a->CountModulesWithId(), 3);
    EXPECT_TRUE(a->HasDuplicateId(t.root));
    // The search never enters the module itself, so what lies below it does not count.
    CInstCustom* outer = Child(t.root);
    CInstCustom* below = Child(outer);
    outer->m_moduleId = 9;
    below->m_moduleId = 9;
    EXPECT_FALSE(outer->HasDuplicateId(outer));
    EXPECT_TRUE(below->HasDuplicateId(outer));
    outer->m_moduleId = below->m_moduleId = 0;
    EXPECT_FALSE(unrelated->HasDuplicateId(t.root));
    int count = 0;
    CountModulesWithIdFrom(5, t.root, b, &count);
    EXPECT_EQ(count, 1); // a only: b and what lies below it are skipped
    count = 0;
    CountModulesWithIdFrom(0, t.root, nullptr, &count);
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(FindModuleWithId(0, t.root, nullptr));

    a->m_dragging = true;
    EXPECT_EQ(a->CountModulesWithId(), 1);
    a->m_dragging = false;

    b->ClearModuleIds();
    EXPECT_EQ(b->m_moduleId, 0);
    EXPECT_EQ(inB->m_moduleId, 0);
    EXPECT_EQ(a->m_moduleId, 5);
    EXPECT_EQ(a->CountModulesWithId(), 1);
    EXPECT_FALSE(a->HasDuplicateId(t.root));
}

TEST_F(ModuleBuildTest, ConnectorShapes)
{
    struct Case
    {
        std::vector<int> ins, outs;
        bool streamOrMidi, synth;
    };
    const Case cases[] = {
        {{kMidi}, {kMono, kStream}, true, true},
        {{kMidi}, {kStream, kStream}, true, true},
        {{kMidi, kMidi}, {kMono, kMono}, true, false},
        {{kMidi}, {kMono}, true, false},
        {{kStream}, {kMono, kMono}, true, false},
        {{kMidi}, {kMono, kFloat}, false, false},
        {{}, {kMono}, false, false},
        {{kMono}, {}, false, false},
    };
    for (const Case& c : cases)
    {
        CInstCustom* m = Shaped(c.ins, c.outs);
        EXPECT_EQ(m->HasOnlyStreamOrMidiConnectors(), c.streamOrMidi)
            << c.ins.size() << "/" << c.outs.size();
        EXPECT_EQ(m->IsSynthShaped(), c.synth) << c.ins.size() << "/" << c.outs.size();
    }
}

TEST_F(ModuleBuildTest, CloneCopiesTheWholeModuleThroughItsRecord)
{
    // A module whose output 0 answers what its input 0 gets, holding a module as well.
    CInstCustom* m = Child(t.root, "Original");
    m->m_x = 12;
    m->m_y = 7;
    CInst* in = m->AddNewComponent(0, 3, CInstAllIn::kTypeId, 1.0f);
    CInst* out = m->AddNewComponent(20, 3, CInstAllOut::kTypeId, 1.0f);
    m->LinkOutputToInput(in, out, 0, 0);
    Child(m, "Inner")->m_moduleId = 4;
    m->UpdateInOuts();
    const std::vector<uint8_t> record = SaveRecord(m);

    CInst* copy = m->Clone(t.root);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, m);
    EXPECT_EQ(copy->GetParent(), t.root);
    EXPECT_EQ(t.root->m_pContents->GetComponent(copy->m_index), copy);
    EXPECT_EQ(copy->m_caption, "Original");
    EXPECT_EQ(SaveRecord(copy), record);
    EXPECT_EQ(t.engine.GetHoldRedrawCount(), 0);

    auto* source = Place(t.root, new TestSource(t.root, kFloat));
    auto* sink = Place(t.root, new TestSink(t.root));
    source->f = 6.25f;
    Wire(t.root, source, 0, copy, 0);
    Wire(t.root, copy, 0, sink, 0);
    EXPECT_FLOAT_EQ(sink->PullFloat(), 6.25f);

    std::unique_ptr<CInst> loose(m->Clone(nullptr));
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(loose->GetParent(), nullptr);
    EXPECT_EQ(loose->GetSynth(), nullptr);
    EXPECT_EQ(loose->m_caption, "Original");
    EXPECT_EQ(loose->GetInputCount(), 1);
}

// The copy's front panel and body are its first GUIs of the kinds the original's are, also
// where the record cannot say so (a front panel kept behind no body).
TEST_F(ModuleBuildTest, CloneCarriesTheModuleGuisOver)
{
    enum Body
    {
        kNone,
        kFront,
        kProperties
    };
    struct Case
    {
        Body body;
        bool keepsFrontPanel;
    };
    const Case cases[] = {
        {kNone, false}, {kNone, true}, {kFront, true}, {kProperties, false}, {kProperties, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << "body " << c.body << ", front panel kept " << c.keepsFrontPanel);
        CInstCustom* m = Child(t.root);
        Place(m, CreateComponent(m, CInstModuleGui::kPropertiesTypeId, &t.engine, 2, 2));
        Place(m, CreateComponent(m, CInstModuleGui::kFrontPanelTypeId, &t.engine, 2, 6));
        Place(m, CreateComponent(m, CInstModuleGui::kFrontPanelTypeId, &t.engine, 2, 9));
        // The body and front panel are the second front-panel GUI and the only properties one.
        m->m_guiComponent = c.body == kNone    ? nullptr
                            : c.body == kFront ? m->m_guiList[2]
                                               : m->m_guiList[0];
        m->m_moduleGui = c.keepsFrontPanel ? m->m_guiList[2] : nullptr;

        auto* copy = static_cast<CInstCustom*>(m->Clone(t.root));
        ASSERT_EQ(copy->m_guiList.size(), 3u);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(copy->m_guiList[i]->GetParent(), copy);
        CInstModuleGui* frontPanel = copy->m_guiList[1];
        CInstModuleGui* properties = copy->m_guiList[0];
        EXPECT_EQ(copy->m_moduleGui, c.keepsFrontPanel ? frontPanel : nullptr);
        EXPECT_EQ(copy->m_guiComponent, c.body == kNone    ? nullptr
                                        : c.body == kFront ? frontPanel
                                                           : properties);
    }
}

TEST(ModuleRects, ContainsPointIncludesLeftAndTopOnly)
{
    const Gdiplus::RectF r(1, 2, 3, 4);
    EXPECT_TRUE(RectContainsPoint(r, {1, 2}));
    EXPECT_TRUE(RectContainsPoint(r, {3.99f, 5.99f}));
    EXPECT_FALSE(RectContainsPoint(r, {4, 3}));
    EXPECT_FALSE(RectContainsPoint(r, {2, 6}));
    EXPECT_FALSE(RectContainsPoint(r, {0.99f, 3}));
}

TEST(ModuleRects, IntersectionCountsOnlyAboveSinglePrecisionEpsilon)
{
    Gdiplus::RectF out;
    EXPECT_TRUE(IntersectRectF(&out, {0, 0, 10, 10}, {5, 6, 10, 10}));
    EXPECT_EQ(out.X, 5);
    EXPECT_EQ(out.Y, 6);
    EXPECT_EQ(out.Width, 5);
    EXPECT_EQ(out.Height, 4);
    EXPECT_FALSE(IntersectRectF(&out, {0, 0, 10, 10}, {10, 0, 5, 5})); // edges touch
    EXPECT_FALSE(IntersectRectF(&out, {0, 0, 1, 1}, {1 - FLT_EPSILON, 0, 1, 1}));
    EXPECT_TRUE(IntersectRectF(&out, {0, 0, 1, 1}, {1 - 4 * FLT_EPSILON, 0, 1, 1}));
}
} // namespace

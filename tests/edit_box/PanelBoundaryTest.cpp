// The properties-panel boundary components: binding a panel module replaces its boundary
// components (links, places, types and indexes kept); the inputs answer pulls from the owner's
// bound output, the caption and the owner's strings; the outputs report triggers to the owner;
// an unbound module's components forget the record. The fixtures are small panel modules
// built here and the edit box's own panel.
#include "components/gui/CInstAllProp.h"
#include "components/gui/CInstProperty.h"
#include "components/values/CInstAllEdit.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/ComponentFactory.h"
#include "gui/GuiValues.h"
#include "tests/support/ModelTestComponents.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

using namespace modeltest;

namespace
{
// An owner with a float output 0 and a string output 1; it records property changes.
class PanelOwner : public CInst
{
  public:
    explicit PanelOwner(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0)
    {
        AppendOutput(kFloat, 4, 3);
        AppendOutput(kString, 4, 5);
        m_caption = "Owner caption";
    }
    float R2L_GetFloat(uint32_t, int outIndex) override { return outIndex == 0 ? value : -1.0f; }
    CString R2L_GetString(uint32_t, int outIndex) override
    {
        CString text;
        text.Format("string %d", outIndex);
        return text;
    }
    ColourValue* R2L_GetColor(uint32_t, int outIndex) override
    {
        colourIndex = outIndex;
        return &colour;
    }
    void OnPropertyChanged(uint32_t stamp, int property, int) override
    {
        changes.emplace_back(stamp, property);
    }
    float value = 2.5f;
    ColourValue colour{0xFF123456u};
    int colourIndex = -1;
    std::vector<std::pair<uint32_t, int>> changes;
};

// A panel module: module inputs 0..3 each linked to a sink of the given type, and a module
// output fed by a trigger source.
struct PanelModule
{
    explicit PanelModule(CSynth* engine) : module(new CInstCustom(1, engine, nullptr, 0, 0))
    {
        const int types[] = {kFloat, kString, kString, kString};
        for (int i = 0; i < 4; ++i)
        {
            CInst* in = CreateComponentById(138, engine, module, 2, 2 + 3 * i);
            Place(module, in);
            in->GetOutput(0)->SetType(types[i]);
            in->m_caption.Format("in %d", i);
            ins.push_back(in);
            sinks.push_back(Place(module, new TestSink(module, types[i])));
            Wire(module, in, 0, sinks.back(), 0);
        }
        out = Place(module, CreateComponentById(139, engine, module, 40, 2));
        out->GetInput(0)->SetType(kTrigger);
        trigger = Place(module, new TestSource(module, kTrigger));
        Wire(module, trigger, 0, out, 0);
    }
    CInstCustom* module;
    std::vector<CInst*> ins;
    std::vector<TestSink*> sinks;
    CInst* out = nullptr;
    TestSource* trigger = nullptr;
};

TEST(PanelBoundaries, BindingReplacesTheBoundaryComponentsKeepingTheirLinks)
{
    TestEngine t;
    PanelOwner owner(t.root);
    PropertiesPanel panel(&owner);
    PanelModule m(&t.engine);
    const int outPosition = m.out->m_index;
    panel.SetModule(m.module);

    for (int i = 0; i < 4; ++i)
    {
        CInst* c = m.module->m_pContents->GetComponent(2 * i);
        auto* prop = dynamic_cast<CInstAllInProp*>(c);
        ASSERT_NE(prop, nullptr) << i;
        EXPECT_TRUE(prop->IsPropertyConnector());
        EXPECT_EQ(prop->m_pPanel, &panel);
        EXPECT_EQ(prop->m_inIndex, i);
        EXPECT_EQ(prop->m_index, 2 * i);
        EXPECT_EQ(prop->GetTypeId(), CInstAllIn::kTypeId);
        EXPECT_EQ(prop->m_x, 2);
        EXPECT_EQ(prop->m_y, 2 + 3 * i);
        CString caption;
        caption.Format("in %d", i);
        EXPECT_EQ(prop->m_caption, caption);
        EXPECT_EQ(prop->GetOutput(0)->GetType(), i == 0 ? kFloat : kString);
        ASSERT_EQ(prop->GetOutput(0)->GetLinkCount(), 1);
        EXPECT_EQ(m.module->m_innerInputs[static_cast<size_t>(i)], prop);
        EXPECT_EQ(m.module->GetInnerPushTarget(i), prop->GetOutput(0));
    }
    auto* out = dynamic_cast<CInstAllOutProp*>(m.module->m_pContents->GetComponent(outPosition));
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(out->IsPropertyConnector());
    EXPECT_EQ(out->m_outIndex, 0);
    EXPECT_EQ(out->GetInput(0)->GetType(), kTrigger);
    EXPECT_EQ(out->GetInput(0)->GetLinkCount(), 1);
    EXPECT_EQ(m.module->m_innerOutputs[0], out);
    EXPECT_EQ(m.module->GetInnerPullTarget(0), out->GetInput(0));
    EXPECT_EQ(m.module->m_pContents->GetComponentCount(), 10);
}

TEST(PanelBoundaries, InputsAnswerFromTheOwner)
{
    TestEngine t;
    PanelOwner owner(t.root);
    PropertiesPanel panel(&owner);
    PanelModule m(&t.engine);
    panel.SetModule(m.module);

    EXPECT_EQ(m.sinks[0]->PullFloat(), 2.5f); // the bound output
    EXPECT_EQ(m.sinks[0]->PullInt(), 2);
    EXPECT_TRUE(m.sinks[0]->PullBoolean());
    EXPECT_EQ(m.sinks[1]->PullString(), CString("Owner caption"));
    EXPECT_EQ(m.sinks[2]->PullString(), CString());
    EXPECT_EQ(m.sinks[3]->PullString(), CString("string 3")); // the owner's own output 3
    auto* in0 = m.module->m_innerInputs[0];
    EXPECT_EQ(in0->R2L_GetString(1, 0), CString("2.5")); // the bound output as text
    ColourValue* colour = in0->R2L_GetColor(1, 0);
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->argb, 0xFF123456u);
    EXPECT_EQ(owner.colourIndex, 0);

    // Bound to the string output; then to one the owner does not have.
    panel.m_outIndex = 1;
    EXPECT_EQ(in0->R2L_GetString(1, 0), CString("string 1"));
    panel.m_outIndex = 5;
    EXPECT_EQ(m.sinks[0]->PullFloat(), 0.0f);
    EXPECT_EQ(in0->R2L_GetString(1, 0), CString());
    EXPECT_EQ(in0->R2L_GetColor(1, 0), nullptr);
}

TEST(PanelBoundaries, OutputsReportEveryTriggerToTheOwnerOnce)
{
    TestEngine t;
    PanelOwner owner(t.root);
    PropertiesPanel panel(&owner);
    panel.m_flag = 7;
    PanelModule m(&t.engine);
    panel.SetModule(m.module);
    m.trigger->Fire();
    ASSERT_EQ(owner.changes.size(), 1u);
    EXPECT_EQ(owner.changes[0].second, 7);
    m.module->m_innerOutputs[0]->L2R_TriggerId(4242, 3); // whichever input
    ASSERT_EQ(owner.changes.size(), 2u);
    EXPECT_EQ(owner.changes[1], (std::pair<uint32_t, int>{4242u, 7}));
}

TEST(PanelBoundaries, AnUnboundModuleForgetsItsRecord)
{
    TestEngine t;
    PanelOwner owner(t.root);
    PanelModule m(&t.engine);
    std::unique_ptr<CInstCustom> module(m.module);
    {
        PropertiesPanel panel(&owner);
        panel.SetModule(m.module);
        panel.SetModule(nullptr); // handed back
    }
    EXPECT_EQ(m.sinks[0]->PullFloat(), 0.0f);
    EXPECT_EQ(m.sinks[1]->PullString(), CString());
    m.trigger->Fire();
    EXPECT_TRUE(owner.changes.empty());
    // Binding again replaces nothing more and binds the forms there.
    PropertiesPanel again(&owner);
    again.SetModule(module.release());
    EXPECT_EQ(m.sinks[0]->PullFloat(), 2.5f);
    EXPECT_EQ(again.GetModule()->m_pContents->GetComponentCount(), 10);
}

// The edit box's own panel: a change in the panel sets the box's value and passes on; the
// panel reads the box's value.
TEST(PanelBoundaries, AFloatBoxTakesItsPanelsValue)
{
    TestEngine t;
    auto* box = dynamic_cast<CInstAllEdit*>(CreateComponentById(11, &t.engine, t.root, 4, 4));
    ASSERT_NE(box, nullptr);
    Place(t.root, box);
    auto* after = Place(t.root, new TestSink(t.root, kFloat));
    Wire(t.root, box, 0, after, 0);
    box->m_text = "2.5";
    box->SendText();

    auto* module = new CInstCustom(1, &t.engine, nullptr, 0, 0);
    CInst* in = Place(module, CreateComponentById(138, &t.engine, module, 2, 2));
    in->GetOutput(0)->SetType(kFloat);
    auto* shown = Place(module, new TestSink(module, kFloat));
    Wire(module, in, 0, shown, 0);
    CInst* out = Place(module, CreateComponentById(139, &t.engine, module, 40, 2));
    out->GetInput(0)->SetType(kFloat);
    auto* control = Place(module, new TestSource(module, kFloat));
    Wire(module, control, 0, out, 0);
    box->CreatePanelRecord()->SetModule(module);

    EXPECT_EQ(shown->PullFloat(), 2.5f);
    control->f = 7.25f;
    after->stamps.clear();
    control->Fire();
    EXPECT_EQ(box->m_floatValue, 7.25f);
    EXPECT_EQ(box->m_text, CString("7.25"));
    ASSERT_EQ(after->stamps.size(), 1u);
    EXPECT_EQ(static_cast<int32_t>(after->stamps[0]), box->m_triggerStamp);
    EXPECT_EQ(shown->PullFloat(), 7.25f);
}

// The built-in panels of the edit box and the check box hold only properties-panel
// boundaries once bound.
TEST(PanelBoundaries, BuiltInPanelsAreBoundWithTheirForms)
{
    TestEngine t;
    for (int typeId : {11, 29, 88, 406})
    {
        auto* box =
            dynamic_cast<CInstAllEdit*>(CreateComponentById(typeId, &t.engine, t.root, 4, 4));
        ASSERT_NE(box, nullptr);
        Place(t.root, box);
        box->CreatePanelRecord();
        box->CreatePropertiesPanel();
        CInstCustom* module = box->m_pPropertiesPanel->GetModule();
        ASSERT_NE(module, nullptr) << typeId;
        ASSERT_FALSE(module->m_innerInputs.empty()) << typeId;
        ASSERT_FALSE(module->m_innerOutputs.empty()) << typeId;
        for (CInstAllIn* in : module->m_innerInputs)
            EXPECT_TRUE(in->IsPropertyConnector()) << typeId;
        for (CInstAllOut* out : module->m_innerOutputs)
            EXPECT_TRUE(out->IsPropertyConnector()) << typeId;
        int boundaries = 0;
        for (CInst* c : module->m_pContents->m_components)
            boundaries += dynamic_cast<CInstAllIn*>(c) || dynamic_cast<CInstAllOut*>(c);
        EXPECT_EQ(boundaries,
                  static_cast<int>(module->m_innerInputs.size() + module->m_innerOutputs.size()))
            << typeId;
    }
}
} // namespace

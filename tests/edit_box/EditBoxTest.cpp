// The edit box: construction per kind, typed texts through the evaluator, float texts against
// Python's '%g' and '%.8g', triggers and pulls, MIDI texts, kind switches, drags, legacy ids and
// payloads of every file version form (written by Python struct), truncated payloads.
#include "EditBoxOracle.h"

#include "components/values/CInstAllEdit.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CMouseEventInfo.h"
#include "engine/CPrimitiveSymbol.h"
#include "engine/ComponentFactory.h"
#include "engine/EngineSettings.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "platform/midi/MidiMessage.h"
#include "tests/support/ModelTestComponents.h"
#include "tests/support/RecordBytes.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

using namespace modeltest;

namespace
{
CInstAllEdit* MakeBox(TestEngine& t, int typeId)
{
    CInst* c = CreateComponentById(typeId, &t.engine, t.root, 4, 4);
    auto* box = dynamic_cast<CInstAllEdit*>(c);
    EXPECT_NE(box, nullptr) << typeId;
    if (box)
        Place(t.root, box);
    else
        delete c;
    return box;
}

void Type(CInstAllEdit* box, const char* text)
{
    box->m_text = text;
    box->SendText();
}

class ExactFloats
{
  public:
    explicit ExactFloats(bool on) : m_was(engine_settings::GetDisplayExactFloats())
    {
        engine_settings::SetDisplayExactFloats(on);
    }
    ~ExactFloats() { engine_settings::SetDisplayExactFloats(m_was); }
    ExactFloats(const ExactFloats&) = delete;
    ExactFloats& operator=(const ExactFloats&) = delete;

  private:
    bool m_was;
};

TEST(EditBox, NewBoxesShowTheirKindsEmptyValueAndSendNothing)
{
    TestEngine t;
    struct Case
    {
        int typeId;
        int kind;
        int row;
        const char* text;
        float width;
    };
    const Case cases[] = {
        {11, kFloat, 11, "0", 10},        {29, kInt, 29, "0", 10},    {88, kString, 88, "", 10},
        {406, kBoolean, 406, "False", 6}, {117, kString, 88, "", 10}, {118, kFloat, 11, "0", 10},
        {119, kInt, 29, "0", 10},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.typeId);
        CInstAllEdit* box = MakeBox(t, c.typeId);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->m_kind, c.kind);
        EXPECT_EQ(box->GetSymbol()->GetTypeId(), c.row);
        EXPECT_EQ(box->m_text, c.text);
        EXPECT_EQ(box->m_triggerStamp, -1);
        EXPECT_EQ(box->m_editWidth, c.width);
        EXPECT_EQ(box->m_inputs[0]->GetType(), c.kind);
        EXPECT_EQ(box->m_outputs[0]->GetType(), c.kind);
        EXPECT_EQ(SaveRecord(box)[0], c.row & 0xFF);
    }
}

TEST(EditBox, TypedTextsAreEvaluated)
{
    TestEngine t;
    ExactFloats off(false);
    CInstAllEdit* f = MakeBox(t, 11);
    CInstAllEdit* i = MakeBox(t, 29);
    CInstAllEdit* b = MakeBox(t, 406);
    Type(f, "2*pi");
    EXPECT_EQ(f->m_floatValue, 6.2831855f);
    EXPECT_EQ(f->m_text, "6.28319");
    {
        ExactFloats on(true);
        f->UpdateText();
        EXPECT_EQ(f->m_text, "6.2831855");
    }
    Type(i, "7/2");
    EXPECT_EQ(i->m_intValue, 3);
    Type(i, "1e10");
    EXPECT_EQ(i->m_intValue, INT_MIN);
    Type(i, "abc");
    EXPECT_EQ(i->m_intValue, 0);
    Type(f, "abc");
    EXPECT_EQ(f->m_floatValue, 0.0f);
    Type(b, "true");
    EXPECT_FALSE(b->m_boolValue);
    EXPECT_EQ(b->m_text, "False");
    Type(b, "True");
    EXPECT_TRUE(b->m_boolValue);
}

TEST(EditBox, FloatTextsMatchPythonsFormatting)
{
    TestEngine t;
    CInstAllEdit* f = MakeBox(t, 11);
    const auto lines = editboxtest::Lines(editboxtest::RunOracle({"floats", "400", "3"}));
    ASSERT_EQ(lines.size(), 400u);
    for (const std::string& line : lines)
    {
        const size_t a = line.find('\t');
        const size_t b = line.find('\t', a + 1);
        const uint32_t bits = static_cast<uint32_t>(std::stoul(line.substr(0, a), nullptr, 16));
        std::memcpy(&f->m_floatValue, &bits, 4);
        SCOPED_TRACE(line);
        if (std::isnan(f->m_floatValue))
        {
            // The C library writes the sign of a NaN, Python does not.
            f->UpdateText();
            EXPECT_NE(f->m_text.Find("nan"), -1);
            continue;
        }
        {
            ExactFloats off(false);
            f->UpdateText();
            EXPECT_EQ(std::string(f->m_text.GetString()), line.substr(a + 1, b - a - 1));
        }
        ExactFloats on(true);
        f->UpdateText();
        EXPECT_EQ(std::string(f->m_text.GetString()), line.substr(b + 1));
    }
}

TEST(EditBox, TriggersCarryTheInputsValueAndStamp)
{
    TestEngine t;
    auto* src = Place(t.root, new TestSource(t.root, kString));
    CInstAllEdit* box = MakeBox(t, 88);
    auto* sink = Place(t.root, new TestSink(t.root, kString));
    Wire(t.root, src, 0, box, 0);
    Wire(t.root, box, 0, sink, 0);
    src->s = "hello";
    src->Fire();
    ASSERT_EQ(sink->triggers, 1);
    EXPECT_EQ(box->m_text, "hello");
    EXPECT_EQ(static_cast<int32_t>(sink->stamps[0]), box->m_triggerStamp);
    src->s = "changed";
    // A pull with the last trigger stamp answers the held value without reading the input.
    EXPECT_EQ(box->R2L_GetString(sink->stamps[0], 0), "hello");
    EXPECT_EQ(sink->PullString(), "hello");
}

TEST(EditBox, MidiTextsAndTriggers)
{
    TestEngine t;
    CInstAllEdit* box = MakeBox(t, 88);
    auto* sink = Place(t.root, new TestSink(t.root, kString));
    Wire(t.root, box, 0, sink, 0);
    MidiMessage on(0x90, 1, 60, 100);
    box->L2R_MidiEvent(5, &on, 0);
    EXPECT_EQ(box->m_text, "NOTEON note=60 vel=100 ch=1");
    MidiMessage bend(0xE3, 4, 1, 64);
    box->L2R_MidiEvent(6, &bend, 0);
    EXPECT_EQ(box->m_text, "PBEND bend=64 ch=4");
    MidiMessage poly(0xA0, 1, 60, 3);
    box->L2R_MidiEvent(7, &poly, 0);
    EXPECT_EQ(box->m_text, "PBEND bend=64 ch=4");
    EXPECT_EQ(sink->triggers, 3);
    EXPECT_EQ(sink->stamps.back(), 7u);
}

TEST(EditBox, SwitchingTheKindReevaluatesAndSendsNothing)
{
    TestEngine t;
    CInstAllEdit* box = MakeBox(t, 88);
    auto* sink = Place(t.root, new TestSink(t.root, kString));
    Wire(t.root, box, 0, sink, 0);
    box->m_bSendBlocked = true;
    Type(box, "1.5");
    box->m_bSendBlocked = false;
    box->SetOutputType(0, kInt);
    EXPECT_EQ(box->m_kind, kInt);
    EXPECT_EQ(box->m_intValue, 1);
    EXPECT_EQ(box->m_text, "1");
    EXPECT_EQ(box->GetSymbol()->GetTypeId(), 29);
    EXPECT_EQ(box->m_outputs[0]->GetType(), kInt);
    box->SetInputType(0, kString);
    EXPECT_EQ(box->m_text, "1");
    EXPECT_EQ(box->m_stringValue, "1");
    box->SetInputType(0, kConnectorTypeTrigger); // not a kind: nothing happens
    EXPECT_EQ(box->m_kind, kString);
    EXPECT_EQ(sink->triggers, 0);
    EXPECT_EQ(box->GetInputTypeChoices(0), (std::vector<int>{kFloat, kInt, kString, kBoolean}));
    EXPECT_TRUE(box->GetInputTypeChoices(1).empty());
    EXPECT_EQ(box->GetOutputTypeChoices(3), box->GetInputTypeChoices(0));
}

TEST(EditBox, DragsChangeTheValueByTheirSteps)
{
    TestEngine t;
    t.root->m_zoom = 8.0f; // one grid unit of mouse travel is one drag unit
    CInstAllEdit* i = MakeBox(t, 29);
    auto drag = [](CInstAllEdit* box, float startValue, float dx, float dy, bool control)
    {
        box->m_dragStartValue = startValue;
        box->m_dragStartPoint = Gdiplus::PointF(20, 20);
        CMouseEventInfo e(kMouseCapturedMove, 20 + dx, 20 + dy, 8.0f);
        box->DragValue(e, control, false);
    };
    drag(i, 10, 0, 3, false);
    EXPECT_EQ(i->m_intValue, 8);
    EXPECT_EQ(i->m_text, "8");
    drag(i, 10, -2, -3, false);
    EXPECT_EQ(i->m_intValue, 13);
    drag(i, 10, 0, 0.5f, false);
    EXPECT_EQ(i->m_intValue, 10);
    CInstAllEdit* f = MakeBox(t, 11);
    drag(f, 1.5f, 0, -3, false);
    EXPECT_EQ(f->m_floatValue, 1.5f);
    drag(f, 1.5f, 0, -3, true);
    EXPECT_EQ(f->m_floatValue, 4.5f);
    drag(f, 1.5f, 2, 3, false);
    EXPECT_EQ(f->m_floatValue, 1.5f - 3 * 2.0f);
    // Shift keeps the previous step.
    f->m_dragStartValue = 0;
    CMouseEventInfo e(kMouseCapturedMove, 20 + 9, 20 + 2, 8.0f);
    f->DragValue(e, false, true);
    EXPECT_EQ(f->m_floatValue, -2 * 2.0f);
}

TEST(EditBox, TheHandleAndTheTextFieldAreHit)
{
    TestEngine t;
    CInstAllEdit* f = MakeBox(t, 11);
    CInstAllEdit* b = MakeBox(t, 406);
    CInstAllEdit* s = MakeBox(t, 88);
    const Gdiplus::RectF* area = f->GetSymbol()->GetNamedArea("editArea");
    ASSERT_NE(area, nullptr);
    const float midY = area->Y + area->Height / 2;
    // The schematic asks the component's own hit test: the handle answers 0, the field 1.
    const struct
    {
        CInstAllEdit* box;
        Gdiplus::PointF point;
        int value; // -1: no hit
    } cases[] = {
        {f, {f->m_editWidth + 0.5f, midY}, 0},
        {f, {area->X + 0.5f, midY}, 1},
        {f, {f->m_editWidth + 1.5f, midY}, -1},
        {s, {area->X + 0.5f, midY}, 1},
        {s, {area->X + s->m_editWidth + 0.5f, midY}, -1},
        {b, {100, 100}, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.box->GetTypeId() << " at " << c.point.X);
        EXPECT_EQ(c.box->HitValue(c.point), c.value);
        HitRecord* hit = c.box->HitTest(c.point);
        EXPECT_EQ(hit != nullptr, c.value >= 0);
        if (hit)
        {
            EXPECT_EQ(static_cast<void*>(hit), static_cast<void*>(&c.box->m_hitCode));
            EXPECT_EQ(c.box->m_hitCode, c.value);
        }
    }
}

TEST(EditBox, ABooleanBoxTogglesOnAClick)
{
    TestEngine t;
    CInstAllEdit* b = MakeBox(t, 406);
    auto* sink = Place(t.root, new TestSink(t.root, kBoolean));
    Wire(t.root, b, 0, sink, 0);
    CMouseEventInfo down(kMouseLeftDown, 5, 5, 8.0f);
    b->OnSchematicMouse(down);
    EXPECT_TRUE(b->m_boolValue);
    EXPECT_EQ(b->m_text, "True");
    EXPECT_EQ(sink->triggers, 1);
    CMouseEventInfo up(kMouseLeftUp, 5, 5, 8.0f);
    b->OnSchematicMouse(up);
    EXPECT_EQ(sink->triggers, 1);
}

TEST(EditBox, SizeMovesTheOutputToTheFieldsEdge)
{
    TestEngine t;
    CInstAllEdit* f = MakeBox(t, 11);
    f->SetSize(20.5f, 0);
    EXPECT_EQ(f->m_editWidth, 16.5f);
    EXPECT_EQ(f->m_outputs[0]->m_offsetX, 18);
    f->SetSize(2, 0);
    EXPECT_EQ(f->m_editWidth, 1.0f);
    f->SetSize(NAN, 0);
    EXPECT_EQ(f->m_editWidth, 1.0f);
}

// Payloads of the older forms load as their versions say and save in the newest form.
TEST(EditBox, LegacyPayloadsLoad)
{
    TestEngine t;
    auto load = [&](int typeId, const char* name, int16_t version)
    {
        CInstAllEdit* box = MakeBox(t, typeId);
        CMemFile file(editboxtest::PayloadBytes(name));
        CArchive ar(&file, CArchive::load);
        box->LoadBinData(ar, version);
        EXPECT_EQ(ar.BytesRemaining(), 0u) << name;
        return box;
    };
    CInstAllEdit* f3 = load(11, "float-v3", 3);
    EXPECT_EQ(f3->m_floatValue, 2.5f);
    EXPECT_EQ(f3->m_editWidth, 10.0f);
    EXPECT_EQ(f3->m_text, "2.5");
    CInstAllEdit* f4 = load(118, "float-v4", 4);
    EXPECT_EQ(f4->m_editWidth, 12.0f);
    EXPECT_EQ(f4->m_floatValue, -1.25f);
    EXPECT_EQ(SaveRecord(f4)[0], 11);
    CInstAllEdit* i53 = load(29, "int-v53-shown", 53);
    EXPECT_EQ(i53->m_intValue, 77);
    EXPECT_TRUE(i53->m_bShowProperties);
    ASSERT_NE(i53->m_pPropertiesPanel, nullptr); // a record without data
    EXPECT_TRUE(i53->m_pPropertiesPanel->m_layout.empty());
    CInstAllEdit* b54 = load(406, "bool-v54", 54);
    EXPECT_TRUE(b54->m_boolValue);
    ASSERT_NE(b54->m_pPropertiesPanel, nullptr);
    ASSERT_EQ(b54->m_pPropertiesPanel->m_layout.size(), 2u);
    EXPECT_EQ(b54->m_pPropertiesPanel->m_layout[1], (std::array<int32_t, 6>{5, 6, 7, 8, 0, 0}));
    CInstAllEdit* s58 = load(88, "string-v58", 58);
    EXPECT_EQ(s58->m_stringValue, "abc");
    EXPECT_EQ(s58->m_text, "abc");
    ASSERT_NE(s58->m_pPropertiesPanel, nullptr);
    EXPECT_EQ(s58->m_pPropertiesPanel->m_layout[1][5], 21);
    EXPECT_EQ(s58->m_pPropertiesPanel->m_layoutOrder, (std::vector<int16_t>{-1, 7}));
    CInstAllEdit* s61 = load(88, "string-v61", 61);
    EXPECT_EQ(s61->m_stringValue, "xy");
    ASSERT_EQ(s61->m_pPropertiesPanel->m_layout.size(), 1u);
    EXPECT_EQ(s61->m_pPropertiesPanel->m_layoutOrder, (std::vector<int16_t>{1, 2, 3}));

    // The newest form reads back what it wrote.
    CMemFile out;
    {
        CArchive ar(&out, CArchive::store);
        s58->SaveBinData(ar);
        ar.Flush();
    }
    CInstAllEdit* again = MakeBox(t, 88);
    CMemFile in(out.Data());
    CArchive ar(&in, CArchive::load);
    again->LoadBinData(ar, kSchematicFileVersion);
    EXPECT_EQ(ar.BytesRemaining(), 0u);
    EXPECT_EQ(again->m_stringValue, "abc");
    EXPECT_EQ(again->m_pPropertiesPanel->m_layout, s58->m_pPropertiesPanel->m_layout);
    EXPECT_EQ(again->m_pPropertiesPanel->m_layoutOrder, s58->m_pPropertiesPanel->m_layoutOrder);
}

TEST(EditBox, TruncatedOrCorruptPayloadsThrow)
{
    TestEngine t;
    const std::vector<uint8_t> full = editboxtest::PayloadBytes("string-v61");
    for (size_t cut = 0; cut < full.size(); ++cut)
    {
        CInstAllEdit* box = MakeBox(t, 88);
        CMemFile file(std::vector<uint8_t>(full.begin(), full.begin() + static_cast<long>(cut)));
        CArchive ar(&file, CArchive::load);
        EXPECT_THROW(box->LoadBinData(ar, 61), CArchiveException) << cut;
    }
    // A layout count beyond what the record holds, or negative, is corrupt.
    for (int32_t count : {-1, 1000000, 5})
    {
        std::vector<uint8_t> bytes = full;
        std::memcpy(bytes.data() + 6, &count, 4);
        CInstAllEdit* box = MakeBox(t, 88);
        CMemFile file(bytes);
        CArchive ar(&file, CArchive::load);
        EXPECT_THROW(box->LoadBinData(ar, 61), CArchiveException) << count;
    }
}
} // namespace

// The settings selector: its options and presentation, the value of each selection with and
// without an engine, the trigger of a selection, and its record.
#include "components/host/CInstXSettings.h"
#include "engine/CInstOutput.h"
#include "engine/ComponentFactory.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "tests/support/ModelTestComponents.h"
#include "tests/support/RecordBytes.h"

#include <gtest/gtest.h>

#include <memory>

using namespace modeltest;

namespace
{
CInstXSettings* MakeSettings(TestEngine& t)
{
    auto* c = dynamic_cast<CInstXSettings*>(CreateComponentById(167, &t.engine, t.root, 2, 2));
    EXPECT_NE(c, nullptr);
    return c ? Place(t.root, c) : nullptr;
}

TEST(XSettings, ListsTheSettingsInASingleSelectionList)
{
    TestEngine t;
    CInstXSettings* s = MakeSettings(t);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetTypeId(), 167);
    const std::vector<CString> expected = {"Default Zoom Level",        "Sample Rate",
                                           "ASIO Frames Prefered Size", "ASIO Frames Min Size",
                                           "ASIO Frames Max Size",      "ASIO Frames Granularity"};
    EXPECT_EQ(s->m_options, expected);
    EXPECT_TRUE(s->m_singleSelection);
    EXPECT_FALSE(s->m_showLink);
    EXPECT_EQ(s->m_selectedColour, 0xFF004000u);
    EXPECT_EQ(s->m_outlineColour, 0xFF80C080u);
    EXPECT_EQ(s->GetSelectedIndex(), -1);
    EXPECT_EQ(s->GetEmptyText(), CString("<no devices>"));
    EXPECT_EQ(s->GetListHeight(), 15); // six options outgrow the one output
    s->m_options.clear();
    EXPECT_EQ(s->GetListHeight(), 5);
    s->FillOptions();
    EXPECT_EQ(s->m_options.size(), 6u);
}

TEST(XSettings, TheOutputAnswersTheSelectedSetting)
{
    TestEngine t;
    t.engine.SetSampleRate(48000, true);
    CInstXSettings* s = MakeSettings(t);
    ASSERT_NE(s, nullptr);
    auto* sink = Place(t.root, new TestSink(t.root, kFloat));
    auto* ints = Place(t.root, new TestSink(t.root, kInt));
    Wire(t.root, s, 0, sink, 0);
    Wire(t.root, s, 0, ints, 0);
    EXPECT_EQ(sink->PullFloat(), 0.0f); // nothing selected

    struct Case
    {
        int index;
        float value;
    };
    // No audio driver runs in the tests: its sizes answer 0.
    const Case cases[] = {{0, 8.0f}, {1, 48000.0f}, {2, 0.0f}, {3, 0.0f}, {4, 0.0f}, {5, 0.0f}};
    int fired = 0;
    for (const Case& c : cases)
    {
        s->SetSelection(c.index, true);
        ++fired;
        EXPECT_EQ(sink->triggers, fired) << c.index;
        EXPECT_EQ(sink->PullFloat(), c.value) << c.index;
        EXPECT_EQ(ints->PullInt(), static_cast<int>(c.value)) << c.index;
        EXPECT_EQ(s->R2L_GetFloat(sink->Stamp(), 1), 0.0f) << c.index; // not output 0
    }
    // Clicking the selected option again clears the selection and sends nothing.
    s->ToggleOption(5);
    EXPECT_EQ(s->GetSelectedIndex(), -1);
    EXPECT_EQ(sink->triggers, fired);
    EXPECT_EQ(sink->PullFloat(), 0.0f);
}

TEST(XSettings, WithoutAnEngineOnlyTheZoomLevelAnswers)
{
    std::unique_ptr<CInst> c(CreateComponentById(167, nullptr, nullptr, 0, 0));
    auto* s = dynamic_cast<CInstXSettings*>(c.get());
    ASSERT_NE(s, nullptr);
    s->SetSelection(0, true);
    EXPECT_EQ(s->R2L_GetFloat(1, 0), 8.0f);
    EXPECT_EQ(s->R2L_GetInt(1, 0), 8);
    for (int index = 1; index < 6; ++index)
    {
        s->SetSelection(index, true);
        EXPECT_EQ(s->R2L_GetFloat(1, 0), 0.0f) << index;
    }
    // A selection outside the list (a corrupt record) answers 0.
    s->m_selectedIndex = 6;
    EXPECT_EQ(s->R2L_GetFloat(1, 0), 0.0f);
}

TEST(XSettings, TheSelectionRoundTrips)
{
    TestEngine t;
    CInstXSettings* s = MakeSettings(t);
    ASSERT_NE(s, nullptr);
    s->SetSelection(1, true);
    const std::vector<uint8_t> bytes = SaveRecord(s);
    CInstXSettings* loaded = MakeSettings(t);
    CMemFile file(bytes);
    CArchive ar(&file, CArchive::load);
    ar.ReadValue<int16_t>(); // the type id the module reader takes first
    loaded->LoadBin(ar, kSchematicFileVersion);
    EXPECT_EQ(loaded->GetSelectedIndex(), 1);
    EXPECT_EQ(loaded->m_options.size(), 6u);
    EXPECT_EQ(SaveRecord(loaded), bytes);
}
} // namespace

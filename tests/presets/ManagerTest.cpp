// The preset manager's parameter list and programs: automatable items first, each group by
// order value; program counts outside 1..9999 are not passed on; names from input 2 are cut
// to 24 characters; default names count from 1.
#include "tests/presets/PresetTestSupport.h"

#include <gtest/gtest.h>

using namespace presettest;

TEST(PresetManager, AutomatableItemsComeFirstThenByOrder)
{
    PresetRig r;
    // A: an automatable float without an order value.
    auto* a = r.Item<CInstPresetFloat>();
    r.Source(a, 2, kString)->s = "A";
    // B: an automatable 4-element float array with order 1.
    auto* b = r.Item<CInstPresetFloatArray>();
    ShapeArray(b, 1, 4, 1.0f);
    r.Source(b, 4, kString)->s = "B";
    // C: a float that is not automatable, with order 0.
    auto* c = r.Item<CInstPresetFloat>();
    r.Source(c, 2, kString)->s = "C";
    r.Source(c, 5, kBoolean)->b = false;
    TestSource* order = r.Source(c, 9, kFloat);
    order->f = 0.0f;
    order->Fire();
    EXPECT_EQ(c->GetOrder(), 0.0f);
    EXPECT_EQ(a->GetOrder(), 3.4028235e38f);

    EXPECT_EQ(r.manager->GetParameterCount(), 5); // counted before the list exists
    r.manager->BuildParameterList();
    ASSERT_EQ(r.manager->GetParameterCount(), 5);
    const char* names[] = {"B-1", "B-2", "B-3", "B-4", "A"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(r.manager->GetParameterName(i), names[i]) << i;
    EXPECT_EQ(r.manager->GetParameterItem(4), a);
    // C sits behind the count, where the host never reaches it.
    EXPECT_EQ(r.manager->GetParameterItem(5), nullptr);
    EXPECT_EQ(r.manager->GetParameterName(5), "");
    EXPECT_EQ(r.manager->GetParameterValue(5), 0.0f);
    EXPECT_EQ(r.manager->GetParameterValue(2), 2.0f);
}

// In the FL run modes the host reads the parameter list again after every refresh, so the
// refresh rebuilds it; the plugin keeps the list it built after loading.
TEST(PresetManager, ARefreshRebuildsTheParameterListOnlyForTheFlHost)
{
    for (int mode : {kRunModePlugin, kRunModeFLStudio, kRunModeFLStudioAlt})
    {
        RunModeScope scope(mode);
        PresetRig r;
        r.Source(r.Item<CInstPresetFloat>(), 2, kString)->s = "A";
        r.manager->BuildParameterList();
        r.Source(r.Item<CInstPresetFloat>(), 2, kString)->s = "B";
        ASSERT_EQ(r.manager->GetParameterName(1), "") << mode;
        r.t.engine.RefreshPresetManagers();
        EXPECT_EQ(r.manager->GetParameterName(1), IsFLStudioMode() ? "B" : "") << mode;
    }
}

TEST(PresetManager, ANewManagerHasOneProgramAndCountsDefaultNamesFromOne)
{
    PresetRig r;
    EXPECT_EQ(r.manager->GetProgramCount(), 1);
    EXPECT_EQ(r.manager->GetProgramName(0), "Program 1");
    EXPECT_EQ(r.manager->GetProgramName(4), "Program 5");
    r.manager->SetProgramName(2, "");
    EXPECT_EQ(r.manager->GetProgramName(2), "Program 3");
    TestSink* text = r.Sink(r.manager, 0, kString);
    EXPECT_EQ(text->PullString(), "PRESET prog=0/0 total=1");
}

TEST(PresetManager, CountsOutsideTheRangeAreNotPassedOnAndFireNothing)
{
    PresetRig r;
    auto* a = r.Item<CInstPresetFloat>();
    r.SetProgramCount(8);
    ASSERT_EQ(a->GetNumPrograms(), 8);
    TestSink* program = r.Sink(r.manager, 1, kInt);
    TestSink* before = r.Sink(r.manager, 4, kTrigger);
    r.manager->SetProgram(5, true, true);
    program->triggers = before->triggers = 0;
    for (int count : {0, 10000})
    {
        r.SetProgramCount(count);
        EXPECT_EQ(a->GetNumPrograms(), 8) << count;
        EXPECT_EQ(a->GetCurrentProgram(), 5) << count;
        EXPECT_EQ(program->triggers, 0) << count;
        EXPECT_EQ(before->triggers, 0) << count;
    }
    r.SetProgramCount(3);
    EXPECT_EQ(a->GetNumPrograms(), 3);
    EXPECT_EQ(r.manager->GetCurrentProgram(), 2);
    EXPECT_EQ(a->GetCurrentProgram(), 2);
    EXPECT_GT(program->triggers, 0);
}

TEST(PresetManager, NamesFromInputTwoAreCutButStoringKeepsTheWholeName)
{
    PresetRig r;
    const CString longName = "abcdefghijklmnopqrstuvwxyz0123"; // 30 characters
    TestSource* name = r.Source(r.manager, 2, kString);
    name->s = longName;
    name->Fire();
    EXPECT_EQ(r.manager->GetProgramName(0), longName.Left(24));
    TestSource* store = r.Source(r.manager, 4, kTrigger);
    store->Fire();
    EXPECT_EQ(r.manager->GetProgramName(0), longName);
}

TEST(PresetManager, ProgramsKeepTheirValuesAndTheLockKeepsLiveChangesOut)
{
    PresetRig r;
    auto* a = r.Item<CInstPresetFloat>();
    TestSource* value = r.Source(a, 1, kFloat);
    TestSink* out = r.Sink(a, 0, kFloat);
    r.SetProgramCount(3);
    for (int p = 0; p < 3; ++p)
    {
        r.manager->SetProgram(p, true, true);
        value->f = 1.5f * static_cast<float>(p + 1);
        value->Fire();
    }
    r.manager->SetProgram(1, true, true);
    EXPECT_EQ(out->PullFloat(), 3.0f);
    EXPECT_EQ(a->GetStored(), (std::vector<float>{1.5f, 3.0f, 4.5f}));

    TestSource* lock = r.Source(r.manager, 3, kBoolean);
    lock->b = true;
    lock->Fire();
    value->f = 9.0f;
    value->Fire();
    EXPECT_EQ(out->PullFloat(), 9.0f);
    EXPECT_EQ(a->GetStored()[1], 3.0f);
    lock->b = false;
    lock->Fire();
    EXPECT_EQ(a->GetStored()[1], 9.0f);
}

TEST(PresetItems, AHostValueEqualToTheLiveValueFiresNothingAndNoneEchoes)
{
    PresetRig r;
    auto* a = r.Item<CInstPresetFloat>();
    TestSource* value = r.Source(a, 1, kFloat);
    TestSink* out = r.Sink(a, 0, kFloat);
    r.manager->BuildParameterList();
    value->f = 0.25f;
    value->Fire();
    // A change in the schematic goes to the host as automation of parameter 0.
    ASSERT_EQ(r.AutomationCalls(), 1);
    EXPECT_EQ(r.host.calls.back().index, 0);
    EXPECT_EQ(r.host.calls.back().value, 0.25f);
    out->triggers = 0;

    r.manager->SetParameter(0, 0.25f);
    EXPECT_EQ(out->triggers, 0);
    r.manager->SetParameter(0, 0.5f);
    EXPECT_EQ(out->triggers, 1);
    EXPECT_EQ(out->PullFloat(), 0.5f);
    EXPECT_EQ(r.manager->GetParameterValue(0), 0.5f);
    // The host's own change is not sent back to it.
    EXPECT_EQ(r.AutomationCalls(), 1);

    // While an edit gesture runs, host values are ignored.
    TestSource* gesture = r.Source(a, 8, kBoolean);
    gesture->b = true;
    gesture->Fire();
    r.manager->SetParameter(0, 0.75f);
    EXPECT_EQ(out->PullFloat(), 0.5f);
}

TEST(PresetItems, ItemsOutsidePresetsAreNotCollectedAndArraysCutOrClearPrograms)
{
    PresetRig r;
    auto* a = r.Item<CInstPresetFloat>();
    r.Source(a, 6, kBoolean)->b = false;
    auto* b = r.Item<CInstPresetFloatArray>();
    ShapeArray(b, 16, 2, 0.0f);
    PresetItemList items;
    r.manager->CollectPresetItems(items);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0], b);
    b->L2R_SetNProgs(8, 0, false);
    ASSERT_EQ(b->GetNumPrograms(), 8);
    EXPECT_EQ(b->GetStored()[7], (std::vector<float>{70.0f, 71.0f}));
    b->L2R_SetNProgs(8, 0, true);
    EXPECT_EQ(b->GetStored()[7], (std::vector<float>{0.0f, 0.0f}));
}

TEST(PresetItems, PayloadsSurviveASaveAndLoad)
{
    PresetRig r;
    auto* b = r.Item<CInstPresetFloatArray>();
    ShapeArray(b, 3, 2, 4.0f);
    CMemFile file(256);
    {
        CArchive out(&file, CArchive::store);
        b->SaveBinData(out);
    }
    auto* copy = r.Item<CInstPresetFloatArray>();
    file.Seek(0, CFile::begin);
    CArchive in(&file, CArchive::load);
    copy->LoadBinData(in, kCurrentVersion);
    EXPECT_EQ(copy->GetStored(), b->GetStored());
    EXPECT_EQ(copy->GetLive(), b->GetLive());
    EXPECT_EQ(copy->GetOrder(), 4.0f);
}

// The host's value text and unit label of each parameter come from the item's display and label
// inputs (3 and 4 of a float, 5 and 6 of a float array); every element of an array shares them.
TEST(PresetManager, ParameterDisplayAndLabelComeFromTheItemsInputs)
{
    PresetRig r;
    auto* gain = r.Item<CInstPresetFloat>();
    r.Source(gain, 2, kString)->s = "Gain";
    r.Source(gain, 3, kString)->s = "-6.0";
    r.Source(gain, 4, kString)->s = "dB";
    auto* bands = r.Item<CInstPresetFloatArray>();
    ShapeArray(bands, 1, 2, 1.0f);
    r.Source(bands, 4, kString)->s = "Band";
    r.Source(bands, 5, kString)->s = "440";
    r.Source(bands, 6, kString)->s = "Hz";
    auto* plain = r.Item<CInstPresetFloat>();
    r.Source(plain, 2, kString)->s = "Plain";
    r.manager->BuildParameterList();

    struct Row
    {
        const char* name;
        const char* display;
        const char* label;
    };
    const Row rows[] = {{"Gain", "-6.0", "dB"},
                        {"Band-1", "440", "Hz"},
                        {"Band-2", "440", "Hz"},
                        {"Plain", "", ""}};
    ASSERT_EQ(r.manager->GetParameterCount(), 4);
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        const int at = [&]
        {
            for (int k = 0; k < 4; ++k)
                if (r.manager->GetParameterName(k) == rows[i].name)
                    return k;
            return -1;
        }();
        ASSERT_GE(at, 0);
        EXPECT_EQ(r.manager->GetParameterDisplay(at), rows[i].display);
        EXPECT_EQ(r.manager->GetParameterLabel(at), rows[i].label);
    }
}

// Properties every component class keeps, one test case per type id that has a class in the
// factory table (the walk grows by itself as classes are registered; no id is listed here):
// - created inside a module of a fresh engine, its record saved, loaded into a module of
//   another fresh engine as a schematic file's load reads it (the current format version,
//   kSchematicFileVersion) and saved again gives the same bytes, and the load reads the whole
//   record;
// - a trigger arriving at every input and the pull that matches every output's connector type
//   end without a crash (the ASan + UBSan build runs this);
// - for the classes of the value family (components/values/), the triggers and
//   pulls of a second round allocate nothing: the first round may size buffers that later
//   rounds reuse, but the audio thread takes these paths and must not reach the allocator.
// No class is left out. The source is shared by test_classes (the editor's run mode, 0) and
// test_classes_runmode2 (the plugin's, 2); each folder's main.cpp sets the run mode before any
// table is built.
#include "catalogue/ComponentFactory.h"
#include "engine/CInst.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CSynth.h"
#include "engine/CSynthRooms.h"
#include "engine/WindowsTimer.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "platform/msgbox/MessageSink.h"
#include "platform/runloop/RunLoop.h"
#include "schematic/CInstCustom.h"
#include "schematic/CModuleContents.h"
#include "tests/support/CountingNew.h"
#include "tests/support/PullAll.h"
#include "tests/support/RecordBytes.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace
{
struct ClassCase
{
    int typeId;
    const char* className;
};

void PrintTo(const ClassCase& c, std::ostream* os)
{
    *os << c.typeId << " " << c.className;
}

// A class belongs to the value family when its header is in components/values/, or when the
// family file registers it (classes of one family may share a header).
bool IsValueFamily(const char* className)
{
    const std::filesystem::path values =
        std::filesystem::path(KESTRUNE_SOURCE_ROOT) / "components" / "values";
    if (std::filesystem::exists(values / (std::string(className) + ".h")))
        return true;
    static const std::string family = [&]
    {
        std::ifstream in(values / "ValuesFamily.cpp");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    return family.find("(registry, " + std::string(className) + ")") != std::string::npos;
}

std::vector<ClassCase> ClassesInTheTable(bool valueFamilyOnly)
{
    const ComponentFactoryTable& table = GetFactoryTable();
    std::vector<ClassCase> cases;
    for (const FactoryTableEntry& e : GetFactoryTableEntries())
        if (e.typeId >= 0 && e.typeId < kComponentFactorySlots &&
            table.slots[static_cast<size_t>(e.typeId)] &&
            (!valueFamilyOnly || IsValueFamily(e.className)))
            cases.push_back({e.typeId, e.className});
    return cases;
}

std::string CaseName(const testing::TestParamInfo<ClassCase>& info)
{
    return "Id" + std::to_string(info.param.typeId) + "_" + info.param.className;
}

// The end of a schematic load, once its flag is down: the components queued during the load
// relink their stream inputs.
void EndSchematicLoad(CSynth& engine)
{
    std::vector<CInst*>& relinks = CSynthRooms::Core(engine).m_relinkList;
    for (CInst* queued : std::vector<CInst*>(relinks))
        queued->ReLinkStreamInputs();
    relinks.clear();
    engine.NotifyAfterLoad();
}

// An engine whose root module holds one module, the one the class's component goes into.
struct ModuleOfAnEngine
{
    ModuleOfAnEngine()
    {
        module =
            static_cast<CInstCustom*>(CreateComponent(engine.GetRootModule(), 1, &engine, 0, 0));
        engine.GetRootModule()->m_pContents->AddComponent(module);
    }
    CSynth engine;
    CInstCustom* module = nullptr;
};

class ClassTest : public testing::TestWithParam<ClassCase>
{
  protected:
    void SetUp() override { SetWindowsTimerLoop(&m_loop); }
    void TearDown() override { SetWindowsTimerLoop(nullptr); }

    // Components that start window timers (tickers) get a loop that never runs them.
    kestrune::RunLoop m_loop{kestrune::RunLoop::kFakeClock};
    kestrune::MessageCapture m_messages;
};

class ClassProperty : public ClassTest
{
};
class ValueClassProperty : public ClassTest
{
};

// The load is a schematic file's: a component read outside one (a paste) is placed behind
// the ones in place (the View receivers' order grows by 10000), which a file load keeps.
TEST_P(ClassProperty, SavesLoadsAndSavesTheSameBytes)
{
    ModuleOfAnEngine created;
    CInst* c = CreateComponentById(GetParam().typeId, &created.engine, created.module, 0, 0);
    ASSERT_NE(c, nullptr);
    created.module->m_pContents->AddComponent(c);
    const std::vector<uint8_t> saved = SaveRecord(c);

    ModuleOfAnEngine loaded;
    CMemFile file(saved);
    CArchive ar(&file, CArchive::load);
    const int16_t savedId = ar.ReadValue<int16_t>();
    CInst* back = CreateComponent(loaded.module, savedId, &loaded.engine, 0, 0);
    ASSERT_NE(back, nullptr) << "the saved type id " << savedId << " creates nothing";
    loaded.module->m_pContents->AddComponent(back);
    {
        ModuleLoadScope loading(&loaded.engine);
        EXPECT_NO_THROW(back->LoadBin(ar, kSchematicFileVersion));
        loaded.engine.ResolveWirelessPaths();
    }
    EndSchematicLoad(loaded.engine);
    EXPECT_EQ(ar.BytesRemaining(), 0u);
    EXPECT_EQ(SaveRecord(back), saved);
}

TEST_P(ClassProperty, TakesATriggerAtEveryInputAndAnswersEveryPull)
{
    ModuleOfAnEngine m;
    CInst* c = CreateComponentById(GetParam().typeId, &m.engine, m.module, 0, 0);
    ASSERT_NE(c, nullptr);
    m.module->m_pContents->AddComponent(c);
    TriggerAndPullAll(c);
    TriggerAndPullAll(c);
}

// Counted on the test thread: a component's own worker thread (the trigger thread) and the
// timer and loop threads may allocate at any moment, and what is checked is the caller's path.
TEST_P(ValueClassProperty, AllocatesNothingOnATriggerOrAPull)
{
    ModuleOfAnEngine m;
    CInst* c = CreateComponentById(GetParam().typeId, &m.engine, m.module, 0, 0);
    ASSERT_NE(c, nullptr);
    m.module->m_pContents->AddComponent(c);
    TriggerAndPullAll(c); // the first round may size what later rounds reuse

    for (size_t i = 0; i < c->m_inputs.size(); ++i)
    {
        const uint32_t stamp = c->NewStamp();
        const long before = countingnew::ThreadAllocationsSoFar();
        c->m_inputs[i]->L2R_TriggerId(stamp);
        EXPECT_EQ(countingnew::ThreadAllocationsSoFar() - before, 0) << "a trigger at input " << i;
    }
    for (size_t i = 0; i < c->m_outputs.size(); ++i)
    {
        const uint32_t stamp = c->NewStamp();
        const long before = countingnew::ThreadAllocationsSoFar();
        PullAsItsTypeAsks(c->m_outputs[i], stamp);
        EXPECT_EQ(countingnew::ThreadAllocationsSoFar() - before, 0)
            << "a pull at output " << i << " (type " << c->m_outputs[i]->GetType() << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(EveryClass, ClassProperty, testing::ValuesIn(ClassesInTheTable(false)),
                         CaseName);
// The value family may have no class registered yet.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ValueClassProperty);
INSTANTIATE_TEST_SUITE_P(EveryValueClass, ValueClassProperty,
                         testing::ValuesIn(ClassesInTheTable(true)), CaseName);
} // namespace

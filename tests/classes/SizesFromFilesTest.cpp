// Sizes and positions that come from files are floats, and the connectors' offsets they set are
// int16: every class of every family takes NaN, infinities and 1e30 in SetSize and in the size
// fields of its own record without undefined behaviour (the ASan + UBSan build, which checks
// float-to-integer conversions, runs this), and the offsets they give are held to the int16
// range. A record's size fields are found in the class's own saved record: each 4-byte float
// there that reads as a plausible size (a whole or half number from 1 to 4096) is replaced in
// turn.
#include "catalogue/ComponentFactory.h"
#include "engine/CInst.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CSynth.h"
#include "engine/WindowsTimer.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "platform/msgbox/MessageSink.h"
#include "platform/runloop/RunLoop.h"
#include "schematic/CInstCustom.h"
#include "schematic/CModuleContents.h"
#include "tests/support/RecordBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
const float kHostileSizes[] = {std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(),
                               1e30f,
                               -1e30f,
                               1.7e25f,
                               1.5e13f};

std::vector<int> ClassIds()
{
    const ComponentFactoryTable& table = GetFactoryTable();
    std::vector<int> ids;
    for (const FactoryTableEntry& e : GetFactoryTableEntries())
        if (e.typeId >= 0 && e.typeId < kComponentFactorySlots &&
            table.slots[static_cast<size_t>(e.typeId)])
            ids.push_back(e.typeId);
    return ids;
}

struct Engine
{
    Engine()
    {
        module =
            static_cast<CInstCustom*>(CreateComponent(engine.GetRootModule(), 1, &engine, 0, 0));
        engine.GetRootModule()->m_pContents->AddComponent(module);
    }
    CSynth engine;
    CInstCustom* module = nullptr;
};

void Remove(CInstCustom* module, CInst* c)
{
    module->m_pContents->RemoveComponent(c);
    delete c;
}

bool PlausibleSize(float v)
{
    return v >= 1.0f && v <= 4096.0f && std::floor(v * 2.0f) == v * 2.0f;
}

// Reads every connector's place, as drawing and hit tests do.
void ReadPlaces(CInst* c)
{
    volatile int sum = 0;
    for (CInstInput* in : c->m_inputs)
        sum = sum + in->m_offsetX + in->m_offsetY;
    for (CInstOutput* out : c->m_outputs)
        sum = sum + out->m_offsetX + out->m_offsetY;
    (void)c->GetRect(1.0f);
}

class SizesFromFiles : public testing::Test
{
  protected:
    void SetUp() override { SetWindowsTimerLoop(&m_loop); }
    void TearDown() override { SetWindowsTimerLoop(nullptr); }
    kestrune::RunLoop m_loop{kestrune::RunLoop::kFakeClock};
    kestrune::MessageCapture m_messages;
};
} // namespace

TEST_F(SizesFromFiles, EveryClassTakesHostileSizesInSetSize)
{
    Engine e;
    for (int id : ClassIds())
    {
        SCOPED_TRACE(id);
        for (float w : kHostileSizes)
            for (float h : {w, 10.0f})
            {
                CInst* c = CreateComponentById(id, &e.engine, e.module, 0, 0);
                ASSERT_NE(c, nullptr);
                e.module->m_pContents->AddComponent(c);
                c->SetSize(w, h);
                c->SetSize(h, w);
                ReadPlaces(c);
                Remove(e.module, c);
            }
    }
}

TEST_F(SizesFromFiles, EveryClassTakesHostileSizesInItsRecord)
{
    Engine e;
    int fields = 0;
    for (int id : ClassIds())
    {
        SCOPED_TRACE(id);
        CInst* fresh = CreateComponentById(id, &e.engine, e.module, 0, 0);
        ASSERT_NE(fresh, nullptr);
        e.module->m_pContents->AddComponent(fresh);
        const std::vector<uint8_t> saved = SaveRecord(fresh);
        Remove(e.module, fresh);
        for (size_t at = 2; at + 4 <= saved.size(); ++at)
        {
            float v = 0;
            std::memcpy(&v, saved.data() + at, 4);
            if (!PlausibleSize(v))
                continue;
            ++fields;
            for (float hostile : kHostileSizes)
            {
                std::vector<uint8_t> bytes = saved;
                std::memcpy(bytes.data() + at, &hostile, 4);
                CMemFile file(bytes);
                CArchive ar(&file, CArchive::load);
                CInst* c = CreateComponent(e.module, ar.ReadValue<int16_t>(), &e.engine, 0, 0);
                ASSERT_NE(c, nullptr);
                e.module->m_pContents->AddComponent(c);
                try
                {
                    c->LoadBin(ar, kSchematicFileVersion);
                }
                catch (const CArchiveException&)
                {
                }
                ReadPlaces(c);
                (void)SaveRecord(c);
                Remove(e.module, c);
            }
        }
    }
    EXPECT_GT(fields, 100); // the walk found the classes' size fields
}

// Where the fuzzer met them: a size beyond the int16 range places the outputs at its end (a
// plain conversion gave 0 on x86, or anything).
TEST_F(SizesFromFiles, OffsetsFromHugeSizesAreHeldToTheRange)
{
    Engine e;
    int checked = 0;
    for (int id : ClassIds())
    {
        CInst* c = CreateComponentById(id, &e.engine, e.module, 0, 0);
        ASSERT_NE(c, nullptr);
        e.module->m_pContents->AddComponent(c);
        const std::string name = c->GetRuntimeClassName();
        if ((name == "CInstOptionSelector" || name == "CInstBusEnd" || name == "CInstBusGroup") &&
            !c->m_outputs.empty())
        {
            SCOPED_TRACE(name);
            c->SetSize(1e30f, 10.0f);
            for (CInstOutput* out : c->m_outputs)
                EXPECT_EQ(out->m_offsetX, INT16_MAX);
            ++checked;
        }
        Remove(e.module, c);
    }
    EXPECT_GT(checked, 0);
}

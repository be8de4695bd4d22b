// The placeholder components: created by id, named by their own string resources, connectors
// from their catalogue rows, and records that hold only the common part (expected bytes
// written with Python's struct), read at the current version and at the byte-position one.
// The measurement boards tick as 10 ms tickers; the home-automation devices are device-event
// components that post nothing.
#include "catalogue/ComponentFactory.h"
#include "components/devices/CSyncInst.h"
#include "components/devices/SyncEventQueue.h"
#include "engine/CInst.h"
#include "engine/CInstTicker.h"
#include "engine/CPrimitiveSymbol.h"
#include "engine/WindowsTimer.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "platform/runloop/RunLoop.h"
#include "resources/StringResources.h"
#include "tests/support/ModelTestComponents.h"
#include "tests/support/RecordBytes.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// One expected catalogue entry. The creation and round-trip tests walk the whole table, so a new
// row is covered there at once, while the ticker and device tests keep their own id lists and need
// the id added by hand.
struct Placeholder
{
    int id;
    const char* cls;
    unsigned nameId;
    unsigned helpId;
};

// Every row but 603 has its help string one id below its name string, for example 22168 and 22169
// for 595. Row 603 runs the other way.
constexpr Placeholder kPlaceholders[] = {
    {595, "CInstGaussianBlur", 22169, 22168},
    {596, "CInstHaarFace", 22403, 22402},
    {597, "CInstCamShift", 20630, 20629},
    {598, "CInstColourDetect", 20925, 20924},
    {599, "CInstMotionDetect", 23523, 23522},
    {600, "CInstVideoSave", 25884, 25883},
    {602, "CInstVideoDelay", 25874, 25873},
    {603, "CInstVlcAudioStreamIn", 26400, 26401},
    {648, "CInstWebCam", 20668, 20667},
    {649, "CInstImShow", 22580, 22579},
    {650, "CInstCannyEdge", 20654, 20653},
    {661, "CInstVlcVideoStreamIn", 25901, 25900},
    {1025, "CInstMCDAQ1208FS", 23287, 23286},
    {1031, "CInstMCDAQ1608FS", 23289, 23288},
    {1073, "CInstMCDAQUSBTEMP", 23291, 23290},
    {1037, "CInstNetvoxUSB", 23777, 23776},
    {1038, "CInstNetvoxPowerOutlet", 23749, 23748},
    {1039, "CInstNetvoxTempSensor", 23774, 23773},
    {1040, "CInstNetvoxAlarmSecurity", 23701, 23700},
    {1041, "CInstNetvoxLightSensor", 23722, 23721},
};

// Reads a record as the module reader does: the type id, a component of it, then its record.
std::unique_ptr<CInst> Load(std::vector<uint8_t> bytes, int16_t version)
{
    CMemFile file(std::move(bytes));
    CArchive ar(&file, CArchive::load);
    // Taking the id moves the archive on two bytes, so LoadBin starts at the position. Bytes 0x55
    // 0x02 read as 0x0255, which is 597.
    const int16_t id = ar.ReadValue<int16_t>();
    std::unique_ptr<CInst> c(CreateComponent(nullptr, id, nullptr, 0, 0));
    if (c)
        c->LoadBin(ar, version);
    // Bytes left over mean the component read less than was saved. An EXPECT is used because
    // gtest's ASSERT macros need a function returning void; the callers assert on null themselves.
    EXPECT_EQ(ar.BytesRemaining(), 0u);
    return c;
}
} // namespace

TEST(Placeholders, CreatedByIdWithTheirNamesHelpAndRowConnectors)
{
    for (const Placeholder& p : kPlaceholders)
    {
        std::unique_ptr<CInst> c(CreateComponentById(p.id, nullptr, nullptr, 3, 4));
        ASSERT_NE(c, nullptr) << p.id;
        EXPECT_STREQ(c->GetRuntimeClassName(), p.cls);
        EXPECT_EQ(c->GetTypeId(), p.id);
        // Checked apart from the comparisons below, which would also pass if both sides were
        // empty.
        EXPECT_FALSE(c->GetName().IsEmpty()) << p.cls;
        EXPECT_FALSE(c->GetHelp().IsEmpty()) << p.cls;
        EXPECT_EQ(c->GetName(), LoadResourceString(p.nameId)) << p.cls;
        EXPECT_EQ(c->GetHelp(), LoadResourceString(p.helpId)) << p.cls;
        // The connector counts are compared with the catalogue row rather than with literals, so
        // editing a row needs no change here.
        const CPrimitiveSymbol* row = GetPrimitiveSymbol(p.id);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(c->GetInputCount(), static_cast<int>(row->GetInputs().size())) << p.cls;
        EXPECT_EQ(c->GetOutputCount(), static_cast<int>(row->GetOutputs().size())) << p.cls;
    }
}

TEST(Placeholders, AudioStreamInTakesItsHelpOneAboveItsName)
{
    std::unique_ptr<CInst> c(CreateComponentById(603, nullptr, nullptr, 0, 0));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetName(), LoadResourceString(26400));
    EXPECT_EQ(c->GetHelp(), LoadResourceString(26401));
}

TEST(Placeholders, RecordHoldsOnlyTheCommonPartAndRoundTrips)
{
    // struct.pack('<hhhB', 597, 12, 34, 3) + b'Cam'
    const std::vector<uint8_t> record = {0x55, 0x02, 0x0c, 0x00, 0x22,
                                         0x00, 0x03, 0x43, 0x61, 0x6d};
    std::unique_ptr<CInst> camShift = Load(record, kSchematicFileVersion);
    ASSERT_NE(camShift, nullptr);
    EXPECT_STREQ(camShift->GetRuntimeClassName(), "CInstCamShift");
    EXPECT_EQ(camShift->GetX(), 12);
    EXPECT_EQ(camShift->GetY(), 34);
    EXPECT_EQ(camShift->m_caption, CString("Cam"));
    // The whole record is compared, type id included. Since the expected bytes are fixed, this
    // catches a layout change made alike in saving and loading, which the loop below would let
    // through.
    EXPECT_EQ(SaveRecord(camShift.get()), record);

    for (const Placeholder& p : kPlaceholders)
    {
        // X and Y differ, so a swap of the two would show after the reload.
        std::unique_ptr<CInst> c(CreateComponentById(p.id, nullptr, nullptr, 100, 200));
        ASSERT_NE(c, nullptr);
        c->m_caption = "caption";
        std::unique_ptr<CInst> back = Load(SaveRecord(c.get()), kSchematicFileVersion);
        ASSERT_NE(back, nullptr) << p.cls;
        EXPECT_STREQ(back->GetRuntimeClassName(), p.cls);
        EXPECT_EQ(back->GetX(), 100);
        EXPECT_EQ(back->GetY(), 200);
        EXPECT_EQ(back->m_caption, CString("caption"));
    }
}

// Up to version 120 each coordinate takes one byte, so this record is two bytes shorter. Read in
// the current layout, X would take 0x0c and 0x22 together and give 8716 instead of 12.
TEST(Placeholders, RecordOfBytePositionsReadsBeforeVersion121)
{
    // struct.pack('<hBBB', 597, 12, 34, 3) + b'Cam'
    std::unique_ptr<CInst> c = Load({0x55, 0x02, 0x0c, 0x22, 0x03, 0x43, 0x61, 0x6d}, 120);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetX(), 12);
    EXPECT_EQ(c->GetY(), 34);
    EXPECT_EQ(c->m_caption, CString("Cam"));
    // Saved again it takes the current layout.
    EXPECT_EQ(SaveRecord(c.get()),
              (std::vector<uint8_t>{0x55, 0x02, 0x0c, 0x00, 0x22, 0x00, 0x03, 0x43, 0x61, 0x6d}));
}

TEST(Placeholders, MeasurementBoardsTickAsTenMillisecondTickers)
{
    // The fake clock moves only when Advance is called, which makes the trigger count exact.
    kestrune::RunLoop loop(kestrune::RunLoop::kFakeClock);
    SetWindowsTimerLoop(&loop);
    {
        // The engine lives in an inner block so that it is destroyed while the timer loop is still
        // installed.
        modeltest::TestEngine e;
        for (int id : {1025, 1031, 1073})
        {
            auto* board = CreateComponent(e.root, id, &e.engine, 0, 0);
            ASSERT_NE(dynamic_cast<CInstTicker10*>(board), nullptr) << id;
            modeltest::Place(e.root, board);
            auto* sink =
                modeltest::Place(e.root, new modeltest::TestSink(e.root, modeltest::kTrigger));
            modeltest::Wire(e.root, board, 0, sink, 0);
            // The ticker list holds interface pointers, so the board is cast to that same
            // interface before the search.
            const auto& tickers = IWindowsTicker<10>::CentralTicker::Get().GetTickers();
            EXPECT_NE(
                std::find(tickers.begin(), tickers.end(), dynamic_cast<IWindowsTicker<10>*>(board)),
                tickers.end());
            // 30 ms at one tick every 10 ms gives three triggers.
            loop.Advance(30);
            EXPECT_EQ(sink->triggers, 3) << id;
            // The central ticker is shared by the whole process, so each pass shuts it down before
            // the next board is created, and the last pass does so before the loop is detached.
            ShutdownCentralTickers();
        }
    }
    // The loop is a local of this test, so the global pointer to it is cleared before it goes out
    // of scope.
    SetWindowsTimerLoop(nullptr);
}

TEST(Placeholders, HomeAutomationDevicesAreDeviceComponentsThatPostNothing)
{
    for (int id : {1037, 1038, 1039, 1040, 1041})
    {
        std::unique_ptr<CInst> c(CreateComponentById(id, nullptr, nullptr, 0, 0));
        // The cast only borrows the pointer; c still owns the device.
        auto* device = dynamic_cast<CSyncInst*>(c.get());
        ASSERT_NE(device, nullptr) << id;
        EXPECT_EQ(c->GetRequiredLibraries(), 0) << id;
        EXPECT_EQ(device->m_handle->GetRefCount(), 1) << id; // no event holds its handle
    }
    // The queue is global and is read after all five devices are gone, so an event left by an
    // earlier test in the same process would also fail here.
    EXPECT_EQ(GetSyncEventQueue().GetCount(), 0);
    EXPECT_EQ(GetSyncEventQueue().GetTimerId(), 0u); // nothing posted, so no drain timer
}

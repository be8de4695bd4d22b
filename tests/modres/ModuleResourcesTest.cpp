// The built-in MODULE resources: all 69 are there, each loads with its caption and zoom and
// saves back to the very bytes it was loaded from (but for the panels' view receiver, which a
// load outside a plugin load sorts behind those in place); the layouts their users rely on; a
// missing resource fails like a truncated stream and leaves the engine's loading flag as
// it was.
#include "tests/support/ModelTestComponents.h"

#include "platform/mfc/CArchive.h"
#include "platform/msgbox/MessageSink.h"
#include "resources/ModuleResources.h"
#include "tests/support/RecordBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

using namespace modeltest;

namespace
{
// The captions the resources carry (4005 and 4549 have none).
const std::map<int, const char*> kCaptions = {
    {4000, "EditControl"},
    {4001, "ColourControl"},
    {4002, "PushButton"},
    {4003, "CheckBox"},
    {4004, "Drop List"},
    {4005, ""},
    {4500, "Dummy"},
    {4501, "ADSR"},
    {4502, "Slider - Horizontal"},
    {4503, "Server"},
    {4504, "Client"},
    {4505, "Int Add"},
    {4506, "To PolyInt"},
    {4507, "Float Array to Poly"},
    {4508, "Int to Float"},
    {4509, "Float to Int"},
    {4510, "Read Int"},
    {4511, "Read Nibbles"},
    {4512, "Write Byte"},
    {4513, "Is Playing"},
    {4514, "MonoToGraph"},
    {4515, "ADSR"},
    {4516, "ADSR"},
    {4517, "MIDI to Poly"},
    {4518, "RampLFO"},
    {4519, "SineLFO"},
    {4520, "TimeInfo"},
    {4521, "Down"},
    {4522, "DCounter"},
    {4523, "Biquad"},
    {4524, "Clock"},
    {4525, "PSection"},
    {4526, "TextFile"},
    {4527, "WFile"},
    {4528, "GtoF"},
    {4529, "Envelope"},
    {4530, "MsgLog"},
    {4531, "ARGBtoBitmap"},
    {4532, "BmpToARGB"},
    {4533, "Dbg"},
    {4534, "Debug"},
    {4535, "Graph"},
    {4536, "1st Channel"},
    {4537, "Dead Primitive"},
    {4538, "Table"},
    {4539, "Mem2FA"},
    {4540, "MemAddress (32Bit ONLY)"},
    {4541, "Read"},
    {4542, "Read"},
    {4543, "ReadByte"},
    {4544, "Wave Array Read"},
    {4545, "Wave Array Read"},
    {4546, "Table Read"},
    {4547, "vlcBitmap"},
    {4548, "VLC"},
    {4549, ""},
    {4550, "Crash"},
    {4551, "Block (depcrated)"},
    {4552, "Chord"},
    {4553, "FFT Display"},
    {4554, "XBox360"},
    {4555, "XBox360"},
    {4556, "GUI (deprecated)"},
    {4557, "FFT"},
    {4558, "iFFT"},
    {4559, "RealImg"},
    {4560, "MagPhase"},
    {4561, "GraphFFT"},
    {4562, "GraphLines"},
};

template <class T> T ReadAt(std::span<const uint8_t> bytes, size_t offset)
{
    T v;
    std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}

// The module record a loaded resource saves again: its own bytes, except that the properties
// panels' "Properties" view receiver, read outside a plugin load, sorts behind the receivers
// already in place (its order is 10000 more).
std::vector<uint8_t> ExpectedResave(int id, std::span<const uint8_t> bytes)
{
    std::vector<uint8_t> record(bytes.begin() + 6, bytes.end());
    if (id < 4000 || id > 4004)
        return record;
    // [caption "Properties"] [connector type 7, View] [stream flags 1] [order i16]
    const uint8_t tail[] = {10, 'P', 'r', 'o', 'p', 'e', 'r', 't', 'i', 'e', 's', 7, 1};
    auto at = std::search(record.begin(), record.end(), std::begin(tail), std::end(tail));
    EXPECT_NE(at, record.end()) << id;
    if (at == record.end() || record.end() - at < static_cast<std::ptrdiff_t>(sizeof tail + 2))
        return record;
    const size_t order = static_cast<size_t>(at - record.begin()) + sizeof tail;
    const int16_t moved = static_cast<int16_t>(ReadAt<int16_t>(record, order) + 10000);
    std::memcpy(record.data() + order, &moved, sizeof moved);
    return record;
}

class ModuleResourcesTest : public ::testing::Test
{
  protected:
    // A panel-style module: the engine's, without parent.
    CInstCustom* Load(int id)
    {
        auto* m = new CInstCustom(&t.engine, nullptr, 0, 0);
        owned.emplace_back(m);
        m->LoadFromResource(id);
        return m;
    }
    kestrune::MessageCapture messages;
    TestEngine t;
    std::vector<std::unique_ptr<CInstCustom>> owned;
};

TEST_F(ModuleResourcesTest, TheSixtyNineResourcesAreThereInIdOrder)
{
    std::vector<int> ids;
    for (const ModuleResource& r : GetModuleResources())
        ids.push_back(r.id);
    std::vector<int> expected;
    for (const auto& [id, caption] : kCaptions)
        expected.push_back(id);
    EXPECT_EQ(ids, expected);
    EXPECT_TRUE(FindModuleResource(4006).empty());
    EXPECT_TRUE(FindModuleResource(4499).empty());
}

TEST_F(ModuleResourcesTest, EachLoadsWithItsCaptionAndZoomAndSavesBackToItsOwnBytes)
{
    const float above8 = std::nextafterf(8.0f, INFINITY);
    for (const auto& [id, caption] : kCaptions)
    {
        SCOPED_TRACE(id);
        const std::span<const uint8_t> bytes = FindModuleResource(id);
        ASSERT_GT(bytes.size(), 6u);
        EXPECT_EQ(ReadAt<int32_t>(bytes, 0), static_cast<int32_t>(bytes.size() - 6));
        EXPECT_EQ(ReadAt<int16_t>(bytes, 4), kSchematicFileVersion);
        EXPECT_EQ(ReadAt<int16_t>(bytes, 6), 1);

        CInstCustom* m = Load(id);
        EXPECT_EQ(m->m_caption, caption);
        const float zoom = (id == 4515 || id == 4516) ? above8 : 8.0f;
        EXPECT_EQ(std::memcmp(&m->m_zoom, &zoom, sizeof zoom), 0) << m->m_zoom;
        EXPECT_EQ(m->m_moduleId, 0);
        EXPECT_EQ(SaveRecord(m), ExpectedResave(id, bytes));
    }
    EXPECT_TRUE(messages.Texts().empty());
}

// The connectors that users link to: the panels' value, the dezipper's stream and time, and
// some stand-ins for retired types.
TEST_F(ModuleResourcesTest, ModulesHaveTheConnectorsTheirUsersLinkTo)
{
    struct Case
    {
        int id;
        std::vector<int> inputs;
        std::vector<int> outputs;
    };
    constexpr int kStream = 39;
    const Case cases[] = {
        {4000, {kString}, {kString}},
        {4001, {13}, {13}},
        {4003, {kBoolean}, {kBoolean}},
        {4004, {kInt, kString, kString, kString}, {kInt}},
        {4005, {kStream, kInt}, {kStream}},
        {4500, {}, {}},
        {4505, {kInt, kInt}, {kInt}},
        {4508, {kInt}, {kFloat}},
        {4557, {kFloatArray, kFloatArray, kTrigger}, {kFloatArray, kFloatArray}},
        {4561, {kFloatArray}, {kFloatArray, kFloatArray}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.id);
        CInstCustom* m = Load(c.id);
        std::vector<int> ins;
        std::vector<int> outs;
        for (CInstInput* in : m->m_inputs)
            ins.push_back(in->GetType());
        for (CInstOutput* out : m->m_outputs)
            outs.push_back(out->GetType());
        EXPECT_EQ(ins, c.inputs);
        EXPECT_EQ(outs, c.outputs);
    }
}

TEST_F(ModuleResourcesTest, MissingResourceFailsLikeATruncatedStreamAndRestoresTheLoadingFlag)
{
    for (bool loading : {false, true})
    {
        ModuleLoadScope scope(&t.engine, loading);
        auto* m = new CInstCustom(&t.engine, nullptr, 0, 0);
        owned.emplace_back(m);
        try
        {
            m->LoadFromResource(4006);
            ADD_FAILURE() << "no exception";
        }
        catch (const CArchiveException& e)
        {
            EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
        }
        EXPECT_EQ(m->m_pContents->GetComponentCount(), 0);
        EXPECT_EQ(t.engine.IsLoadingPlugin(), loading);
        // A resource that exists also leaves the flag as it found it.
        Load(4001);
        EXPECT_EQ(t.engine.IsLoadingPlugin(), loading);
    }
    EXPECT_FALSE(t.engine.IsLoadingPlugin());
}
} // namespace

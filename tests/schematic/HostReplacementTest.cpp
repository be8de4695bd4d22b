// Host-side voices saved by one kind of host load as the device-side voices component, fed
// by a MIDI input selector that the load adds at (2, 6) and points at the first device. The
// three classes are stand-ins registered under the real type ids.
#include "tests/support/ModelTestComponents.h"

#include "catalogue/ComponentFactory.h"
#include "engine/CPrimitiveSymbol.h"
#include "engine/EngineListeners.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"

#include <gtest/gtest.h>

using namespace modeltest;

namespace
{
constexpr int kHostVoices = 486;
constexpr int kVoices = 365;
constexpr int kMidiInSelector = 144;

class Voices : public CInst
{
  public:
    // The base gets a null engine, which is why Make drops its engine argument for this class.
    Voices(int typeId, CInstCustom* parent, int x, int y)
        : CInst(static_cast<int16_t>(typeId), nullptr, parent, x, y)
    {
        AppendInput(kTrigger, 0, 3);
    }
};

class Selector : public CInst, public IMidiInputListener
{
  public:
    Selector(CSynth* engine, CInstCustom* parent, int x, int y)
        : CInst(kMidiInSelector, engine, parent, x, y), IMidiInputListener(engine)
    {
        AppendOutput(kTrigger, 4, 3);
    }
    void OnMidiInput(MidiMessage*) override {}
    void OnMidiInDevicesChanged() override {}
    // Keeps every index passed in, so the test can tell a single call with 0 from no call or
    // repeated calls.
    void SelectMidiInDevice(int index) override { selected.push_back(index); }
    void OnMidiInDeviceOpenFailed(int) override {}
    std::vector<int> selected;
};

CInst* Make(int typeId, CSynth* engine, CInstCustom* parent, int x, int y)
{
    if (typeId == kMidiInSelector)
        return new Selector(engine, parent, x, y);
    // The requested id is passed on, so the test can tell 365 from 486 by GetTypeId although both
    // share this class.
    return new Voices(typeId, parent, x, y);
}

void EnsureStandIns()
{
    auto** table = const_cast<CPrimitiveSymbol**>(GetPrimitiveSymbolTable());
    for (int id : {kHostVoices, kVoices, kMidiInSelector})
    {
        // An entry already in the table is kept, so calling this again does not replace a symbol;
        // the factory is registered either way.
        if (!table[id])
            NewPrimitiveSymbol(table, id)->SetBox(0, 0, 6, 4);
        RegisterComponentFactory(id, Make);
    }
}

std::vector<uint8_t> SaveContents(CInstCustom* module)
{
    CMemFile file;
    {
        // The inner scope ends the archive before Detach takes the bytes, so that whatever it
        // still buffers reaches the file first.
        CArchive ar(&file, CArchive::store);
        module->m_pContents->SaveBin(ar);
    }
    return file.Detach();
}
} // namespace

TEST(HostReplacement, HostVoicesLoadAsVoicesFedByAMidiInputSelector)
{
    EnsureStandIns();
    TestEngine saved;
    // Two host voices: the selector feeds the last one.
    for (int x : {3, 7})
        ASSERT_NE(Place(saved.root, CreateComponent(saved.root, kHostVoices, &saved.engine, x, 9)),
                  nullptr);
    const std::vector<uint8_t> bytes = SaveContents(saved.root);

    TestEngine t;
    CMemFile file(bytes);
    CArchive ar(&file, CArchive::load);
    auto* module = static_cast<CInstCustom*>(CreateComponent(t.root, 1, &t.engine, 0, 0));
    t.root->m_pContents->AddComponent(module);
    // Reads contents only, matching SaveContents, which writes no module record around them.
    module->m_pContents->LoadBin(ar, kSchematicFileVersion);

    CModuleContents& c = *module->m_pContents;
    // Two saved voices plus the added selector. It comes last, at index 2, so the voices keep
    // their saved indexes 0 and 1.
    ASSERT_EQ(c.GetComponentCount(), 3);
    EXPECT_EQ(c.GetComponent(0)->GetTypeId(), kVoices);
    CInst* voices = c.GetComponent(1);
    EXPECT_EQ(voices->GetTypeId(), kVoices);
    EXPECT_EQ(voices->m_x, 7);
    EXPECT_EQ(voices->m_y, 9);
    auto* selector = dynamic_cast<Selector*>(c.GetComponent(2));
    ASSERT_NE(selector, nullptr);
    EXPECT_EQ(selector->m_index, 2);
    EXPECT_EQ(selector->m_x, 2);
    EXPECT_EQ(selector->m_y, 6);
    ASSERT_EQ(c.m_links.size(), 1u);
    EXPECT_EQ(c.m_links[0]->m_pOutput, selector->m_outputs[0]);
    // The link ends at the second voices, saved at x = 7; with a single link in the module, the
    // first one stays unfed.
    EXPECT_EQ(c.m_links[0]->m_pInput, voices->m_inputs[0]);
    EXPECT_EQ(selector->selected, std::vector<int>{0});
}

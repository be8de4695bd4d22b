// The engine under combined load: an audio thread runs plugin blocks over per-sample code made
// by the project's assembler (through the code cache into the engine's code buffers), while
// an editor thread loads, clones and deletes modules and recompiles the streams under the
// engine lock, a fake MIDI port feeds notes that come back out through a MIDI output device,
// a UI thread asks for redraws and drains the queue, and the scheduler's own clock thread
// runs. Built for ThreadSanitizer: the test passes when every thread finishes and the
// sanitizer reports nothing (a block run without its engine lock gives a report at once: the
// recompile replaces the sound process and the code buffers the block reads). The number of
// audio blocks is the stress count (main.cpp).
#include "StressCount.h"
#include "code/asm/CodeCache.h"
#include "code/asm/CompiledCode.h"
#include "code/asm/StreamCodeBuffer.h"
#include "engine/CInstOutput.h"
#include "engine/CSoundProcess.h"
#include "engine/CSynthStreams.h"
#include "engine/CTimedEventBase.h"
#include "engine/TimedEventScheduler.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "schematic/CInstCustom.h"
#include "schematic/CModuleContents.h"
#include "tests/engine_devices/DeviceDoubles.h"
#include "tests/support/TypedTestComponents.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <span>
#include <thread>
#include <vector>

using namespace modeltest;

namespace
{
constexpr int kFrames = 64;
constexpr int kOutputCell = KT_FIRST_VARIABLE_OFFSET + 16;
constexpr int kCountCell = KT_FIRST_VARIABLE_OFFSET + 32;
constexpr int kStatusNoteOn = 0x90;

// Per sample: the counter to the output cell, and one more sample in the count cell.
CString PerSampleText()
{
    CString text;
    text.Format("mov [rbp+%d],ecx;mov eax,[rbp+%d];add eax,1;mov [rbp+%d],eax;", kOutputCell,
                kCountCell, kCountCell);
    return text;
}

// A plugin output whose input code is the text above, copied from the code cache (which the
// compile uses under the engine lock).
class AssembledOutput : public CInst, public IPluginAudioOutput
{
  public:
    AssembledOutput() : CInst(0, nullptr, nullptr, 0, 0) {}
    int GetDataOffset() override { return kOutputCell; }
    void AllocateOffsets(uint32_t, int* offset) override { *offset += 128; }
    void CompileInput(uint32_t, uint8_t*, int section, StreamCodeBuffer* code,
                      int* position) override
    {
        if (section != 1 || code->overflow)
            return;
        const int n = CopyCachedCodeSection(
            PerSampleText(),
            std::span<uint8_t>(code->bytes + *position,
                               static_cast<size_t>(code->capacity - *position)),
            1);
        if (n < 0)
            code->overflow = true;
        else
            *position += n;
    }
    void InitInputData(uint32_t, CSoundProcess*, int) override {}
};

// What the block's events reach: a trigger fires output 0 and asks for redraws, a note is
// sent on to the MIDI output device a semitone up.
class EventTarget : public CInst
{
  public:
    explicit EventTarget(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0)
    {
        AppendOutput(kFloat, 2, 3);
    }
    void T_Event(CTimedEventBase* event, int16_t) override
    {
        if (MidiMessage* message = event->GetMidiMessage())
        {
            MidiMessage next = *message;
            next.m_data1 = static_cast<uint8_t>((next.m_data1 + 1) & 0x7F);
            GetSynth()->SendMidiOut(0, &next);
            ++midiEvents;
            return;
        }
        ++triggerEvents;
        m_outputs[0]->L2R_TriggerId(NewStamp());
        GetSynth()->QueueRedraw(this, Gdiplus::RectF(0, 0, 2, 2), true);
        GetSynth()->QueueRedraw(this, Gdiplus::RectF(), true);
    }
    // Written and read under the engine lock (deliveries hold it).
    int triggerEvents = 0;
    int midiEvents = 0;
};

// The MIDI input entry's listener: a note becomes a timed event for the target, due now.
class NoteListener : public IMidiInputListener
{
  public:
    NoteListener(CSynth* engine, CInst* target) : IMidiInputListener(engine), m_target(target) {}
    void OnMidiInput(MidiMessage* message) override
    {
        CSynth* engine = m_pSynth;
        engine->PostTimedEvent(
            new CTimedEventMIDI(*message, 0, engine->GetSchedulerTime(), m_target));
        ++received;
    }
    void OnMidiInDevicesChanged() override {}
    void SelectMidiInDevice(int) override {}
    void OnMidiInDeviceOpenFailed(int) override {}
    std::atomic<int> received{0};

  private:
    CInst* m_target;
};

class QuietMidiOutput : public IMidiOutputListener
{
  public:
    explicit QuietMidiOutput(CSynth* engine) : IMidiOutputListener(engine) {}
    void OnMidiOutDevicesChanged() override {}
    void SelectMidiOutDevice(int) override {}
    void OnMidiOutDeviceOpenFailed(int) override {}
};

std::vector<uint8_t> SaveContents(CInstCustom* module)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        module->m_pContents->SaveBin(ar);
    }
    return file.Detach();
}

CInstCustom* NewModule(CSynth& engine)
{
    CInstCustom* root = engine.GetRootModule();
    auto* module = static_cast<CInstCustom*>(CreateComponent(root, 1, &engine, 0, 0));
    root->m_pContents->AddComponent(module);
    return module;
}

void DeleteComponent(CInst* component)
{
    component->GetParent()->m_pContents->RemoveComponent(component);
    delete component;
}

// A module of a source, a pass-through and a sink, saved once: the bytes each load reads.
std::vector<uint8_t> TemplateBytes(CSynth& engine)
{
    EngineLock lock;
    CInstCustom* module = NewModule(engine);
    CInst* source = Place(module, CreateComponent(module, kTestSourceType, &engine, 1, 1));
    CInst* pass = Place(module, CreateComponent(module, kTestPassType, &engine, 5, 1));
    CInst* sink = Place(module, CreateComponent(module, kTestSinkType, &engine, 9, 1));
    Wire(module, source, 0, pass, 0);
    Wire(module, pass, 0, sink, 0);
    std::vector<uint8_t> bytes = SaveContents(module);
    DeleteComponent(module);
    return bytes;
}

// One edit pass under the engine lock: load the template into a new module, clone it, delete
// both, and recompile the streams (which replaces the code buffers).
void EditOnce(CSynth& engine, const std::vector<uint8_t>& bytes)
{
    EngineLock lock;
    CInstCustom* loaded = NewModule(engine);
    {
        CMemFile file(bytes);
        CArchive ar(&file, CArchive::load);
        loaded->m_pContents->LoadBin(ar, kSchematicFileVersion);
    }
    EXPECT_EQ(loaded->m_pContents->GetComponentCount(), 3);
    CInst* clone = loaded->Clone(engine.GetRootModule());
    DeleteComponent(clone);
    DeleteComponent(loaded);
    engine.CompilePluginStreams(false);
}

TEST(Stress, BlocksRunWhileTheSchematicIsEditedAndMidiAndRedrawsFlow)
{
    EnsureTypedTestComponents();
    SetLastMaxCodeSize(4096);
    const int blocks = StressCount();
    FakeMidiSystem midi({"In A"}, {"Out A"});
    CSynth engine;
    AssembledOutput output;
    engine.AddVstOutput(&output);
    CInstCustom* root = engine.GetRootModule();
    EventTarget* target = nullptr;
    TestSink* sink = nullptr;
    {
        EngineLock lock;
        target = Place(root, new EventTarget(root));
        sink = Place(root, new TestSink(root));
        Wire(root, target, 0, sink, 0);
    }
    NoteListener notes(&engine, target);
    QuietMidiOutput midiOut(&engine);
    ASSERT_TRUE(engine.ClaimMidiInDevice(0, &notes));
    ASSERT_TRUE(engine.ClaimMidiOutDevice(0, &midiOut));
    const std::vector<uint8_t> bytes = TemplateBytes(engine);
    engine.CompilePluginStreams(false);

    std::atomic<bool> done{false};
    std::atomic<int> edits{0}, notesSent{0}, drains{0};
    std::vector<float> buffer(kFrames);
    float* outputs[] = {buffer.data()};

    std::thread audio(
        [&]
        {
            for (int b = 0; b < blocks; ++b)
                engine.ProcessBlock(nullptr, outputs, kFrames, 0, (b & 1) != 0, true);
            done = true;
        });
    // Each helper runs at least a few passes, then until the audio thread is done.
    const auto keepGoing = [&](int passes) { return passes < 3 || !done; };
    std::thread editor(
        [&]
        {
            for (int i = 0; keepGoing(i); ++i)
            {
                EditOnce(engine, bytes);
                ++edits;
            }
        });
    std::thread midiPort(
        [&]
        {
            for (int i = 0; keepGoing(i); ++i)
            {
                if (midi.Inject(0, MidiMessage(kStatusNoteOn, 1, 60 + i % 12, 100)))
                    ++notesSent;
                std::this_thread::yield();
            }
        });
    std::thread ui(
        [&]
        {
            for (int i = 0; keepGoing(i); ++i)
            {
                auto* trigger = new CTimedEventBase(kTimedEventTrigger, engine.GetSchedulerTime());
                trigger->m_pTargetComponent = target;
                engine.PostTimedEvent(trigger);
                engine.QueueRedraw(sink, Gdiplus::RectF(1, 1, 1, 1), i % 2 == 0);
                engine.DrainRedrawQueue();
                ++drains;
                std::this_thread::yield();
            }
        });
    audio.join();
    editor.join();
    midiPort.join();
    ui.join();

    // One more block delivers what the helpers posted last.
    engine.ProcessBlock(nullptr, outputs, kFrames, 0, false, true);

    EXPECT_GE(edits.load(), 3);
    EXPECT_GE(drains.load(), 3);
    EXPECT_EQ(notes.received.load(), notesSent.load());
    engine.ReleaseMidiInListener(&notes);
    engine.ReleaseMidiOutListener(&midiOut);
    {
        EngineLock lock;
        EXPECT_GT(target->triggerEvents + target->midiEvents, 0);
        // The code of the last compile ran: at least the last block's samples are counted.
        int32_t counted = 0;
        std::memcpy(&counted, engine.GetMainSoundProcess()->GetDataMemory() + kCountCell,
                    sizeof counted);
        EXPECT_GE(counted, kFrames);
    }
    engine.GetScheduler()->DiscardAll();
    engine.RemoveVstOutput(&output);
}
} // namespace

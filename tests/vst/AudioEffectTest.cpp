// The plugin base classes seen from the host's side: everything goes through the AEffect
// record's function pointers, as a host would call them.
#include "platform/vst/AudioEffect.h"
#include "platform/vst/VstEventsBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// The host end: records every call and answers from a small table.
struct FakeHost
{
    // Static because the host callback is a plain function pointer and cannot carry an object. The
    // tests therefore share this state, and SetUp puts back the list and the two answers.
    static inline std::vector<std::string> calls;
    static inline VstTimeInfo time{};
    static inline intptr_t canDoAnswer = 0;
    static inline intptr_t versionAnswer = 2400;

    static intptr_t Callback(AEffect*, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                             float opt)
    {
        // One call becomes "opcode:index:value:opt", so automating parameter 1 to 0.5 is
        // "0:1:0:0.500000". The pointer is left out, as an address differs from run to run.
        calls.push_back(std::to_string(opcode) + ":" + std::to_string(index) + ":" +
                        std::to_string(value) + ":" + std::to_string(opt));
        switch (opcode)
        {
        case audioMasterVersion:
            return versionAnswer;
        case audioMasterGetTime:
            // The filter value 12345 makes the host answer that it has no time info, which lets a
            // test reach the null result.
            return value == 12345 ? 0 : reinterpret_cast<intptr_t>(&time);
        case audioMasterCanDo:
            return canDoAnswer;
        case audioMasterGetProductString:
            std::strcpy(static_cast<char*>(ptr), "Fake host");
            return 1;
        case audioMasterGetVendorVersion:
            return 7;
        case audioMasterGetSampleRate:
            // Differs from the plugin's default of 44100, so a test can tell that the rate came
            // from the host.
            return 48000;
        case audioMasterProcessEvents:
            return 1;
        default:
            return 0;
        }
    }
};

// An editor with a fixed rectangle that counts idle calls and keeps the last key, so a test can
// see what the dispatcher handed over.
struct Editor : AEffEditor
{
    using AEffEditor::AEffEditor;
    // The fields run top, left, bottom, right, so the height is 200 and the width 300.
    ERect rect{0, 0, 200, 300};
    int idles = 0;
    bool getRect(ERect** r) override
    {
        *r = &rect;
        return true;
    }
    bool open(void* ptr) override
    {
        // The base call is what marks the editor as open. Its own answer is false, so it is
        // dropped and true is returned instead.
        AEffEditor::open(ptr);
        return true;
    }
    void idle() override { ++idles; }
    bool onKeyDown(VstKeyCode& key) override
    {
        lastKey = key;
        return true;
    }
    VstKeyCode lastKey{};
};

// Overrides a few virtuals and records how the dispatcher called them.
struct Probe : AudioEffectX
{
    // Goes up in the constructor and down in the destructor; TearDown uses it to prove that
    // effClose deleted the plugin.
    static inline int liveObjects = 0;
    std::string last;

    // Four programs and three parameters: the dispatcher cases count on program 3 being the last
    // valid one.
    Probe(audioMasterCallback host) : AudioEffectX(host, 4, 3) { ++liveObjects; }
    ~Probe() override { --liveObjects; }

    void processReplacing(float** in, float** out, int32_t frames) override
    {
        // Doubling makes processed samples differ from the input. Just the first output is
        // written.
        for (int32_t i = 0; i < frames; ++i)
            out[0][i] = 2 * in[0][i];
        last = "processReplacing(" + std::to_string(frames) + ")";
    }
    void setProgram(int32_t program) override
    {
        // The base class stores the number that effGetProgram answers later; without this call the
        // program would stay 0.
        AudioEffectX::setProgram(program);
        last = "setProgram(" + std::to_string(program) + ")";
    }
    void suspend() override { last = "suspend"; }
    void resume() override { last = "resume"; }
    void open() override { last = "open"; }
    void setParameter(int32_t index, float value) override
    {
        last = "setParameter(" + std::to_string(index) + "," + std::to_string(value) + ")";
        // One value serves all indexes, so getParameter answers whatever was set last.
        param = value;
    }
    float getParameter(int32_t) override { return param; }
    int32_t getChunk(void** data, bool isPreset) override
    {
        *data = chunk;
        last = std::string("getChunk(") + (isPreset ? "preset" : "bank") + ")";
        // The two sizes differ so that the dispatcher's answer also shows which kind of chunk was
        // asked for.
        return isPreset ? 3 : 5;
    }
    int32_t setChunk(void*, int32_t size, bool isPreset) override
    {
        last = "setChunk(" + std::to_string(size) + "," + (isPreset ? "preset" : "bank") + ")";
        return 1;
    }
    // strcmp gives 0 on a match, so the one known text answers 1 and anything else -1.
    int32_t canDo(char* text) override { return std::strcmp(text, "receiveVstEvents") ? -1 : 1; }
    bool getEffectName(char* name) override
    {
        std::strcpy(name, "Probe");
        return true;
    }
    bool getProgramNameIndexed(int32_t category, int32_t index, char* text) override
    {
        last =
            "getProgramNameIndexed(" + std::to_string(category) + "," + std::to_string(index) + ")";
        std::strcpy(text, "P");
        return true;
    }
    bool setSpeakerArrangement(VstSpeakerArrangement* in, VstSpeakerArrangement* out) override
    {
        speakerIn = in;
        speakerOut = out;
        return true;
    }
    bool setBypass(bool onOff) override
    {
        last = onOff ? "bypass on" : "bypass off";
        return true;
    }
    // Answering the event count shows that the list reached the plugin unharmed through the
    // untyped pointer.
    int32_t processEvents(VstEvents* events) override { return events->numEvents; }
    bool setPanLaw(int32_t type, float value) override
    {
        last = "setPanLaw(" + std::to_string(type) + "," + std::to_string(value) + ")";
        return true;
    }

    // The protected members, for checking the defaults.
    float SampleRate() const { return sampleRate; }
    int32_t BlockSize() const { return blockSize; }
    int32_t CurProgram() const { return curProgram; }
    audioMasterCallback Master() const { return audioMaster; }

    char chunk[8] = "abcdefg";
    float param = 0;
    VstSpeakerArrangement* speakerIn = nullptr;
    VstSpeakerArrangement* speakerOut = nullptr;
};

// A plugin that overrides nothing but what it must.
struct Plain : AudioEffectX
{
    Plain(audioMasterCallback host) : AudioEffectX(host, 2, 1) {}
    void processReplacing(float**, float**, int32_t) override {}
};

// Sends one opcode through the record's dispatcher, as a host does. The defaults let a test name
// just the arguments its opcode reads.
intptr_t Call(AEffect* e, int32_t opcode, int32_t index = 0, intptr_t value = 0,
              void* ptr = nullptr, float opt = 0)
{
    return e->dispatcher(e, opcode, index, value, ptr, opt);
}

// Gives each test a new Probe and its record. The plugin is destroyed through effClose and not
// with delete, so a test using this fixture must not free it or close it without clearing probe.
class AudioEffectTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        FakeHost::calls.clear();
        FakeHost::canDoAnswer = 0;
        FakeHost::versionAnswer = 2400;
        probe = new Probe(FakeHost::Callback);
        e = probe->getAeffect();
    }
    void TearDown() override
    {
        // This deletes the plugin, so neither probe nor e may be used afterwards.
        if (probe)
            Call(e, effClose);
        EXPECT_EQ(Probe::liveObjects, 0);
    }
    Probe* probe = nullptr;
    // The record belongs to the plugin object and lives as long as it does.
    AEffect* e = nullptr;
};
} // namespace

TEST_F(AudioEffectTest, RecordHoldsTheDefaultsAndPointsAtTheObject)
{
    EXPECT_EQ(e->magic, VstFourCC('V', 's', 't', 'P'));
    EXPECT_EQ(e->object, probe);
    // The id a plugin has until it calls setUniqueID.
    EXPECT_EQ(e->uniqueID, VstFourCC('N', 'o', 'E', 'f'));
    EXPECT_EQ(e->version, 1);
    EXPECT_EQ(e->numPrograms, 4);
    EXPECT_EQ(e->numParams, 3);
    // Probe sets neither channel count nor flags; one input and two outputs come from the base
    // class.
    EXPECT_EQ(e->numInputs, 1);
    EXPECT_EQ(e->numOutputs, 2);
    EXPECT_EQ(e->flags, 0);
    EXPECT_EQ(e->initialDelay, 0);
    EXPECT_EQ(e->ioRatio, 1.0f);
    EXPECT_EQ(e->user, nullptr);
    EXPECT_EQ(probe->SampleRate(), 44100.0f);
    EXPECT_EQ(probe->BlockSize(), 1024);
    EXPECT_EQ(probe->CurProgram(), 0);
    EXPECT_EQ(probe->getEditor(), nullptr);
    EXPECT_EQ(probe->Master(), &FakeHost::Callback);
    // The reserved tail of the record has to be zero.
    for (char c : e->future)
        EXPECT_EQ(c, 0);
}

TEST_F(AudioEffectTest, FlagHelpersSetAndClearTheirBits)
{
    struct Case
    {
        // The lambdas capture nothing, so they convert to plain function pointers and the table
        // can hold them next to their flag.
        void (*set)(Probe*, bool);
        int32_t flag;
    };
    const Case cases[] = {
        {[](Probe* p, bool s) { p->canProcessReplacing(s); }, effFlagsCanReplacing},
        {[](Probe* p, bool s) { p->canDoubleReplacing(s); }, effFlagsCanDoubleReplacing},
        {[](Probe* p, bool s) { p->programsAreChunks(s); }, effFlagsProgramChunks},
        {[](Probe* p, bool s) { p->hasEditor(s); }, effFlagsHasEditor},
        {[](Probe* p, bool s) { p->isSynth(s); }, effFlagsIsSynth},
        {[](Probe* p, bool s) { p->noTail(s); }, effFlagsNoSoundInStop},
    };
    for (const Case& c : cases)
    {
        c.set(probe, true);
        // The whole word is compared, not just the one bit, so a helper that touched another flag
        // would fail too. This needs each flag cleared again before the next case.
        EXPECT_EQ(e->flags, c.flag);
        c.set(probe, false);
        EXPECT_EQ(e->flags, 0);
    }
    probe->setUniqueID(VstFourCC('K', 's', 't', 'r'));
    probe->setNumInputs(0);
    probe->setNumOutputs(6);
    probe->setInitialDelay(64);
    // The first character lands in the highest byte: K is 4b, s is 73, t is 74 and r is 72.
    EXPECT_EQ(e->uniqueID, 0x4b737472);
    EXPECT_EQ(e->numInputs, 0);
    EXPECT_EQ(e->numOutputs, 6);
    EXPECT_EQ(e->initialDelay, 64);
}

// Opcode -> virtual, with the arguments as the dispatcher passes them.
TEST_F(AudioEffectTest, DispatcherCallsTheVirtuals)
{
    VstSpeakerArrangement in{}, out{};
    struct Case
    {
        int32_t opcode;
        int32_t index;
        intptr_t value;
        float opt;
        intptr_t answer;
        const char* call;
    };
    // The order of the rows matters, because the plugin keeps its program between them: 3 is
    // stored and read back, then 4 is refused since there are four programs, and the next read
    // still gives 3. An empty call text means that none of Probe's recording overrides ran. For
    // the indexed program name, value becomes the category and index the program, hence "(2,5)".
    const Case cases[] = {
        {effOpen, 0, 0, 0, 0, "open"},
        {effSetProgram, 0, 3, 0, 0, "setProgram(3)"},
        {effGetProgram, 0, 0, 0, 3, "setProgram(3)"},
        {effSetProgram, 0, 4, 0, 0, ""}, // not below numPrograms: not passed on
        {effGetProgram, 0, 0, 0, 3, ""},
        {effMainsChanged, 0, 1, 0, 0, "resume"},
        {effMainsChanged, 0, 0, 0, 0, "suspend"},
        {effMainsChanged, 0, 7, 0, 0, "resume"},
        {effSetBypass, 0, 1, 0, 1, "bypass on"},
        {effSetBypass, 0, 0, 0, 1, "bypass off"},
        {effGetProgramNameIndexed, 5, 2, 0, 1, "getProgramNameIndexed(2,5)"},
        {effSetPanLaw, 0, kEqualPowerPanLaw, 0.5f, 1, "setPanLaw(1,0.500000)"},
        {effSetTotalSampleToProcess, 0, 4410, 0, 4410, ""},
        {effGetVstVersion, 0, 0, 0, 2400, ""},
        {effGetPlugCategory, 0, 0, 0, kPlugCategUnknown, ""},
        {effCanBeAutomated, 2, 0, 0, 1, ""},
        {effString2Parameter, 0, 0, 0, 0, ""},
        {effGetTailSize, 0, 0, 0, 0, ""},
        {effGetCurrentMidiProgram, 0, 0, 0, -1, ""},
        {effGetVendorVersion, 0, 0, 0, 0, ""},
        {effEditGetRect, 0, 0, 0, 0, ""}, // no editor
        {effEditOpen, 0, 0, 0, 0, ""},
        {effGetNumMidiInputChannels, 0, 0, 0, 0, ""},
        {effIdentify, 0, 0, 0, 0, ""},
        {9999, 0, 0, 0, 0, ""},
    };
    // Passed with each row, because some opcodes write text through the pointer; the name "P" ends
    // up here.
    char text[64];
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.opcode);
        // Cleared first, so that a row expecting no call cannot see the text of the row before it.
        probe->last.clear();
        EXPECT_EQ(Call(e, c.opcode, c.index, c.value, text, c.opt), c.answer);
        // Probe does not record getProgram, so for these rows the answer alone is checked.
        if (c.opcode != effGetProgram)
        {
            EXPECT_EQ(probe->last, c.call);
        }
    }

    // value is the input arrangement, ptr the output one.
    EXPECT_EQ(Call(e, effSetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&in), &out), 1);
    EXPECT_EQ(probe->speakerIn, &in);
    EXPECT_EQ(probe->speakerOut, &out);
    // Both start out non-null to show that the default answer writes null into them and does not
    // merely return 0.
    VstSpeakerArrangement* gotIn = &in;
    VstSpeakerArrangement* gotOut = &out;
    EXPECT_EQ(Call(e, effGetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&gotIn), &gotOut), 0);
    EXPECT_EQ(gotIn, nullptr);
    EXPECT_EQ(gotOut, nullptr);
}

// Index 0 means the whole bank and index 1 a single preset. When setting a chunk, value carries
// its size in bytes and ptr the data; when getting one, the size is the answer and ptr receives
// the address.
TEST_F(AudioEffectTest, ChunksTellBankFromPresetByIndex)
{
    void* data = nullptr;
    EXPECT_EQ(Call(e, effGetChunk, 0, 0, &data), 5);
    EXPECT_EQ(probe->last, "getChunk(bank)");
    // The plugin hands out its own buffer and not a copy, so the data stays the plugin's property.
    EXPECT_EQ(data, probe->chunk);
    EXPECT_EQ(Call(e, effGetChunk, 1, 0, &data), 3);
    EXPECT_EQ(probe->last, "getChunk(preset)");
    EXPECT_EQ(Call(e, effSetChunk, 1, 42, probe->chunk), 1);
    EXPECT_EQ(probe->last, "setChunk(42,preset)");
    EXPECT_EQ(Call(e, effSetChunk, 0, 9, probe->chunk), 1);
    EXPECT_EQ(probe->last, "setChunk(9,bank)");
}

TEST_F(AudioEffectTest, TextOpcodesFillTheBuffer)
{
    char text[64] = "junk";
    EXPECT_EQ(Call(e, effGetEffectName, 0, 0, text), 1);
    EXPECT_STREQ(text, "Probe");
    for (int32_t opcode :
         {effGetProgramName, effGetParamLabel, effGetParamDisplay, effGetParamName})
    {
        // Filled again for each opcode, because the empty text left by the one before would
        // otherwise let a function that writes nothing pass.
        std::strcpy(text, "junk");
        EXPECT_EQ(Call(e, opcode, 1, 0, text), 0);
        EXPECT_STREQ(text, "") << opcode;
    }
    EXPECT_EQ(Call(e, effGetVendorString, 0, 0, text), 0);
    EXPECT_EQ(Call(e, effGetProductString, 0, 0, text), 0);
    char receive[] = "receiveVstEvents";
    char other[] = "sendVstEvents";
    // The dispatcher hands the plugin's answer on unchanged, including the negative one.
    EXPECT_EQ(Call(e, effCanDo, 0, 0, receive), 1);
    EXPECT_EQ(Call(e, effCanDo, 0, 0, other), -1);
}

TEST_F(AudioEffectTest, RateBlockParametersAndProcessGoThroughTheRecord)
{
    // The sample rate travels in opt, as it is a float, while the block size travels in value.
    Call(e, effSetSampleRate, 0, 0, nullptr, 96000.0f);
    Call(e, effSetBlockSize, 0, 256);
    EXPECT_EQ(probe->getSampleRate(), 96000.0f);
    EXPECT_EQ(probe->getBlockSize(), 256);

    e->setParameter(e, 2, 0.25f);
    EXPECT_EQ(probe->last, "setParameter(2,0.250000)");
    EXPECT_EQ(e->getParameter(e, 2), 0.25f);

    float inData[4] = {1, 2, 3, 4}, outData[4] = {};
    float* in[] = {inData};
    // Both channels may share one buffer here because Probe writes the first one alone.
    float* out[] = {outData, outData};
    e->processReplacing(e, in, out, 4);
    EXPECT_EQ(probe->last, "processReplacing(4)");
    EXPECT_EQ(outData[3], 8.0f);

    VstMidiEvent note{};
    // A MIDI event begins with the same fields as a VstEvent, which is why the cast below works;
    // the type tells the receiver which of the two it holds.
    note.type = kVstMidiType;
    note.byteSize = sizeof note;
    note.deltaFrames = 7;
    VstEventsBuffer buffer;
    // Prepare makes a list for one event, and the caller then fills in the pointer. The note and
    // the buffer must both outlive the call.
    VstEvents* events = buffer.Prepare(1);
    events->events[0] = reinterpret_cast<VstEvent*>(&note);
    EXPECT_EQ(Call(e, effProcessEvents, 0, 0, events), 1);
}

TEST_F(AudioEffectTest, EditorOpcodesGoThroughTheEditor)
{
    auto* editor = new Editor(probe);
    // From here on the plugin owns the editor, so it has to come from new. Setting it also raises
    // the editor flag, which the next line checks.
    probe->setEditor(editor);
    EXPECT_EQ(e->flags & effFlagsHasEditor, effFlagsHasEditor);
    ERect* rect = nullptr;
    EXPECT_EQ(Call(e, effEditGetRect, 0, 0, &rect), 1);
    EXPECT_EQ(rect->right, 300);
    // Its address stands for the host's window; nothing is drawn into it.
    int window = 0;
    EXPECT_EQ(Call(e, effEditOpen, 0, 0, &window), 1);
    EXPECT_TRUE(editor->isOpen());
    Call(e, effEditIdle);
    Call(e, effEditIdle);
    EXPECT_EQ(editor->idles, 2);
    // The key arrives split over three arguments: index is the character, value the virtual key
    // and opt the modifier, a float that becomes the whole number 4.
    EXPECT_EQ(Call(e, effEditKeyDown, 'a', 3, nullptr, 4), 1);
    EXPECT_EQ(editor->lastKey.character, 'a');
    EXPECT_EQ(editor->lastKey.virt, 3);
    EXPECT_EQ(editor->lastKey.modifier, 4);
    // Editor does not override the key-up handler, so the base class answers that the key was not
    // used.
    EXPECT_EQ(Call(e, effEditKeyUp, 'a', 3), 0);
    Call(e, effEditClose);
    EXPECT_FALSE(editor->isOpen());
    // The plugin deletes the editor when it closes (TearDown).
}

TEST_F(AudioEffectTest, BaseEditorHasNoRect)
{
    // Lives on the stack, so it must not be given to setEditor: the plugin would delete it on
    // closing.
    AEffEditor editor(probe);
    // A non-null value that is never followed; it shows that getRect writes null even when it
    // answers false.
    ERect* rect = reinterpret_cast<ERect*>(1);
    EXPECT_FALSE(editor.getRect(&rect));
    EXPECT_EQ(rect, nullptr);
    EXPECT_FALSE(editor.isOpen());
    int window = 0;
    // The base open answers false but still remembers the window, so isOpen is true afterwards.
    EXPECT_FALSE(editor.open(&window));
    EXPECT_TRUE(editor.isOpen());
    editor.close();
    EXPECT_FALSE(editor.isOpen());
}

TEST_F(AudioEffectTest, SynthFlagMakesTheCategorySynth)
{
    // Without this call the category is kPlugCategUnknown, as the dispatcher cases show.
    probe->isSynth();
    EXPECT_EQ(Call(e, effGetPlugCategory), kPlugCategSynth);
}

TEST_F(AudioEffectTest, HostCallsGoThroughTheCallback)
{
    EXPECT_EQ(probe->getMasterVersion(), 2400);
    FakeHost::versionAnswer = 0;
    // A host that answers 0 is taken for version 1, the same result as having no host at all.
    EXPECT_EQ(probe->getMasterVersion(), 1);

    EXPECT_EQ(probe->getTimeInfo(kVstTempoValid), &FakeHost::time);
    EXPECT_EQ(probe->getTimeInfo(12345), nullptr);

    char text[] = "sendVstEvents";
    for (intptr_t answer : {1, -1, 0, 5, -3})
    {
        FakeHost::canDoAnswer = answer;
        // The host's number is cut down to its sign: 5 becomes 1 and -3 becomes -1.
        EXPECT_EQ(probe->canHostDo(text), answer > 0 ? 1 : answer < 0 ? -1 : 0);
    }

    char product[kVstMaxProductStrLen];
    EXPECT_TRUE(probe->getHostProductString(product));
    EXPECT_STREQ(product, "Fake host");
    // The fake host does not handle this opcode and writes nothing, so the helper itself must
    // empty the buffer in place of the junk.
    char vendor[kVstMaxVendorStrLen] = "junk";
    EXPECT_FALSE(probe->getHostVendorString(vendor));
    EXPECT_STREQ(vendor, "");
    EXPECT_EQ(probe->getHostVendorVersion(), 7);
    EXPECT_EQ(probe->updateSampleRate(), 48000.0);

    // Drops the calls made by the constructor and the lines above, so that the list below starts
    // at the automation.
    FakeHost::calls.clear();
    // Sets the parameter in the plugin as well as telling the host, so both last and the first
    // expected entry show it.
    probe->setParameterAutomated(1, 0.5f);
    EXPECT_EQ(probe->last, "setParameter(1,0.500000)");
    probe->beginEdit(2);
    probe->endEdit(2);
    probe->sizeWindow(640, 480);
    probe->ioChanged();
    probe->updateDisplay();
    VstEventsBuffer buffer;
    // An empty list is still sent on; the answer 1 from the host becomes true.
    EXPECT_TRUE(probe->sendVstEventsToHost(buffer.Prepare(0)));
    EXPECT_EQ(probe->getCurrentProcessLevel(), 0);
    const std::vector<std::string> expected = {
        "0:1:0:0.500000",  "43:2:0:0.000000", "44:2:0:0.000000", "15:640:480:0.000000",
        "13:0:0:0.000000", "42:0:0:0.000000", "8:0:0:0.000000",  "23:0:0:0.000000",
    };
    // Comparing the whole list checks the order too, and that no helper made an extra call. Note
    // how sizeWindow passes the width as index and the height as value.
    EXPECT_EQ(FakeHost::calls, expected);
}

// With a null callback each helper has to answer by itself, as nothing can be called.
TEST(AudioEffectNoHost, HelpersWithoutCallbackAnswerDefaults)
{
    // Made with new because effClose at the end deletes it.
    auto* plain = new Plain(nullptr);
    AEffect* e = plain->getAeffect();
    EXPECT_EQ(plain->getMasterVersion(), 1);
    EXPECT_EQ(plain->getTimeInfo(0), nullptr);
    char text[32] = "junk";
    EXPECT_EQ(plain->canHostDo(text), 0);
    EXPECT_FALSE(plain->getHostProductString(text));
    EXPECT_STREQ(text, "");
    plain->setParameterAutomated(0, 1); // no host: only the parameter
    // Plain overrides neither parameter function, so the value 1 is not kept and the base class
    // answers 0.
    EXPECT_EQ(e->getParameter(e, 0), 0.0f);
    EXPECT_EQ(Call(e, effSetProgram, 0, 1), 0);
    // Program 1 is the last valid one of two, and the base class stores it without help from an
    // override.
    EXPECT_EQ(Call(e, effGetProgram), 1);
    // Has to come last, since it frees the object that e belongs to.
    EXPECT_EQ(Call(e, effClose), 1);
}

TEST(AudioEffectText, NumberHelpersFitTheBuffer)
{
    char text[kVstMaxParamStrLen];
    AudioEffect::float2string(1.5f, text, kVstMaxParamStrLen);
    EXPECT_STREQ(text, "1.50");
    // With two decimals this would be 123456.70, too long for the buffer, so it is rounded to a
    // whole number.
    AudioEffect::float2string(123456.7f, text, kVstMaxParamStrLen);
    EXPECT_STREQ(text, "123457");
    // The level is 20 times the base-10 logarithm, so 1 gives 0 dB. Zero has no logarithm and is
    // written as "-oo".
    AudioEffect::dB2string(1, text, kVstMaxParamStrLen);
    EXPECT_STREQ(text, "0.00");
    AudioEffect::dB2string(0, text, kVstMaxParamStrLen);
    EXPECT_STREQ(text, "-oo");
    AudioEffect::int2string(-42, text, kVstMaxParamStrLen);
    EXPECT_STREQ(text, "-42");
    // The first argument is a period in samples: 44100 / 441 is 100 Hz.
    AudioEffect::Hz2string(441, 44100, text, kVstMaxParamStrLen);
    EXPECT_STREQ(text, "100.00");
    // Here the same 441 samples are a duration: 441 * 1000 / 44100 is 10 ms.
    AudioEffect::ms2string(441, 44100, text, kVstMaxParamStrLen);
    EXPECT_STREQ(text, "10.00");
}

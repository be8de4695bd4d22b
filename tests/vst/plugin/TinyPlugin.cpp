// A plugin built on AudioEffectX for the host's tests: loaded from its own shared object, it
// reports what it saw of the host through effVendorSpecific.
//
// Output 0 is input 0 doubled; output 1 counts, at every sample, the MIDI events delivered so
// far in this block (so an event's sample offset shows as a step). Each note-on comes back to
// the host as MIDI out, an octave up, at the same offset. The environment chooses variants:
// KESTRUNE_TINY_ENTRY=null makes the entry answer no effect, =magic a record with a bad magic
// number; KESTRUNE_TINY_REPLACING=0 leaves out processReplacing (the host must accumulate).
#include "platform/vst/AudioEffect.h"

#include "TinyPluginProbes.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
intptr_t g_versionAtEntry = 0;

class Tiny : public AudioEffectX
{
  public:
    explicit Tiny(audioMasterCallback host) : AudioEffectX(host, 1, 1)
    {
        setUniqueID(VstFourCC('T', 'i', 'n', 'y'));
        setNumInputs(2);
        setNumOutputs(2);
        isSynth();
        const char* replacing = std::getenv("KESTRUNE_TINY_REPLACING");
        canProcessReplacing(!(replacing && !std::strcmp(replacing, "0")));
    }

    void resume() override
    {
        // Everything a plugin may tell its host when it starts.
        levelOutside = getCurrentProcessLevel();
        setParameterAutomated(0, 0.5f);
        beginEdit(0);
        endEdit(0);
        sizeWindow(320, 200);
        ioChanged();
        updateDisplay();
    }

    bool getEffectName(char* name) override
    {
        std::strcpy(name, "Tiny");
        return true;
    }
    bool getVendorString(char* text) override
    {
        std::strcpy(text, "Kestrune tests");
        return true;
    }
    bool getProductString(char* text) override
    {
        std::strcpy(text, "Tiny plugin");
        return true;
    }
    int32_t canDo(char* text) override
    {
        return !std::strcmp(text, "receiveVstMidiEvent") || !std::strcmp(text, "sendVstMidiEvent")
                   ? 1
                   : -1;
    }

    int32_t processEvents(VstEvents* events) override
    {
        offsets.clear();
        std::vector<VstMidiEvent> out;
        for (int32_t i = 0; i < events->numEvents; ++i)
        {
            const VstEvent* e = events->events[i];
            offsets.push_back(e->deltaFrames);
            const auto* midi = reinterpret_cast<const VstMidiEvent*>(e);
            if (e->type == kVstMidiType && (midi->midiData[0] & 0xf0) == 0x90)
            {
                VstMidiEvent echo = *midi;
                echo.midiData[1] = static_cast<char>(midi->midiData[1] + 12);
                out.push_back(echo);
            }
        }
        if (!out.empty())
        {
            std::vector<uint8_t> storage(sizeof(VstEvents) + out.size() * sizeof(void*));
            auto* list = reinterpret_cast<VstEvents*>(storage.data());
            list->numEvents = static_cast<int32_t>(out.size());
            for (size_t i = 0; i < out.size(); ++i)
                list->events[i] = reinterpret_cast<VstEvent*>(&out[i]);
            sendVstEventsToHost(list);
        }
        return 1;
    }

    void processReplacing(float** inputs, float** outputs, int32_t frames) override
    {
        Render(inputs, outputs, frames, false);
    }
    void process(float** inputs, float** outputs, int32_t frames) override
    {
        Render(inputs, outputs, frames, true);
    }

    intptr_t vendorSpecific(int32_t what, intptr_t, void* ptr, float) override
    {
        switch (what)
        {
        case kProbeVersionAtEntry:
            return g_versionAtEntry;
        case kProbeVersion:
            return getMasterVersion();
        case kProbeTimeFlags:
            return timeFlags;
        case kProbeSamplePos:
            return samplePos;
        case kProbeProcessLevel:
            return level;
        case kProbeCanDo:
            return canHostDo(static_cast<char*>(ptr));
        case kProbeProductString:
            return getHostProductString(static_cast<char*>(ptr));
        case kProbeVendorString:
            return getHostVendorString(static_cast<char*>(ptr));
        case kProbePpqMilli:
            return ppqMilli;
        case kProbeTempo:
            return tempo;
        case kProbeTimeSig:
            return timeSig;
        case kProbeLevelOutside:
            return levelOutside;
        case kProbeSampleRate:
            return static_cast<intptr_t>(updateSampleRate());
        case kProbeBlockSize:
            return updateBlockSize();
        default:
            return 0;
        }
    }

  private:
    void Render(float** inputs, float** outputs, int32_t frames, bool accumulate)
    {
        if (const VstTimeInfo* time = getTimeInfo(kVstPpqPosValid | kVstTempoValid))
        {
            timeFlags = time->flags;
            samplePos = static_cast<intptr_t>(time->samplePos);
            ppqMilli = static_cast<intptr_t>(time->ppqPos * 1000 + 0.5);
            tempo = static_cast<intptr_t>(time->tempo);
            timeSig = time->timeSigNumerator * 100 + time->timeSigDenominator;
        }
        level = getCurrentProcessLevel();
        for (int32_t i = 0; i < frames; ++i)
        {
            float count = 0;
            for (int32_t offset : offsets)
                count += offset <= i ? 1.0f : 0.0f;
            const float left = 2 * inputs[0][i];
            outputs[0][i] = accumulate ? outputs[0][i] + left : left;
            outputs[1][i] = accumulate ? outputs[1][i] + count : count;
        }
        offsets.clear();
    }

    std::vector<int32_t> offsets;
    intptr_t timeFlags = 0, samplePos = -1, level = -1, levelOutside = -1, ppqMilli = 0, tempo = 0,
             timeSig = 0;
};

AEffect g_badRecord{};

[[maybe_unused]] AEffect* Entry(audioMasterCallback host)
{
    g_versionAtEntry = host(nullptr, audioMasterVersion, 0, 0, nullptr, 0);
    const char* mode = std::getenv("KESTRUNE_TINY_ENTRY");
    if (mode && !std::strcmp(mode, "null"))
        return nullptr;
    if (mode && !std::strcmp(mode, "magic"))
    {
        g_badRecord.magic = VstFourCC('N', 'o', 'p', 'e');
        return &g_badRecord;
    }
    return (new Tiny(host))->getAeffect();
}
} // namespace

#if defined(KESTRUNE_TINY_NO_ENTRY)
// A shared object that is no plugin: something else is exported.
extern "C" __attribute__((visibility("default"))) int TinyNotAPlugin()
{
    return g_versionAtEntry == 0;
}
#elif defined(KESTRUNE_TINY_MAIN_ENTRY)
// The entry name of the oldest plugins.
extern "C" __attribute__((visibility("default"))) AEffect*
OldEntry(audioMasterCallback host) __asm__("main");
extern "C" AEffect* OldEntry(audioMasterCallback host)
{
    return Entry(host);
}
#else
extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback host)
{
    return Entry(host);
}
#endif

// Helpers of the plugin-shell tests: plugin files written by the independent Python writer
// (tests/fixtures/plugin/make_plugin.py) from the module files of the fixtures, a host that
// answers the plugin's host calls from fields a test sets, and the plugin opened in this
// process through the library's entry (the plugin file path set as the library's load hook
// would set it).
#pragma once

#include "platform/process/ChildProcess.h"
#include "platform/vst/VstAbi.h"
#include "plugin/PluginEntry.h"
#include "tests/support/TestPaths.h"
#include "tests/support/UtilsTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace shelltest
{
inline std::string Fixture(const std::string& rel)
{
    return std::string(KESTRUNE_FIXTURES) + "/" + rel;
}
inline std::string Example(const std::string& rel)
{
    return std::string(KESTRUNE_SOURCE_ROOT) + "/examples/" + rel;
}

// Writes a plugin file with make_plugin.py; args are its options after --module and --out.
inline void MakePlugin(const std::string& module, const std::string& out,
                       const std::vector<std::string>& args = {})
{
    std::vector<std::string> argv{Fixture("plugin/make_plugin.py"), "--module", module, "--out",
                                  out};
    argv.insert(argv.end(), args.begin(), args.end());
    const kestrune::ChildProcessResult r = kestrune::RunChildProcess("/usr/bin/python3", argv);
    ASSERT_EQ(r.exitCode, 0) << r.output;
}

// The host side of the plugin's host calls. One host at a time: the first call of a new
// plugin (the VST version) comes before the plugin has a record to tell hosts apart.
struct TestHost
{
    TestHost() { s_current = this; }
    ~TestHost() { s_current = nullptr; }
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    intptr_t version = 2400;
    bool giveTimeInfo = true;
    VstTimeInfo time{};
    int32_t processLevel = 0;
    std::string product = "Test host";
    std::string vendor = "Ostrevane tests";
    int32_t vendorVersion = 7;
    int32_t takesMidi = 1; // the answer to canDo("receiveVstMidiEvent")
    std::vector<VstMidiEvent> midiOut;
    int ioChanged = 0;
    int updateDisplay = 0;
    int automate = 0; // audioMasterAutomate calls
    // Runs when the plugin asks for a display update (the end of a batch preset change).
    std::function<void()> onUpdateDisplay;
    int32_t timeFilter = 0;

    static intptr_t Callback(AEffect*, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                             float opt)
    {
        (void)index, (void)value, (void)opt;
        TestHost* h = s_current;
        if (!h)
            return 0;
        switch (opcode)
        {
        case audioMasterVersion:
            return h->version;
        case audioMasterGetTime:
            h->timeFilter = static_cast<int32_t>(value);
            return h->giveTimeInfo ? reinterpret_cast<intptr_t>(&h->time) : 0;
        case audioMasterGetCurrentProcessLevel:
            return h->processLevel;
        case audioMasterGetProductString:
            std::strcpy(static_cast<char*>(ptr), h->product.c_str());
            return 1;
        case audioMasterGetVendorString:
            std::strcpy(static_cast<char*>(ptr), h->vendor.c_str());
            return 1;
        case audioMasterGetVendorVersion:
            return h->vendorVersion;
        case audioMasterCanDo:
            return ptr && !std::strcmp(static_cast<char*>(ptr), "receiveVstMidiEvent")
                       ? h->takesMidi
                       : 0;
        case audioMasterProcessEvents:
        {
            auto* events = static_cast<VstEvents*>(ptr);
            for (int32_t i = 0; i < events->numEvents; ++i)
                h->midiOut.push_back(*reinterpret_cast<VstMidiEvent*>(events->events[i]));
            return 1;
        }
        case audioMasterIOChanged:
            ++h->ioChanged;
            return 1;
        case audioMasterUpdateDisplay:
            ++h->updateDisplay;
            if (h->onUpdateDisplay)
                h->onUpdateDisplay();
            return 1;
        case audioMasterAutomate:
            ++h->automate;
            return 1;
        default:
            return 0;
        }
    }

    static inline TestHost* s_current = nullptr;
};

// The plugin of `path`, opened through the library's entry; null when the entry refuses it.
inline AEffect* OpenPlugin(const std::string& path)
{
    GetPluginStartState().pluginFilePath = CString(path);
    return PluginEntry(&TestHost::Callback);
}

inline intptr_t Dispatch(AEffect* e, int32_t opcode, int32_t index = 0, intptr_t value = 0,
                         void* ptr = nullptr, float opt = 0.0f)
{
    return e->dispatcher(e, opcode, index, value, ptr, opt);
}

// Opens the plugin, switches it on at the rate and block size, and closes it at the end.
class OpenedPlugin
{
  public:
    explicit OpenedPlugin(const std::string& path, float rate = 44100.0f, int block = 256)
        : m_effect(OpenPlugin(path))
    {
        if (!m_effect)
            return;
        Dispatch(m_effect, effOpen);
        Dispatch(m_effect, effSetSampleRate, 0, 0, nullptr, rate);
        Dispatch(m_effect, effSetBlockSize, 0, block);
        Dispatch(m_effect, effMainsChanged, 0, 1);
    }
    ~OpenedPlugin()
    {
        if (!m_effect)
            return;
        Dispatch(m_effect, effMainsChanged, 0, 0);
        Dispatch(m_effect, effClose);
    }
    OpenedPlugin(const OpenedPlugin&) = delete;
    OpenedPlugin& operator=(const OpenedPlugin&) = delete;

    AEffect* operator->() const { return m_effect; }
    AEffect* get() const { return m_effect; }
    explicit operator bool() const { return m_effect != nullptr; }

  private:
    AEffect* m_effect;
};

// Runs processReplacing over per-channel buffers.
inline void ProcessReplacing(AEffect* e, std::vector<std::vector<float>>& in,
                             std::vector<std::vector<float>>& out, int frames)
{
    std::vector<float*> ins, outs;
    for (auto& c : in)
        ins.push_back(c.data());
    for (auto& c : out)
        outs.push_back(c.data());
    e->processReplacing(e, ins.data(), outs.data(), frames);
}

inline VstMidiEvent NoteOn(int32_t delta, int note, int velocity = 100, int channel = 1)
{
    VstMidiEvent e{};
    e.type = kVstMidiType;
    e.byteSize = sizeof(VstMidiEvent);
    e.deltaFrames = delta;
    e.midiData[0] = static_cast<char>(0x90 | (channel - 1));
    e.midiData[1] = static_cast<char>(note);
    e.midiData[2] = static_cast<char>(velocity);
    return e;
}

// Hands the events to the plugin in one VstEvents block.
inline void SendEvents(AEffect* e, std::vector<VstMidiEvent> events)
{
    std::vector<unsigned char> block(sizeof(VstEvents) + events.size() * sizeof(VstEvent*));
    auto* ve = reinterpret_cast<VstEvents*>(block.data());
    ve->numEvents = static_cast<int32_t>(events.size());
    for (size_t i = 0; i < events.size(); ++i)
        ve->events[i] = reinterpret_cast<VstEvent*>(&events[i]);
    Dispatch(e, effProcessEvents, 0, 0, ve);
}
} // namespace shelltest

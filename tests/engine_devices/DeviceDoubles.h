// Test doubles for the engine's device tests: a MIDI system with named ports whose inputs can be
// fed from any thread, MIDI listeners that record what they are told, an audio driver layer
// that records its calls, device selectors, and a poly start point that counts releases.
#pragma once

#include "engine/CSynth.h"
#include "engine/EngineListeners.h"
#include "platform/app/RunMode.h"
#include "platform/audio/AudioDevices.h"
#include "platform/midi/MidiDevices.h"
#include "platform/midi/MidiMessage.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

struct SentMidi
{
    int port;
    int status;
    int channel;
    int data1;
    int data2;
    bool operator==(const SentMidi&) const = default;
};

class FakeMidiSystem : public IMidiSystem
{
  public:
    FakeMidiSystem(std::vector<std::string> inputs, std::vector<std::string> outputs)
        : m_inputs(std::move(inputs)), m_outputs(std::move(outputs))
    {
        m_previous = SetMidiSystem(this);
    }
    ~FakeMidiSystem() override
    {
        CloseAllMidiInDevices();
        CloseAllMidiOutDevices();
        SetMidiSystem(m_previous);
    }

    int GetInputCount() override { return static_cast<int>(m_inputs.size()); }
    int GetOutputCount() override { return static_cast<int>(m_outputs.size()); }
    CString GetInputName(int i) override { return NameOf(m_inputs, i); }
    CString GetOutputName(int i) override { return NameOf(m_outputs, i); }

    std::unique_ptr<IMidiInPort> OpenInput(int index, IMidiInSink* sink) override
    {
        std::lock_guard lock(m_mutex);
        ++m_inputOpens[index];
        if (m_failingInputs.count(index))
            return nullptr;
        m_sinks[index] = sink;
        return std::make_unique<InPort>(this, index);
    }

    std::unique_ptr<IMidiOutPort> OpenOutput(int index) override
    {
        std::lock_guard lock(m_mutex);
        ++m_outputOpens[index];
        if (m_failingOutputs.count(index))
            return nullptr;
        return std::make_unique<OutPort>(this, index);
    }

    // Feeds a message into an open input port, as the port's thread would.
    bool Inject(int index, const MidiMessage& message)
    {
        IMidiInSink* sink;
        {
            std::lock_guard lock(m_mutex);
            auto found = m_sinks.find(index);
            if (found == m_sinks.end())
                return false;
            sink = found->second;
        }
        MidiMessage copy(message);
        sink->OnPortMessage(&copy);
        return true;
    }

    std::vector<SentMidi> Sent()
    {
        std::lock_guard lock(m_mutex);
        return m_sent;
    }
    int InputOpens(int index)
    {
        std::lock_guard lock(m_mutex);
        return m_inputOpens[index];
    }

    std::set<int> m_failingInputs;
    std::set<int> m_failingOutputs;
    bool m_refuseSends = false;

  private:
    struct InPort : IMidiInPort
    {
        InPort(FakeMidiSystem* s, int i) : system(s), index(i) {}
        ~InPort() override
        {
            std::lock_guard lock(system->m_mutex);
            system->m_sinks.erase(index);
        }
        FakeMidiSystem* system;
        int index;
    };
    struct OutPort : IMidiOutPort
    {
        OutPort(FakeMidiSystem* s, int i) : system(s), index(i) {}
        bool Send(const MidiMessage& m, CString* error) override
        {
            if (system->m_refuseSends)
            {
                *error = "device refused";
                return false;
            }
            std::lock_guard lock(system->m_mutex);
            system->m_sent.push_back({index, m.m_status, m.m_channel, m.m_data1, m.m_data2});
            return true;
        }
        FakeMidiSystem* system;
        int index;
    };

    static CString NameOf(const std::vector<std::string>& names, int i)
    {
        return i >= 0 && i < static_cast<int>(names.size())
                   ? CString(names[static_cast<size_t>(i)].c_str())
                   : CString();
    }

    std::vector<std::string> m_inputs;
    std::vector<std::string> m_outputs;
    std::mutex m_mutex;
    std::map<int, IMidiInSink*> m_sinks;
    std::map<int, int> m_inputOpens;
    std::map<int, int> m_outputOpens;
    std::vector<SentMidi> m_sent;
    IMidiSystem* m_previous = nullptr;
};

class RecordingMidiInput : public IMidiInputListener
{
  public:
    explicit RecordingMidiInput(CSynth* engine) : IMidiInputListener(engine) {}
    void OnMidiInput(MidiMessage* m) override
    {
        std::lock_guard lock(m_mutex);
        m_received.push_back({m->m_port, m->m_status, m->m_channel, m->m_data1, m->m_data2});
        if (m_onMessage)
            m_onMessage();
    }
    void OnMidiInDevicesChanged() override { ++m_devicesChanged; }
    void SelectMidiInDevice(int index) override { m_selected.push_back(index); }
    void OnMidiInDeviceOpenFailed(int index) override { m_openFailed.push_back(index); }
    std::vector<SentMidi> Received()
    {
        std::lock_guard lock(m_mutex);
        return m_received;
    }

    std::function<void()> m_onMessage;
    int m_devicesChanged = 0;
    std::vector<int> m_selected;
    std::vector<int> m_openFailed;

  private:
    std::mutex m_mutex;
    std::vector<SentMidi> m_received;
};

class RecordingMidiOutput : public IMidiOutputListener
{
  public:
    explicit RecordingMidiOutput(CSynth* engine) : IMidiOutputListener(engine) {}
    void OnMidiOutDevicesChanged() override { ++m_devicesChanged; }
    void SelectMidiOutDevice(int) override {}
    void OnMidiOutDeviceOpenFailed(int index) override { m_openFailed.push_back(index); }
    int m_devicesChanged = 0;
    std::vector<int> m_openFailed;
};

class CountingPolyStart : public IPolyStreamStartPoint
{
  public:
    explicit CountingPolyStart(CSynth* engine) : IPolyStreamStartPoint(engine) { Register(); }
    ~CountingPolyStart() override { Unregister(); }
    void RebuildEndPoints(uint32_t) override {}
    void RefreshEndPoints(uint32_t) override {}
    void ReleaseVoices() override { ++m_releases; }
    void SetVoiceFloat(int, float) override {}
    bool HasVoiceProcess(CSoundProcess*) override { return false; }
    std::atomic<int> m_releases{0};
};

// Waits for another thread's progress; false after ten seconds, so that a fault shows as a
// failure rather than a hang.
template <class Pred> bool WaitUntil(Pred pred)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!pred())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Sets the run mode for a scope.
class RunModeScope
{
  public:
    explicit RunModeScope(int mode) : m_previous(GetRunMode()) { SetRunMode(mode); }
    ~RunModeScope() { SetRunMode(m_previous); }

  private:
    int m_previous;
};

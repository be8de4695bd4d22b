// The multichannel driver host on JACK (see JackAsioHost.h).
#include "platform/jack/JackAsioHost.h"

#include "platform/audio/AsioSamples.h"
#include "platform/audio/AudioDevices.h"
#include "platform/jack/JackClient.h"
#include "platform/msgbox/MessageSink.h"
#include "platform/registry/RegistryStore.h"

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>

namespace kestrune::jackhost
{
namespace
{
constexpr int kMaxChannels = 32;
constexpr size_t kMaxNameLength = 127;
constexpr const char kDriverKey[] = "software\\asio";
constexpr const char kClientName[] = "Kestrune";
constexpr const char kDefaultDriverName[] = "JACK";

std::string StringValue(const RegistryStore& store, const std::string& key, const char* name,
                        bool* present)
{
    RegistryValue value;
    *present = store.QueryValue(key, name, value) == kRegOk &&
               (value.type == REG_SZ || value.type == REG_EXPAND_SZ);
    if (!*present)
        return {};
    std::string text = value.data;
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    return text;
}

std::vector<DriverEntry> ReadDrivers()
{
    std::vector<DriverEntry> drivers;
    RegistryStore store(HKEY_LOCAL_MACHINE);
    std::vector<std::string> keys;
    // A machine whose settings name no driver has the default JACK server as its one driver,
    // so that a schematic (or an exported application) plays wherever a JACK server runs.
    if (store.EnumerateSubkeys(kDriverKey, &keys) != kRegOk || keys.empty())
        return {DriverEntry{kDefaultDriverName, std::string()}};
    for (const std::string& key : keys)
    {
        const std::string path = std::string(kDriverKey) + "\\" + key;
        bool present = false;
        DriverEntry entry;
        entry.name = StringValue(store, path, "description", &present);
        if (!present)
            entry.name = key;
        if (entry.name.size() > kMaxNameLength)
            entry.name = entry.name.substr(0, 124) + "...";
        entry.server = StringValue(store, path, "server", &present);
        drivers.push_back(std::move(entry));
    }
    return drivers;
}

// The host state; the process callback reads it while the client is active, the UI side
// changes it only while the client is inactive or closed. The counts, the size, the rate and
// the index are also read without the mutex by any thread (a reset request closes and opens
// the driver on the run loop while the UI side asks for them): they are atomic.
struct Host
{
    std::mutex mutex; // open, start and close
    JackClientRef client;
    std::atomic<int> index{-1};
    std::atomic<int> inputs{0};
    std::atomic<int> outputs{0};
    std::atomic<int> bufferSize{0};
    std::atomic<double> sampleRate{0.0};
    std::string inputNames[kMaxChannels];
    std::string outputNames[kMaxChannels];
    jack_port_t* inPorts[kMaxChannels] = {};
    jack_port_t* outPorts[kMaxChannels] = {};
    std::unique_ptr<float[]> floats; // inputs then outputs, bufferSize floats each
    float* inFloats[kMaxChannels] = {};
    float* outFloats[kMaxChannels] = {};
    std::atomic<bool> paused{false};
    std::atomic<bool> gone{false};
    std::atomic<BlockProbe> probe{nullptr};
    std::string lastFailure; // why the last open found no client; under the mutex
};

std::string HexStatus(jack_status_t status)
{
    char text[16];
    std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(status));
    return text;
}

Host& State()
{
    static Host host;
    return host;
}

void Silence(jack_nframes_t frames, Host& h)
{
    for (int c = 0; c < h.outputs; ++c)
        if (void* out = jack_port_get_buffer(h.outPorts[c], frames))
            std::fill_n(static_cast<float*>(out), frames, 0.0f);
}

int OnProcess(jack_nframes_t frames, void*)
{
    Host& h = State();
    const int n = static_cast<int>(frames);
    if (h.paused.load() || h.gone.load() || n > h.bufferSize)
    {
        Silence(frames, h);
        return 0;
    }
    BlockProbe probe = h.probe.load();
    if (probe)
        probe(true);
    for (int c = 0; c < h.inputs; ++c)
        ConvertAsioToFloat(kAsioFloat32LSB, jack_port_get_buffer(h.inPorts[c], frames),
                           h.inFloats[c], n);
    ProcessAsioBuffers(h.inFloats, h.outFloats, h.inputs, h.outputs, n);
    for (int c = 0; c < h.outputs; ++c)
        ConvertFloatToAsio(kAsioFloat32LSB, h.outFloats[c],
                           jack_port_get_buffer(h.outPorts[c], frames), n);
    if (probe)
        probe(false);
    return 0;
}

// Driver messages of the interface, as JACK's notices raise them.
constexpr int kMessageResetRequest = 3;

int OnBufferSize(jack_nframes_t frames, void*)
{
    // The buffers were made for the size the driver opened with: a new size asks for a reset.
    if (static_cast<int>(frames) != State().bufferSize && State().client)
        AnswerAsioMessage(kMessageResetRequest, 0);
    return 0;
}

void OnShutdown(void*)
{
    State().gone = true;
    AnswerAsioMessage(kMessageResetRequest, 0);
}

// The physical ports of one direction, at most 32; the list is freed here.
std::vector<std::string> PhysicalPorts(jack_client_t* client, unsigned long flags)
{
    std::vector<std::string> names;
    const char** ports =
        jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | flags);
    for (const char** p = ports; p && *p && names.size() < kMaxChannels; ++p)
        names.emplace_back(*p);
    if (ports)
        jack_free(ports);
    return names;
}

// Also for a client an open elsewhere has closed (it reads null): the state still goes.
void CloseLocked(Host& h)
{
    CloseJackClient(h.client);
    h.index = -1;
    h.inputs = h.outputs = 0;
    h.bufferSize = 0;
    std::fill(std::begin(h.inPorts), std::end(h.inPorts), nullptr);
    std::fill(std::begin(h.outPorts), std::end(h.outPorts), nullptr);
    std::fill(std::begin(h.inFloats), std::end(h.inFloats), nullptr);
    std::fill(std::begin(h.outFloats), std::end(h.outFloats), nullptr);
    h.floats.reset();
    for (std::string& name : h.inputNames)
        name.clear();
    for (std::string& name : h.outputNames)
        name.clear();
    h.gone = false;
}

bool Fail(Host& h, const char* text)
{
    CloseLocked(h);
    ShowMessage(text);
    return false;
}
} // namespace

const std::vector<DriverEntry>& Drivers()
{
    static const std::vector<DriverEntry> drivers = ReadDrivers();
    return drivers;
}

bool OpenDriver(int index)
{
    const std::vector<DriverEntry>& drivers = Drivers();
    Host& h = State();
    std::lock_guard lock(h.mutex);
    if (drivers.empty())
        return false;
    if (h.client && h.index == index && !h.gone.load())
        return true;
    CloseLocked(h);
    if (index < 0 || index >= static_cast<int>(drivers.size()))
    {
        ShowMessage("ASIO Error: Couldn't open driver");
        return false;
    }
    const DriverEntry& entry = drivers[static_cast<size_t>(index)];
    jack_status_t status{};
    h.client = kestrune::OpenJackClient(kClientName, entry.server.c_str(), &status);
    if (!h.client)
    {
        h.lastFailure = (status & JackServerFailed) == 0
                            ? "JACK refused the client (status 0x" + HexStatus(status) + ")"
                        : entry.server.empty()
                            ? std::string("no JACK server is running")
                            : "no JACK server named \"" + entry.server + "\" is running";
        ShowMessage("ASIO Error: Couldn't open driver");
        return false;
    }
    h.lastFailure.clear();
    h.index = index;
    const std::vector<std::string> capture = PhysicalPorts(h.client, JackPortIsOutput);
    const std::vector<std::string> playback = PhysicalPorts(h.client, JackPortIsInput);
    h.inputs = static_cast<int>(capture.size());
    h.outputs = static_cast<int>(playback.size());
    h.bufferSize = static_cast<int>(jack_get_buffer_size(h.client));
    h.sampleRate = jack_get_sample_rate(h.client);
    if (h.bufferSize <= 0)
        return Fail(h, "ASIO Error: getBufferSize call failed");
    if (h.sampleRate <= 0)
        return Fail(h, "ASIO Error: getSampleRate call failed");
    if (jack_set_process_callback(h.client, OnProcess, nullptr) != 0 ||
        jack_set_buffer_size_callback(h.client, OnBufferSize, nullptr) != 0)
        return Fail(h, "ASIO Error: Couldn't initialise driver");
    SetJackServerGoneHandler(h.client, OnShutdown, nullptr);
    // The buffers: the client's ports and one float buffer per channel.
    h.floats.reset(
        new float[static_cast<size_t>(h.inputs + h.outputs) * static_cast<size_t>(h.bufferSize)]());
    for (int c = 0; c < h.inputs; ++c)
    {
        h.inputNames[c] = capture[static_cast<size_t>(c)];
        h.inFloats[c] = h.floats.get() + static_cast<size_t>(c) * h.bufferSize;
        const std::string port = "in_" + std::to_string(c + 1);
        h.inPorts[c] =
            jack_port_register(h.client, port.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        if (!h.inPorts[c])
            return Fail(h, "ASIO Error: Failed to create buffers");
    }
    for (int c = 0; c < h.outputs; ++c)
    {
        h.outputNames[c] = playback[static_cast<size_t>(c)];
        h.outFloats[c] = h.floats.get() + static_cast<size_t>(h.inputs + c) * h.bufferSize;
        const std::string port = "out_" + std::to_string(c + 1);
        h.outPorts[c] = jack_port_register(h.client, port.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                           JackPortIsOutput, 0);
        if (!h.outPorts[c])
            return Fail(h, "ASIO Error: Failed to create buffers");
    }
    return true;
}

std::string LastOpenFailure()
{
    Host& h = State();
    std::lock_guard lock(h.mutex);
    return h.lastFailure;
}

bool StartDriver()
{
    Host& h = State();
    std::lock_guard lock(h.mutex);
    if (!h.client)
        return false;
    if (h.gone.load() || jack_activate(h.client) != 0)
    {
        ShowMessage("ASIO Error : Couldn't start audio stream");
        return false;
    }
    for (int c = 0; c < h.inputs; ++c)
        jack_connect(h.client, h.inputNames[c].c_str(), jack_port_name(h.inPorts[c]));
    for (int c = 0; c < h.outputs; ++c)
        jack_connect(h.client, jack_port_name(h.outPorts[c]), h.outputNames[c].c_str());
    return true;
}

void CloseDriver()
{
    Host& h = State();
    std::lock_guard lock(h.mutex);
    CloseLocked(h);
}

bool SetSampleRate(double rate)
{
    Host& h = State();
    std::lock_guard lock(h.mutex);
    if (!h.client)
    {
        h.sampleRate = rate;
        return true;
    }
    // A JACK server runs at one rate: only that one is had.
    h.sampleRate = jack_get_sample_rate(h.client);
    return static_cast<jack_nframes_t>(rate) == static_cast<jack_nframes_t>(h.sampleRate);
}

double GetSampleRate()
{
    return State().sampleRate;
}
int GetBufferSize()
{
    return State().bufferSize;
}
int GetInputCount()
{
    return State().inputs;
}
int GetOutputCount()
{
    return State().outputs;
}
std::string GetInputChannelName(int channel)
{
    Host& h = State();
    return channel >= 0 && channel < h.inputs ? h.inputNames[channel] : std::string();
}
std::string GetOutputChannelName(int channel)
{
    Host& h = State();
    return channel >= 0 && channel < h.outputs ? h.outputNames[channel] : std::string();
}
bool ShowControlPanel()
{
    Host& h = State();
    std::string name;
    {
        std::lock_guard lock(h.mutex);
        if (!h.client)
            return false;
        name = Drivers()[static_cast<size_t>(h.index.load())].name;
    }
    // A message may wait for the user: it is shown without the host's mutex.
    const std::string text = "\"" + name +
                             "\" is a JACK server and has no control panel: set its sample rate "
                             "and buffer size with JACK's own tools, such as qjackctl or "
                             "jack_bufsize.";
    ShowMessage(text.c_str());
    std::lock_guard lock(h.mutex);
    if (h.client && !h.gone.load())
        h.sampleRate = jack_get_sample_rate(h.client);
    return true;
}

void Pause()
{
    State().paused = true;
}
void Resume()
{
    State().paused = false;
}
int OpenIndex()
{
    return State().index;
}
void SetBlockProbe(BlockProbe probe)
{
    State().probe = probe;
}
} // namespace kestrune::jackhost

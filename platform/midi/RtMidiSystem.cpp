// RtMidi behind the device layer's port interfaces (JACK outputs go through a port of our own).
#include "platform/midi/RtMidiSystem.h"

#include "platform/jack/JackMidiOutPort.h"
#include "platform/midi/MidiMessage.h"

#include <RtMidi.h>
#include <unistd.h>

#include <cstring>
#include <utility>

namespace
{
RtMidi::Api ApiOf(RtMidiSystem::Transport transport)
{
    return transport == RtMidiSystem::Transport::Jack ? RtMidi::UNIX_JACK : RtMidi::LINUX_ALSA;
}

// RtMidi reports errors through this callback once it is set instead of throwing; the port
// keeps the last text for the call that caused it.
void KeepError(RtMidiError::Type, const std::string& text, void* userData)
{
    *static_cast<std::string*>(userData) = text;
}

template <class Api> std::vector<std::string> PortNames(Api& api)
{
    std::vector<std::string> names;
    const unsigned count = api.getPortCount();
    for (unsigned i = 0; i < count; ++i)
        names.push_back(api.getPortName(i));
    return names;
}

// The port's current index: the kept index while it still carries the kept name, else the
// first port of that name.
template <class Api> int FindPort(Api& api, int keptIndex, const std::string& name)
{
    const unsigned count = api.getPortCount();
    if (keptIndex >= 0 && static_cast<unsigned>(keptIndex) < count &&
        api.getPortName(keptIndex) == name)
        return keptIndex;
    for (unsigned i = 0; i < count; ++i)
        if (api.getPortName(i) == name)
            return static_cast<int>(i);
    return -1;
}

class RtMidiInPort : public IMidiInPort
{
  public:
    RtMidiInPort(RtMidi::Api api, const std::string& client, IMidiInSink* sink)
        : m_pSink(sink), m_in(api, client)
    {
        m_in.setErrorCallback(&KeepError, &m_error);
        m_in.ignoreTypes(false, false, false);
        m_in.setCallback(&RtMidiInPort::Receive, this);
    }
    ~RtMidiInPort() override
    {
        // Closing joins RtMidi's input thread (or leaves JACK's process cycle), so no call
        // reaches the sink after this.
        m_in.closePort();
        m_in.cancelCallback();
    }
    RtMidiIn& In() { return m_in; }
    const std::string& Error() const { return m_error; }

  private:
    static void Receive(double, std::vector<unsigned char>* bytes, void* self)
    {
        if (!bytes || bytes->empty())
            return;
        auto* port = static_cast<RtMidiInPort*>(self);
        MidiMessage message;
        if ((*bytes)[0] == 0xF0)
        {
            auto data = std::make_unique<uint8_t[]>(bytes->size());
            std::memcpy(data.get(), bytes->data(), bytes->size());
            message.InitSysex(std::move(data), static_cast<int32_t>(bytes->size()));
        }
        else
        {
            message = MidiMessage::FromStatusByte((*bytes)[0], bytes->size() > 1 ? (*bytes)[1] : 0,
                                                  bytes->size() > 2 ? (*bytes)[2] : 0);
        }
        message.m_port = -1;
        port->m_pSink->OnPortMessage(&message);
    }

    // Set before the RtMidi object exists, whose construction starts the thread that reads it.
    IMidiInSink* const m_pSink;
    std::string m_error;
    RtMidiIn m_in;
};

// The bytes a message puts on the wire: the short form in `bytes`, a block where it is; 0 for
// neither.
size_t WireBytes(const MidiMessage& message, unsigned char bytes[3], const unsigned char** data)
{
    *data = bytes;
    if (message.m_status != 0)
        return static_cast<size_t>(ShortMidiMessageBytes(message, bytes));
    if (!message.IsSysex())
        return 0;
    *data = message.GetSysEx();
    return static_cast<size_t>(message.m_sysExLength);
}

class RtMidiOutPort : public IMidiOutPort
{
  public:
    RtMidiOutPort(RtMidi::Api api, const std::string& client) : m_out(api, client)
    {
        m_out.setErrorCallback(&KeepError, &m_error);
    }
    ~RtMidiOutPort() override { m_out.closePort(); }
    RtMidiOut& Out() { return m_out; }
    const std::string& Error() const { return m_error; }

    bool Send(const MidiMessage& message, CString* error) override
    {
        unsigned char bytes[3];
        const unsigned char* data = nullptr;
        const size_t length = WireBytes(message, bytes, &data);
        if (length == 0)
            return true; // neither a short message nor a block: nothing to send
        m_error.clear();
        m_out.sendMessage(data, length);
        if (m_error.empty())
            return true;
        if (error)
            *error = m_error.c_str();
        return false;
    }

  private:
    std::string m_error;
    RtMidiOut m_out;
};

// A JACK output of our own (RtMidi's JACK output frees its ring while its cycle may read it).
class JackOutPort : public IMidiOutPort
{
  public:
    explicit JackOutPort(std::unique_ptr<JackMidiOutPort> port) : m_port(std::move(port)) {}

    bool Send(const MidiMessage& message, CString* error) override
    {
        unsigned char bytes[3];
        const unsigned char* data = nullptr;
        const size_t length = WireBytes(message, bytes, &data);
        if (length == 0)
            return true;
        std::string text;
        if (m_port->SendBytes(data, length, &text))
            return true;
        if (error)
            *error = text.c_str();
        return false;
    }

  private:
    std::unique_ptr<JackMidiOutPort> m_port;
};
} // namespace

int ShortMidiMessageBytes(const MidiMessage& message, unsigned char bytes[3])
{
    if (message.m_status == 0)
        return 0;
    const uint8_t status = message.GetStatusByte();
    bytes[0] = status;
    bytes[1] = message.m_data1;
    bytes[2] = message.m_data2;
    switch (status & 0xF0)
    {
    case 0xC0:
    case 0xD0:
        return 2;
    case 0xF0:
        break;
    default:
        return 3;
    }
    switch (status)
    {
    case 0xF1:
    case 0xF3:
        return 2;
    case 0xF2:
        return 3;
    default:
        return 1;
    }
}

RtMidiSystem::RtMidiSystem(Transport transport, std::string clientName)
    : m_transport(transport), m_clientName(std::move(clientName))
{
}

void RtMidiSystem::ReadNamesOnce()
{
    std::lock_guard lock(m_mutex);
    if (m_namesRead)
        return;
    m_namesRead = true;
    // Without the sequencer device RtMidi would print its failure on standard error, which
    // is the host's: a machine without one simply has no ports.
    if (m_transport == Transport::AlsaSequencer && access("/dev/snd/seq", R_OK | W_OK) != 0)
        return;
    try
    {
        RtMidiIn in(ApiOf(m_transport), m_clientName);
        std::string error;
        in.setErrorCallback(&KeepError, &error);
        m_inputNames = PortNames(in);
    }
    catch (const RtMidiError&)
    {
        m_inputNames.clear();
    }
    try
    {
        RtMidiOut out(ApiOf(m_transport), m_clientName);
        std::string error;
        out.setErrorCallback(&KeepError, &error);
        m_outputNames = PortNames(out);
    }
    catch (const RtMidiError&)
    {
        m_outputNames.clear();
    }
}

int RtMidiSystem::GetInputCount()
{
    ReadNamesOnce();
    return static_cast<int>(m_inputNames.size());
}

int RtMidiSystem::GetOutputCount()
{
    ReadNamesOnce();
    return static_cast<int>(m_outputNames.size());
}

CString RtMidiSystem::GetInputName(int index)
{
    ReadNamesOnce();
    if (index < 0 || index >= static_cast<int>(m_inputNames.size()))
        return CString();
    return CString(m_inputNames[static_cast<size_t>(index)].c_str());
}

CString RtMidiSystem::GetOutputName(int index)
{
    ReadNamesOnce();
    if (index < 0 || index >= static_cast<int>(m_outputNames.size()))
        return CString();
    return CString(m_outputNames[static_cast<size_t>(index)].c_str());
}

std::unique_ptr<IMidiInPort> RtMidiSystem::OpenInput(int index, IMidiInSink* sink)
{
    ReadNamesOnce();
    if (!sink || index < 0 || index >= static_cast<int>(m_inputNames.size()))
        return nullptr;
    try
    {
        auto port = std::make_unique<RtMidiInPort>(ApiOf(m_transport), m_clientName, sink);
        const int now = FindPort(port->In(), index, m_inputNames[static_cast<size_t>(index)]);
        if (now < 0)
            return nullptr;
        port->In().openPort(static_cast<unsigned>(now),
                            m_clientName + " in " + std::to_string(index));
        if (!port->Error().empty() || !port->In().isPortOpen())
            return nullptr;
        return port;
    }
    catch (const RtMidiError&)
    {
        return nullptr;
    }
}

std::unique_ptr<IMidiOutPort> RtMidiSystem::OpenOutput(int index)
{
    ReadNamesOnce();
    if (index < 0 || index >= static_cast<int>(m_outputNames.size()))
        return nullptr;
    const std::string portName = m_clientName + " out " + std::to_string(index);
    if (m_transport == Transport::Jack)
    {
        auto jack = JackMidiOutPort::Create(m_clientName);
        if (!jack)
            return nullptr;
        const int now = FindPort(*jack, index, m_outputNames[static_cast<size_t>(index)]);
        if (now < 0 || !jack->Open(static_cast<unsigned>(now), portName))
            return nullptr;
        return std::make_unique<JackOutPort>(std::move(jack));
    }
    try
    {
        auto port = std::make_unique<RtMidiOutPort>(ApiOf(m_transport), m_clientName);
        const int now = FindPort(port->Out(), index, m_outputNames[static_cast<size_t>(index)]);
        if (now < 0)
            return nullptr;
        port->Out().openPort(static_cast<unsigned>(now), portName);
        if (!port->Error().empty() || !port->Out().isPortOpen())
            return nullptr;
        return port;
    }
    catch (const RtMidiError&)
    {
        return nullptr;
    }
}

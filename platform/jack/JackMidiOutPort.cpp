// The JACK MIDI output port (see JackMidiOutPort.h).
#include "platform/jack/JackMidiOutPort.h"

#include "platform/jack/JackClient.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <cstdlib>
#include <cstring>

namespace
{
// Room for several long sysex messages between two cycles.
constexpr size_t kRingBytes = 1 << 16;
} // namespace

struct JackMidiOutPort::State
{
    kestrune::JackClientRef client;
    jack_port_t* port = nullptr;
    jack_ringbuffer_t* ring = nullptr;

    // Each message sits in the ring as its length (an int) and its bytes; the sender writes
    // both before the cycle may see the length complete, so a message is taken whole or not.
    static int Process(jack_nframes_t frames, void* self)
    {
        auto* state = static_cast<State*>(self);
        void* buffer = jack_port_get_buffer(state->port, frames);
        if (!buffer)
            return 0;
        jack_midi_clear_buffer(buffer);
        int length = 0;
        while (jack_ringbuffer_peek(state->ring, reinterpret_cast<char*>(&length), sizeof length) ==
                   sizeof length &&
               jack_ringbuffer_read_space(state->ring) >= sizeof length + size_t(length))
        {
            jack_midi_data_t* event = jack_midi_event_reserve(buffer, 0, size_t(length));
            if (!event && jack_midi_get_event_count(buffer) > 0)
                break; // this cycle's buffer is full: the rest goes in the next one
            jack_ringbuffer_read_advance(state->ring, sizeof length);
            if (event)
                jack_ringbuffer_read(state->ring, reinterpret_cast<char*>(event), size_t(length));
            else
                jack_ringbuffer_read_advance(state->ring, size_t(length)); // never fits
        }
        return 0;
    }
};

std::unique_ptr<JackMidiOutPort> JackMidiOutPort::Create(const std::string& clientName)
{
    auto state = std::make_unique<State>();
    state->client = kestrune::OpenJackClient(clientName.c_str());
    if (!state->client)
        return nullptr;
    state->ring = jack_ringbuffer_create(kRingBytes);
    if (!state->ring)
    {
        kestrune::CloseJackClient(state->client);
        return nullptr;
    }
    return std::unique_ptr<JackMidiOutPort>(new JackMidiOutPort(std::move(state)));
}

JackMidiOutPort::JackMidiOutPort(std::unique_ptr<State> state) : m_state(std::move(state)) {}

// Closing deactivates first, which returns only once the process cycle is over and will not
// run again, so the ring is released after the last read of it; the port goes with the client.
JackMidiOutPort::~JackMidiOutPort()
{
    kestrune::CloseJackClient(m_state->client);
    jack_ringbuffer_free(m_state->ring);
}

namespace
{
// The server's MIDI inputs; free() the list.
const char** MidiInputs(jack_client_t* client)
{
    return jack_get_ports(client, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
}
} // namespace

unsigned JackMidiOutPort::getPortCount()
{
    const char** ports = MidiInputs(m_state->client);
    unsigned count = 0;
    while (ports && ports[count])
        ++count;
    std::free(ports);
    return count;
}

std::string JackMidiOutPort::getPortName(unsigned index)
{
    const char** ports = MidiInputs(m_state->client);
    std::string name;
    for (unsigned i = 0; ports && ports[i]; ++i)
        if (i == index)
        {
            name = ports[i];
            break;
        }
    std::free(ports);
    return name;
}

bool JackMidiOutPort::Open(unsigned index, const std::string& portName)
{
    if (m_state->port)
        return false;
    const std::string target = getPortName(index);
    if (target.empty())
        return false;
    m_state->port = jack_port_register(m_state->client, portName.c_str(), JACK_DEFAULT_MIDI_TYPE,
                                       JackPortIsOutput, 0);
    if (!m_state->port)
        return false;
    if (jack_set_process_callback(m_state->client, &State::Process, m_state.get()) != 0 ||
        jack_activate(m_state->client) != 0)
        return false;
    return jack_connect(m_state->client, jack_port_name(m_state->port), target.c_str()) == 0;
}

bool JackMidiOutPort::SendBytes(const unsigned char* data, size_t length, std::string* error)
{
    const int size = static_cast<int>(length);
    if (jack_ringbuffer_write_space(m_state->ring) < sizeof size + length)
    {
        if (error)
            *error = "The JACK MIDI output is full: the message was not sent";
        return false;
    }
    jack_ringbuffer_write(m_state->ring, reinterpret_cast<const char*>(&size), sizeof size);
    jack_ringbuffer_write(m_state->ring, reinterpret_cast<const char*>(data), length);
    return true;
}

// A MIDI output port on a JACK server of its own client: what Send gets goes through a lock-free
// ring to the client's process cycle, which writes it into the port's buffer. RtMidi's own JACK
// output frees that ring while its process callback can still be reading it, so the device layer
// uses this one for JACK outputs; the destructor deactivates the client before anything the
// cycle reads is freed.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

class JackMidiOutPort
{
  public:
    // Null when no JACK server answers.
    static std::unique_ptr<JackMidiOutPort> Create(const std::string& clientName);
    ~JackMidiOutPort();
    JackMidiOutPort(const JackMidiOutPort&) = delete;
    JackMidiOutPort& operator=(const JackMidiOutPort&) = delete;

    // The JACK MIDI inputs this port can be connected to, in the server's order.
    unsigned getPortCount();
    std::string getPortName(unsigned index);
    // Registers the port as `portName` and connects it to input `index`; false on failure.
    bool Open(unsigned index, const std::string& portName);
    // False with a description in error when the ring has no room for the message.
    bool SendBytes(const unsigned char* data, size_t length, std::string* error);

    struct State;

  private:
    explicit JackMidiOutPort(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

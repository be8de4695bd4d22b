// The multichannel driver host on JACK: the process-wide layer between the engine and one
// driver, in the manner of an ASIO host. The driver list is read once from the settings store
// that stands in for the registry: every key below HKEY_LOCAL_MACHINE "software\asio" is one
// driver, named by its value "description" (else the key's name) and naming in its value
// "server" the JACK server it runs on (missing or empty: the default server). Without any key
// the list is one driver, "JACK", on the default server. Nothing a key names is ever loaded: a
// driver is a connection to a running JACK server, never a library.
//
// Opening a driver opens a JACK client on its server without starting one (JackNoStartServer);
// its channels are the server's physical capture ports (the inputs) and playback ports (the
// outputs), at most 32 each, and the client's own ports are connected to them when the driver
// starts. JACK's process callback is the buffer switch: its float buffers (sample type 19)
// become the input floats, the engine renders the output floats (ProcessAsioBuffers), and they
// go back into JACK's buffers; nothing is allocated there. A changed buffer size, or the
// server going away, asks for a reset (PostAsioResetRequest): the callbacks only flag and
// post; the engine restarts the driver on the UI loop, and a driver that cannot be opened
// again leaves nothing chosen.
//
// Pausing (a batch preset change) only flags: the process callback writes silence until the
// driver resumes, so a pause asked for on the audio thread itself never waits for it.
#pragma once

#include <string>
#include <vector>

namespace kestrune::jackhost
{
struct DriverEntry
{
    std::string name;
    std::string server; // empty: the default server
};

// The driver list, built on first use and kept for the process.
const std::vector<DriverEntry>& Drivers();

bool OpenDriver(int index);
// Why the last OpenDriver found no JACK client ("no JACK server is running", or JACK's status);
// empty after one that opened.
std::string LastOpenFailure();
bool StartDriver();
void CloseDriver();
bool SetSampleRate(double rate);
double GetSampleRate();
int GetBufferSize();
int GetInputCount();
int GetOutputCount();
std::string GetInputChannelName(int channel);
std::string GetOutputChannelName(int channel);
void Pause();
void Resume();
// A JACK server has no control panel of a driver's own: its settings are made with JACK's own
// tools. With a driver open this says so in a message naming the driver, then reads the
// server's rate again (a changed buffer size asks for a reset by itself); false without one.
bool ShowControlPanel();
// The index of the open driver, -1 when none.
int OpenIndex();

// Called on the driver thread at the start (true) and end (false) of every buffer switch
// that reaches the engine; a test counts what the thread does in between. Null: none.
using BlockProbe = void (*)(bool begin);
void SetBlockProbe(BlockProbe probe);
} // namespace kestrune::jackhost

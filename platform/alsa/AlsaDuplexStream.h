// The 16-bit stereo duplex stream on ALSA, in the manner of a DirectSound duplex stream.
//
// The device table lists ALSA's PCM hints (snd_device_name_hint): playback devices first,
// then capture devices, each once per direction it names; a device that does not open takes
// no channels and is listed in neither direction; "default" is each direction's default
// device. One stream is open at a time: a capture PCM and a playback PCM of interleaved S16
// stereo with periods of 256 frames and at least 120 ms of buffer. A service thread wakes at
// the timer period and moves as many 256-frame blocks as the looping-buffer clock
// (DuplexStreamModel) and both PCMs allow: each block is read from capture into the input
// side's block, DirectSoundDuplexCallback passes it to the engine and fills the output side's
// block with the engine's output, which is written to playback; both blocks are allocated at
// the open, so a block needs no allocation. The clock paces the stream where the PCM does not
// (the null device never blocks).
//
// Closing joins the service thread; the callback gives up waiting for the engine lock once its
// stream is no longer wanted, and the engine closes without holding its lock, so a pass
// waiting for the lock always ends before the stream is freed. Pausing (a batch preset change)
// only flags: the blocks go on, silent, until it resumes. An exception out of the callback
// leaves its block silent and the stream running; the first of an open stream shows "Error
// closing Direct Sound" (posted to the UI loop).
#pragma once

#include <string>
#include <vector>

namespace kestrune::alsa
{
struct Device
{
    std::string name; // the hint's description (its first line), else the PCM name
    std::string pcm;  // the ALSA PCM name
    int inputChannels = 0;
    int outputChannels = 0;
};

// The device table, built on first use; Rescan builds it again (for tests that change the
// ALSA configuration).
const std::vector<Device>& Devices();
void Rescan();
int DefaultInputDevice();
int DefaultOutputDevice();

// Opens and starts the stream on two table indices (negative: that direction's default; a
// device that does not open falls back to another of its direction). True at once when open.
// Failures show "DirectSound Error: The specified sample rate is not supported" (a rate
// outside 1000..200000) or "DirectSound Error: Direct Sound could not be started", after
// "CDirectSound::OpenStream> insufficient memory" ("... memory 2") when the input (output)
// side's block cannot be allocated.
bool Open(int inputDevice, int outputDevice, int sampleRate);
void Close();
bool IsOpen();
double SampleRate(); // 0 when not open
void Pause();
void Resume();
// The last error code of an open (DuplexStreamModel's codes), 0 after success.
int LastError();

// Called on the service thread at the start (true) and end (false) of every block.
using BlockProbe = void (*)(bool begin);
void SetBlockProbe(BlockProbe probe);
} // namespace kestrune::alsa

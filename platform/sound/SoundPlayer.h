// Plays a sound file for scripts: read by libsndfile, written to an ALSA playback device, on a
// thread of its own. One sound plays at a time; a new one (or Stop) ends the one before. The
// file is opened by name, never through a shell.
#pragma once

#include "platform/mfc/CString.h"

namespace kestrune
{
enum class SoundMode
{
    Async, // returns at once
    Sync,  // returns when the sound has ended
    Loop,  // repeats until stopped
};

class ISoundPlayer
{
  public:
    virtual ~ISoundPlayer() = default;
    // False when the file cannot be read (nothing plays then), or, playing synchronously, when
    // the device could not take it.
    virtual bool Play(const CString& path, SoundMode mode) = 0;
    virtual void Stop() = 0;
};

// The process's player (the ALSA one unless a test replaced it).
ISoundPlayer* GetSoundPlayer();
// Replaces the player; answers the previous one (null restores the ALSA one).
ISoundPlayer* SetSoundPlayer(ISoundPlayer* player);
// The ALSA device the ALSA player opens ("default" unless set; tests use "null").
void SetSoundDevice(const CString& device);
} // namespace kestrune

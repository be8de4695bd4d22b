// CInstIsPlayingBool (type 475): the host transport's playing state. Output 0 answers whether
// the engine plays and triggers on the UI tick after each change; output 1 receives a value
// event with each change (2 playing, 0 stopped) at the moment the block noticed it; output 2
// triggers when the engine releases all its voices, unless that comes within 100 ms of the
// last stop (the release a stop brings with it).
//
// Threads: the change arrives on the audio thread, in the block's time handling under the
// engine lock (CEngineState::SetPlaying); the ticks run on the UI loop, also under the engine
// lock (the central ticker takes it). The pending flag carries a change from the one to the
// other.
#pragma once

#include "engine/CEngineState.h"
#include "engine/CInstTicker.h"
#include "engine/CTimedEventBase.h"

#include <atomic>
#include <cstdint>

// The value event of a playing-state change: 2 playing, 0 stopped, sent through the
// component's output 1.
class CTimedEventPlayingState : public CTimedEventBase
{
  public:
    CTimedEventPlayingState(int32_t value, double time, CInstOutput* output)
        : CTimedEventBase(kTimedEventValue, time), m_value(value)
    {
        m_pTargetOutput = output;
    }
    CString GetName() override { return "Value"; }

    int32_t m_value;
};

class CInstIsPlayingBool : public CInstTicker10, public IPlayingStateListener
{
  public:
    static constexpr int kTypeId = 475;
    // A release of all voices this soon after a stop belongs to the stop.
    static constexpr uint32_t kStopQuietMs = 100;

    CInstIsPlayingBool(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstIsPlayingBool() override;
    const char* GetRuntimeClassName() const override { return "CInstIsPlayingBool"; }
    CString GetName() override;
    CString GetHelp() override;

    void UnregisterFromSynth() override;
    void RegisterWithSynth() override;
    bool R2L_GetBoolean(uint32_t stamp, int outIndex) override;

    // A pending change triggers output 0; a stop noticed here is remembered as the last stop.
    void OnTick() override;
    // The playing state changed (the audio thread): marks the tick's update pending and posts
    // the new state to output 1.
    void OnPlayingChanged(bool playing) override;
    // The engine released all voices: output 2 triggers unless the last stop is that recent.
    void UpdatePlayingState() override;

    bool IsUpdatePending() const { return m_pending.load(); }
    uint32_t GetLastStopTick() const { return m_lastStopTick.load(); }

    // The millisecond tick count (wrapping); timeGetTime when null. For tests.
    using TickClock = uint32_t (*)();
    static void SetTickClock(TickClock clock);

  private:
    void JoinPlayingList();
    void LeavePlayingList();

    std::atomic<bool> m_pending{false};
    std::atomic<uint32_t> m_lastStopTick{0};
};

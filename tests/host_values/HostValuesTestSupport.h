// Helpers of the host values' tests: the bit patterns of both copies of a kind, the values
// the process started with, a listener that logs its calls (name, kind, stamp) and
// unregisters itself from every kind it registered for, and what a tempo change calls.
#pragma once

#include "engine/HostValues.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

namespace hostvaluestest
{
inline uint64_t DoubleBits(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The float copy of a kind as bits, read through its fixed address.
inline uint32_t FloatBitsAt(int kind)
{
    uint32_t bits;
    std::memcpy(&bits, GetHostValueFloatAddress(kind), sizeof bits);
    return bits;
}

struct FirstValues
{
    uint64_t doubles[kHostValueKindCount];
    uint32_t floats[kHostValueKindCount];
};
extern FirstValues g_firstValues; // taken by main before any test ran

struct Call
{
    std::string name;
    int kind;
    uint32_t stamp;
    bool operator==(const Call&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const Call& c)
{
    return out << "{" << c.name << ", " << c.kind << ", " << c.stamp << "}";
}

class RecordingListener : public IPlaybackInfoListener
{
  public:
    RecordingListener(std::string name, CSynth* owner, std::vector<Call>* log,
                      std::initializer_list<int> kinds)
        : IPlaybackInfoListener(owner), m_name(std::move(name)), m_log(log), m_kinds(kinds)
    {
        for (int kind : m_kinds)
            AddPlaybackInfoListener(kind, this);
    }
    ~RecordingListener() override
    {
        for (int kind : m_kinds)
            RemovePlaybackInfoListener(kind, this);
    }
    void OnPlaybackInfoChanged(int kind, uint32_t stamp) override
    {
        m_log->push_back({m_name, kind, stamp});
        if (onCall)
            onCall(kind);
    }
    std::function<void(int kind)> onCall;

  private:
    std::string m_name;
    std::vector<Call>* m_log;
    std::vector<int> m_kinds;
};

// Raises the changed flag of a kind that has a setter by giving it another value.
inline void ChangeHostValue(int kind)
{
    const double now = GetHostValue(kind);
    switch (kind)
    {
    case kHostTempo:
        SetHostTempo(now + 1.0);
        break;
    case kHostPpqPosition:
        SetHostPpqPosition(now + 1.0);
        break;
    case kHostBarStart:
        SetHostBarStart(now + 4.0);
        break;
    case kHostTimeSigNumerator:
        SetHostTimeSigNumerator(static_cast<int32_t>(now) % 16 + 1);
        break;
    case kHostTimeSigDenominator:
        SetHostTimeSigDenominator(static_cast<int32_t>(now) == 4 ? 8 : 4);
        break;
    case kHostOffline:
        SetHostOffline(DoubleBits(now) == 0);
        break;
    case kHostPlaying:
        SetHostPlaying(DoubleBits(now) == 0);
        break;
    default:
        break;
    }
}

// Changes the tempo, notifies, and answers the names of the listeners called, in order
// (`log` is cleared first).
inline std::string NamesCalledOnTempoChange(std::vector<Call>& log)
{
    log.clear();
    ChangeHostValue(kHostTempo);
    NotifyHostValueListeners();
    std::string names;
    for (const Call& call : log)
        names += call.name;
    return names;
}
} // namespace hostvaluestest

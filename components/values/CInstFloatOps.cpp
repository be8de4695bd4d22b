// Float operators (see CInstFloatOps.h).
#include "components/values/CInstFloatOps.h"

#include "components/values/ComponentTexts.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CSynth.h"
#include "engine/ComponentFactory.h"
#include "platform/mfc/CArchive.h"
#include "platform/msgbox/MessageSink.h"
#include "schematic/LinkHops.h"

#include <cmath>
#include <ctime>

namespace
{
// Turns pulled input values into single-precision results and forwards triggers to output 0. A
// pull runs from an output back to the inputs, carrying a stamp; a trigger runs forward with a
// stamp, and a component that has already seen that stamp drops it. Negation and reciprocal
// compute at the pull, while the logarithm, the nine functions and power keep a result beside the
// stamps that tell whether it still holds. The random source draws at a trigger from a per-thread
// state, and the ramp is stepped by a window timer whose entry it must stop before it goes away or
// is detached.
constexpr float kLargestFloat = 3.4028235e38f;

// Every pull and trigger through an operator passes through these, so the connector's own
// operation is inline here (schematic/LinkHops.h): a hop through an operator is one function.
[[gnu::always_inline]] inline float PullFirstFloat(CInst& c, uint32_t stamp)
{
    return link_hops::PullInput0Float(c, stamp);
}

float PullFloat(CInst& c, int inIndex, uint32_t stamp)
{
    // Input 0 takes the inline hop without a bounds test here; a higher index past the last input
    // answers 0. The index must not be negative, as only the upper bound is tested.
    if (inIndex == 0)
        return PullFirstFloat(c, stamp);
    return inIndex < c.GetInputCount()
               ? c.m_inputs[static_cast<size_t>(inIndex)]->R2L_GetFloat(stamp)
               : 0.0f;
}

int32_t PullInt(CInst& c, int inIndex, uint32_t stamp)
{
    return inIndex < c.GetInputCount() ? c.m_inputs[static_cast<size_t>(inIndex)]->R2L_GetInt(stamp)
                                       : 0;
}

void TriggerOutput0(CInst& c, uint32_t stamp)
{
    link_hops::TriggerOutput0(c, stamp);
}

bool HasNoLink(CInst& c, int inIndex)
{
    // An input that does not exist answers false, so the unlink handlers take no action for it.
    return inIndex < c.GetInputCount() &&
           c.m_inputs[static_cast<size_t>(inIndex)]->GetLinkCount() == 0;
}

// The nine functions of CInstFloatMaths, by type id from 410, with their texts.
struct FloatFunction
{
    float (*apply)(float);
    unsigned name;
    unsigned help;
};
float Sin(float x)
{
    return std::sin(x);
}
float Cos(float x)
{
    return std::cos(x);
}
float Tan(float x)
{
    return std::tan(x);
}
// Outside [-1, 1], or for a NaN, the arc functions answer 0.
float Asin(float x)
{
    return x >= -1.0f && x <= 1.0f ? std::asin(x) : 0.0f;
}
float Acos(float x)
{
    return x >= -1.0f && x <= 1.0f ? std::acos(x) : 0.0f;
}
float Atan(float x)
{
    return std::atan(x);
}
float Sinh(float x)
{
    return std::sinh(x);
}
float Cosh(float x)
{
    return std::cosh(x);
}
float Tanh(float x)
{
    return std::tanh(x);
}
constexpr int kFirstFunctionId = 410;
constexpr FloatFunction kFunctions[] = {
    {&Sin, 21848, 21839},  {&Cos, 21849, 21840},  {&Tan, 21850, 21841},
    {&Asin, 21851, 21842}, {&Acos, 21852, 21843}, {&Atan, 21853, 21844},
    {&Sinh, 21854, 21845}, {&Cosh, 21855, 21846}, {&Tanh, 21856, 21847}};

const FloatFunction& FunctionOf(int typeId)
{
    const int k = typeId - kFirstFunctionId;
    // An id outside 410 to 418 falls back to entry 2, the tangent. Id 413 gives 413 - 410 = 3, the
    // arc sine.
    return kFunctions[k >= 0 && k < 9 ? k : 2];
}

// Each thread starts from state 1, so threads that are not seeded draw the same sequence.
thread_local uint32_t t_randomState = 1;
} // namespace

void SeedThreadRandom(uint32_t seed)
{
    t_randomState = seed;
}

int32_t NextThreadRandom()
{
    // Unsigned arithmetic wraps modulo 2^32, which the sequence relies on. From state 1 the new
    // state is 2745024, and shifting it right by 16 answers 41. Results lie in 0 to 32767.
    t_randomState = t_randomState * 214013u + 2531011u;
    return static_cast<int32_t>((t_randomState >> 16) & 0x7FFFu);
}

KESTRUNE_COMPONENT_TEXTS(CInstFloatInv, 21822, 21821)
KESTRUNE_COMPONENT_TEXTS(CInstFloatInvert, 21824, 21823)
KESTRUNE_COMPONENT_TEXTS(CInstFloatLog, 21838, 21837)
KESTRUNE_COMPONENT_TEXTS(CInstFloatPow, 21860, 21859)
KESTRUNE_COMPONENT_TEXTS(CInstFloatRand, 21862, 21861)
KESTRUNE_COMPONENT_TEXTS(CInstFloatSlide, 25382, 25383)

// ---- negation and reciprocal ----

void CInstFloatUnary::L2R_TriggerId(uint32_t stamp, int)
{
    // Quiet: nothing behind it does more with the trigger than keep its stamp.
    if (SetIntIfChanged(static_cast<int32_t>(stamp), &m_lastStamp) && !IsTriggerQuiet())
        TriggerOutput0(*this, stamp);
}

float CInstFloatInv::R2L_GetFloat(uint32_t stamp, int)
{
    const float x = PullFirstFloat(*this, stamp);
    // The test also catches -0, so a zero input gives plain +0 rather than a negative zero.
    return x == 0.0f ? 0.0f : -x;
}

float CInstFloatInvert::R2L_GetFloat(uint32_t stamp, int)
{
    const float x = PullFirstFloat(*this, stamp);
    // A zero of either sign answers the largest finite float instead of dividing; 4 answers 0.25.
    return x == 0.0f ? kLargestFloat : 1.0f / x;
}

// ---- cached functions ----

float CInstFloatCached::Compute(uint32_t stamp)
{
    // Leaves m_stamp alone: a caller that wants the result to count for a stamp must set it
    // itself.
    m_value = Apply(PullFloat(*this, 0, stamp));
    return m_value;
}

void CInstFloatCached::InputUnlinked(int inIndex)
{
    // Recomputes once the last link of input 0 is gone, so the stored value no longer stems from
    // the removed source. No trigger is sent; readers see the change at their next pull.
    if (inIndex == 0 && HasNoLink(*this, 0))
        Compute(NewStamp());
}

float CInstFloatLog::Apply(float x)
{
    // Zero and negative inputs answer 0 instead of minus infinity or NaN; 1000 answers 3.
    return x <= 0.0f ? 0.0f : std::log10(x);
}

void CInstFloatCached::L2R_TriggerId(uint32_t stamp, int)
{
    // The stamp is recorded before any work, so the same trigger arriving by a second path or
    // round a loop ends here.
    if (!SetIntIfChanged(static_cast<int32_t>(stamp), &m_stamp))
        return;
    // Must come before the trigger goes out: a component that pulls back while handling it reads
    // the new value.
    Compute(stamp);
    TriggerOutput0(*this, stamp);
}

// Only the first pull before any trigger computes.
float CInstFloatLog::R2L_GetFloat(uint32_t stamp, int)
{
    if (m_stamp == -2)
    {
        m_stamp = static_cast<int32_t>(stamp);
        Compute(stamp);
    }
    // The stamp is not compared, so later pulls answer the stored value until a trigger or an
    // unlink computes again.
    return m_value;
}

CInstFloatMaths::CInstFloatMaths(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInstFloatCached(static_cast<int16_t>(GetFactoryCreatedAs(typeId)), engine, parent, x, y)
{
}

CString CInstFloatMaths::GetName()
{
    return LoadResourceString(FunctionOf(GetTypeId()).name);
}
CString CInstFloatMaths::GetHelp()
{
    return LoadResourceString(FunctionOf(GetTypeId()).help);
}

float CInstFloatMaths::Apply(float x)
{
    return FunctionOf(GetTypeId()).apply(x);
}

float CInstFloatMaths::R2L_GetFloat(uint32_t stamp, int)
{
    if (m_stamp == -2)
    {
        m_stamp = static_cast<int32_t>(stamp);
        return Compute(stamp);
    }
    // Only the recorded stamp may reuse the stored value. After a trigger with stamp 7, a pull
    // with 7 answers it, while a pull with 8 computes, and so does a second pull with 8, because
    // m_stamp stays 7.
    if (m_stamp == static_cast<int32_t>(stamp))
        return m_value;
    return Compute(stamp);
}

// ---- power ----

// Input 1 raised to the power of input 0.
float CInstFloatPow::Compute(uint32_t stamp)
{
    const float exponent = PullFloat(*this, 0, stamp);
    const float base = PullFloat(*this, 1, stamp);
    // With 3 on input 0 and 2 on input 1 the result is 8. There is no guard on the domain: a
    // negative base with a fractional exponent gives NaN.
    m_value = std::pow(base, exponent);
    return m_value;
}

void CInstFloatPow::L2R_TriggerId(uint32_t stamp, int)
{
    if (!SetIntIfChanged(static_cast<int32_t>(stamp), &m_triggerStamp))
        return;
    Compute(stamp);
    TriggerOutput0(*this, stamp);
}

float CInstFloatPow::R2L_GetFloat(uint32_t stamp, int)
{
    const int32_t s = static_cast<int32_t>(stamp);
    // The first pull before any trigger sets both stamps, so the test below returns the fresh
    // value without computing twice.
    if (m_triggerStamp == -2)
    {
        m_triggerStamp = s;
        m_pullStamp = s;
        Compute(stamp);
    }
    if (m_pullStamp == s)
        return m_value;
    // Recorded before computing, so a pull that comes back through a feedback link with this stamp
    // gets the stored value instead of recursing.
    m_pullStamp = s;
    // A new pull stamp alone is not enough to compute. After a trigger with stamp 5, a pull with 6
    // outside a multi-link send still answers the value computed for 5.
    if (s != m_triggerStamp && IsInMultiLinkSend())
        Compute(stamp);
    return m_value;
}

// ---- random numbers ----

CInstFloatRand::CInstFloatRand(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInst(typeId, engine, parent, x, y), m_value(NextThreadRandom())
{
}

void CInstFloatRand::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (inIndex == 1)
    {
        int32_t seed = PullInt(*this, 1, stamp);
        // A seed of 0, which a missing input also gives, takes the clock instead.
        if (seed == 0)
            seed = static_cast<int32_t>(std::time(nullptr));
        // Seeds the state of the whole thread, so other random components triggered on it continue
        // from this seed too. The stored number stays until input 0 is triggered.
        SeedThreadRandom(static_cast<uint32_t>(seed));
        return;
    }
    if (inIndex != 0 || static_cast<int32_t>(stamp) == m_lastStamp)
        return;
    RenewStamp(&stamp);
    // Keeps the stamp as RenewStamp leaves it, which is the one sent on; the repeat test above
    // compares with that.
    m_lastStamp = static_cast<int32_t>(stamp);
    m_value = NextThreadRandom();
    TriggerOutput0(*this, stamp);
}

int CInstFloatRand::R2L_GetInt(uint32_t, int)
{
    // A pull draws nothing, so all readers between two triggers see the same number.
    return m_value;
}

void CInstFloatRand::LoadBinData(CArchive& ar, int16_t)
{
    // Replaces the number drawn in the constructor, so a loaded component answers what it showed
    // when saved.
    m_value = ar.ReadValue<int32_t>();
}

void CInstFloatRand::SaveBinData(CArchive& ar)
{
    ar << m_value;
}

// ---- ramp ----

CInstFloatSlide::CInstFloatSlide(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInst(typeId, engine, parent, x, y), IAboutToCloseListener(engine)
{
    RegisterWithParentModule();
    IAboutToCloseListener::Register();
    QueueForAfterLoad();
}

CInstFloatSlide::~CInstFloatSlide()
{
    // The timer entry was started with this object as its receiver, so it must stop before the
    // object is gone.
    StopTimer();
    IAboutToCloseListener::Unregister();
    if (!IsEngineShuttingDown())
        UnregisterFromParentModule();
}

void CInstFloatSlide::StopTimer()
{
    if (!m_pTimer)
        return;
    StopWindowsTimer(m_pTimer);
    delete m_pTimer;
    // A null pointer is the mark that no ramp runs; starting and ticking both test it.
    m_pTimer = nullptr;
}

void CInstFloatSlide::StartIfNeeded()
{
    if (m_value == m_target)
        return;
    // A zero step or period would never reach the target, so no timer starts. The pointer test
    // keeps a change of step during a ramp from starting a second timer.
    if (m_step != 0.0f && m_periodMs != 0 && !m_pTimer)
        m_pTimer = StartWindowsTimer(new WindowsTimerEntry, m_periodMs, this);
}

void CInstFloatSlide::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    switch (inIndex)
    {
    case 0:
        StopTimer();
        m_target = PullFloat(*this, 0, stamp);
        // The first target is taken over at once and announced, as there is no earlier value to
        // ramp from.
        if (!m_hasValue)
        {
            m_value = m_target;
            m_hasValue = true;
            RenewStamp(&stamp);
            TriggerOutput0(*this, stamp);
            return;
        }
        break;
    case 1:
    {
        StopTimer();
        const int32_t period = PullInt(*this, 1, stamp);
        // Periods below 1 become 0, which keeps the timer off until a usable period arrives.
        m_periodMs = period < 1 ? 0 : period;
        break;
    }
    case 2:
        m_step = PullFloat(*this, 2, stamp);
        break;
    case 3:
        // Moves the current value without a trigger and without starting a ramp; a timer already
        // running goes on from the new value.
        m_value = PullFloat(*this, 3, stamp);
        return;
    default:
        return;
    }
    StartIfNeeded();
}

void CInstFloatSlide::OnWindowsTimer(WindowsTimerEntry*)
{
    if (!m_pTimer)
    {
        kestrune::ShowMessage("Error: Timer trigger when inactive");
        return;
    }
    CSynth* synth = GetSynth();
    if (synth)
        LockEngine();
    // The sign of the step is ignored and the direction comes from the target. From 0 to 1 with
    // step -0.4 the ticks give 0.4, 0.8 and then 1, the overshoot being cut back to the target.
    const float magnitude = std::fabs(m_step);
    const float step = m_value > m_target ? -magnitude : magnitude;
    m_value += step;
    if (step > 0.0f && m_value > m_target)
        m_value = m_target;
    else if (step < 0.0f && m_value < m_target)
        m_value = m_target;
    // Stops before triggering: if a receiver sets a new target in response, the ramp it starts is
    // not cancelled here.
    if (m_value == m_target || m_step == 0.0f)
        StopTimer();
    TriggerOutput0(*this, NewStamp());
    if (synth)
        UnlockEngine();
}

float CInstFloatSlide::R2L_GetFloat(uint32_t, int)
{
    return m_value;
}

void CInstFloatSlide::InputUnlinked(int inIndex)
{
    // Input 3 is left out because it only sets the current value, which a running ramp does not
    // depend on.
    if (inIndex >= 0 && inIndex <= 2 && HasNoLink(*this, inIndex))
        StopTimer();
}

// At the end of a load the output stands at the target: no ramp.
void CInstFloatSlide::ReLinkStreamInputs()
{
    m_target = PullFloat(*this, 0, NewStamp());
    // The next trigger on input 0 therefore ramps from the loaded value instead of jumping.
    m_hasValue = true;
    m_value = m_target;
    const int32_t period = PullInt(*this, 1, NewStamp());
    m_periodMs = period < 1 ? 0 : period;
    m_step = PullFloat(*this, 2, NewStamp());
}

void CInstFloatSlide::UnregisterFromSynth()
{
    StopTimer();
}

void CInstFloatSlide::Detach()
{
    UnregisterFromSynth();
    IAboutToCloseListener::Unregister();
    UnregisterFromParentModule();
    CInst::Detach();
}

void CInstFloatSlide::Reattach()
{
    // The base comes back first, as it is the last to go in Detach. A ramp stopped by Detach does
    // not resume here; it takes a trigger on input 0, 1 or 2.
    CInst::Reattach();
    RegisterWithSynth();
    IAboutToCloseListener::Register();
    RegisterWithParentModule();
}

void CInstFloatSlide::OnAboutToClose()
{
    StopTimer();
}

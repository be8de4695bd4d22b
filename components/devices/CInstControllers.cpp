// The game-controller components (see CInstControllers.h).
#include "components/devices/CInstControllers.h"

#include "components/values/ComponentTexts.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"

#include <algorithm>
#include <cmath>

// Polls game controllers and turns what changed into output triggers. The three pad components
// share a ticker base: input triggers open or close the device link, OnTick copies the polled
// state into members and triggers outputs, and the R2L getters answer from those members without
// touching the device. State is therefore stored before the trigger that announces it, since
// whatever the trigger reaches may pull at once. The joystick list has no tick and refreshes only
// when its input is triggered.
KESTRUNE_COMPONENT_TEXTS(CInstDirectInputJoystick, 26430, 26431)
KESTRUNE_COMPONENT_TEXTS(CInstDirectInputJoystickList, 26421, 26422)
KESTRUNE_COMPONENT_TEXTS(CInstLynxmotionPS2Controller, 22959, 22958)
KESTRUNE_COMPONENT_TEXTS(CInstXBox360, 26262, 26263)

CInstControllerTicker::CInstControllerTicker(int16_t typeId, CSynth* engine, CInstCustom* parent,
                                             int x, int y)
    : CInstTicker10(typeId, engine, parent, x, y)
{
    QueueForAfterLoad();
}

// Counts how often this object stands in the central ticker's list. The list holds base pointers,
// so the cast makes the comparison use the address of that base part, which can differ from this.
int CInstControllerTicker::TickerEntries() const
{
    const auto& tickers = IWindowsTicker<10>::CentralTicker::Get().GetTickers();
    return static_cast<int>(
        std::count(tickers.begin(), tickers.end(), static_cast<const IWindowsTicker<10>*>(this)));
}

// The unregister step of these components leaves the ticker alone, so the register step of a
// reattach must not add a second entry.
void CInstControllerTicker::RegisterWithSynth()
{
    if (TickerEntries() == 0)
        CInstTicker10::RegisterWithSynth();
}

// Announces every output after a relink, each under a stamp of its own, so that newly linked
// readers pull the present values.
void CInstControllerTicker::ReLinkStreamInputs()
{
    for (int out = 0; out < GetOutputCount(); ++out)
        TriggerOutput(out, NewStamp());
}

bool CInstControllerTicker::TriggersOnInput(int)
{
    return false;
}

void CInstControllerTicker::TriggerOutput(int outIndex, uint32_t stamp)
{
    if (CInstOutput* out = GetOutput(outIndex))
        out->L2R_TriggerId(stamp);
}

// The pull helpers give false or 0 when the input does not exist, so callers need no check of
// their own.
bool CInstControllerTicker::PullBoolean(int inIndex, uint32_t stamp)
{
    CInstInput* in = GetInput(inIndex);
    return in && in->R2L_GetBoolean(stamp);
}

int CInstControllerTicker::PullInt(int inIndex, uint32_t stamp)
{
    CInstInput* in = GetInput(inIndex);
    return in ? in->R2L_GetInt(stamp) : 0;
}

float CInstControllerTicker::PullFloat(int inIndex, uint32_t stamp)
{
    CInstInput* in = GetInput(inIndex);
    return in ? in->R2L_GetFloat(stamp) : 0.0f;
}

// Tells an unlinked input from a linked one that happens to read 0, which the pull helpers cannot
// do.
bool CInstControllerTicker::InputLinked(int inIndex)
{
    CInstInput* in = GetInput(inIndex);
    return in && !in->m_links.empty();
}

// ---- the joystick ----------------------------------------------------------------------------

CInstDirectInputJoystick::CInstDirectInputJoystick(int16_t typeId, CSynth* engine,
                                                   CInstCustom* parent, int x, int y)
    : CInstControllerTicker(typeId, engine, parent, x, y)
{
}

CInstDirectInputJoystick::~CInstDirectInputJoystick()
{
    m_link.Close();
}

// Closes the device; the open flag and the outputs stay as they are, and so does the ticker.
void CInstDirectInputJoystick::UnregisterFromSynth()
{
    m_link.Close();
}

bool CInstDirectInputJoystick::R2L_GetBoolean(uint32_t, int outIndex)
{
    return outIndex == 0 && m_open;
}

// Reads 0 on all outputs while the joystick is off, although m_last keeps the last polled state.
float CInstDirectInputJoystick::R2L_GetFloat(uint32_t, int outIndex)
{
    if (!m_open)
        return 0.0f;
    // Raw axes run from 0 to 65535 with the centre at 32767: 0 gives -1, 32767 gives 0, and 65535
    // gives slightly more than 1, which the clamp cuts off.
    if (outIndex >= 2 && outIndex <= 9)
        return std::clamp(static_cast<float>(m_last.axes[outIndex - 2]) / 32767.0f - 1.0f, -1.0f,
                          1.0f);
    if (outIndex >= 10 && outIndex <= 13)
    {
        // Hats come in hundredths of a degree: 9000 gives 90.0. From 36000 up the value is no
        // direction, and the output reads -1.
        const uint32_t raw = m_last.hats[outIndex - 10];
        return raw >= 36000 ? -1.0f : static_cast<float>(raw) / 100.0f;
    }
    return 0.0f;
}

std::vector<int32_t>* CInstDirectInputJoystick::R2L_GetIntArray(uint32_t, int outIndex)
{
    return outIndex == 1 ? &m_buttons : nullptr;
}

void CInstDirectInputJoystick::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (inIndex != 1)
        return; // a new id takes effect at the next switch-on
    // Only a change of the switch acts. A repeated on leaves an open device alone, so a new id
    // needs an off and then an on. After a failed open m_open is still false, and the next on
    // tries again.
    const bool on = PullBoolean(1, stamp);
    if (on == m_open)
        return;
    if (on)
    {
        CInstInput* id = GetInput(0);
        m_open = m_link.Open(id ? id->R2L_GetString(stamp).Str() : std::string());
    }
    else
    {
        m_open = false;
        m_link.Close();
    }
    // Also sent when the open failed, so a listener learns that output 0 still reads false.
    TriggerOutput(0, NewStamp());
}

void CInstDirectInputJoystick::OnTick()
{
    if (!m_open)
        return;
    const kestrune::JoystickState* state = m_link.Poll();
    if (!state)
        return;
    // The old state is copied before m_last is overwritten, and m_last is complete before the
    // first trigger: a reader that pulls several axes during one trigger gets them all from the
    // same poll.
    const kestrune::JoystickState previous = m_last;
    m_last = *state;
    const uint32_t stamp = NewStamp();
    // Changes are found on the raw values.
    for (int k = 0; k < 8; ++k)
        if (m_last.axes[k] != previous.axes[k])
            TriggerOutput(2 + k, stamp);
    for (int k = 0; k < 4; ++k)
        if (m_last.hats[k] != previous.hats[k])
            TriggerOutput(10 + k, stamp);
    bool changed = false;
    for (size_t k = 0; k < 32; ++k)
    {
        // Bit 7 marks a pressed button: 0x80 gives 1, 0x7F gives 0. The shift binds tighter than
        // the mask. m_buttons must hold at least 32 entries.
        const int32_t pressed = m_last.buttons[k] >> 7 & 1;
        if (pressed != m_buttons[k])
        {
            m_buttons[k] = pressed;
            changed = true;
        }
    }
    // The buttons leave as one array, so several changes in a tick cause a single trigger, after
    // the whole array is up to date.
    if (changed)
        TriggerOutput(1, stamp);
}

// ---- the joystick list -----------------------------------------------------------------------

std::vector<CString>* CInstDirectInputJoystickList::R2L_GetStringArray(uint32_t, int outIndex)
{
    std::vector<CString>* list = outIndex == 0 ? &m_names : outIndex == 1 ? &m_ids : nullptr;
    // An empty list is reported as null, the same as an output that has no list.
    return list && !list->empty() ? list : nullptr;
}

void CInstDirectInputJoystickList::L2R_TriggerId(uint32_t, int inIndex)
{
    if (inIndex != 0)
        return;
    std::vector<std::string> names, ids;
    EnumerateGameControllers(names, ids);
    // Both lists are replaced before either output is triggered, so a reader pulling both gets the
    // results of one enumeration.
    m_names.assign(names.begin(), names.end());
    m_ids.assign(ids.begin(), ids.end());
    const uint32_t stamp = NewStamp();
    for (int out = 0; out < 2; ++out)
        if (CInstOutput* output = GetOutput(out))
            output->L2R_TriggerId(stamp);
}

// ---- the Lynxmotion PS2 pad ------------------------------------------------------------------

CInstLynxmotionPS2Controller::CInstLynxmotionPS2Controller(int16_t typeId, CSynth* engine,
                                                           CInstCustom* parent, int x, int y)
    : CInstControllerTicker(typeId, engine, parent, x, y)
{
}

CInstLynxmotionPS2Controller::~CInstLynxmotionPS2Controller()
{
    m_link.Close();
}

// Closes the device; the next tick finds none and shows it.
void CInstLynxmotionPS2Controller::UnregisterFromSynth()
{
    m_link.Close();
}

bool CInstLynxmotionPS2Controller::R2L_GetBoolean(uint32_t, int outIndex)
{
    if (outIndex == 0)
        return m_connected;
    return outIndex >= 1 && outIndex <= 12 && m_buttons[static_cast<size_t>(outIndex - 1)];
}

int CInstLynxmotionPS2Controller::R2L_GetInt(uint32_t, int outIndex)
{
    return outIndex == 13 ? m_hat : 0;
}

float CInstLynxmotionPS2Controller::R2L_GetFloat(uint32_t, int outIndex)
{
    return outIndex >= 14 && outIndex <= 17 ? m_sticks[static_cast<size_t>(outIndex - 14)] : 0.0f;
}

// A trigger on input 0 opens the device whatever value the input carries. Output 0 is triggered on
// success and on failure alike.
void CInstLynxmotionPS2Controller::L2R_TriggerId(uint32_t, int inIndex)
{
    if (inIndex != 0)
        return;
    const uint32_t stamp = NewStamp();
    m_connected = m_link.Open(m_error);
    TriggerOutput(0, stamp);
}

void CInstLynxmotionPS2Controller::OnTick()
{
    // The link can lose its device between ticks, for example through UnregisterFromSynth, so the
    // flag is brought in line with it first and output 0 tells of the change.
    if (m_link.HoldsDevice() != m_connected)
    {
        m_connected = m_link.HoldsDevice();
        TriggerOutput(0, NewStamp());
    }
    if (!m_connected || !m_link.Poll())
        return;
    const PadState& state = m_link.State();
    uint32_t stamp = NewStamp();
    for (size_t k = 0; k < 12; ++k)
    {
        const bool pressed = state.buttons[k] != 0;
        if (pressed != m_buttons[k])
        {
            m_buttons[k] = pressed;
            TriggerOutput(1 + static_cast<int>(k), stamp);
        }
    }
    const int hat = HatDegrees(state.hat);
    if (hat != m_hat)
    {
        m_hat = hat;
        TriggerOutput(13, stamp);
    }
    // The axes in reverse order, 2 and 0 inverted (the pad's vertical axes grow downward).
    const auto raw = [&](int k) { return static_cast<float>(state.axes[k]) / 32767.0f; };
    // Output 14 takes axis 3, 15 axis 2, 16 axis 1 and 17 axis 0. For axis 3 a raw 0 gives -1,
    // 32767 gives 0 and 65535 just over 1, hence the upper limit; the inverted axes overshoot at
    // the other end and are limited at -1.
    const std::array<float, 4> sticks = {
        std::min(raw(3) - 1.0f, 1.0f), std::max(1.0f - raw(2), -1.0f),
        std::min(raw(1) - 1.0f, 1.0f), std::max(1.0f - raw(0), -1.0f)};
    // Changes are noted first and triggered only after all four sticks are stored, so a trigger
    // for one stick cannot expose an old value of another.
    std::array<bool, 4> changed{};
    for (size_t k = 0; k < 4; ++k)
        changed[k] = !(sticks[k] == m_sticks[k]); // a NaN counts as a change
    m_sticks = sticks;
    stamp = NewStamp();
    for (size_t k = 0; k < 4; ++k)
        if (changed[k])
            TriggerOutput(14 + static_cast<int>(k), stamp);
}

// ---- the Xbox 360 pad ------------------------------------------------------------------------

CInstXBox360::CInstXBox360(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInstControllerTicker(typeId, engine, parent, x, y)
{
}

// Stops both motors before letting go of the pad, while the link can still pass the command on.
CInstXBox360::~CInstXBox360()
{
    m_link.SetRumble(0, 0);
    m_link.Disconnect();
}

// While disconnected every output reads false, whatever m_buttons still holds from the last poll.
bool CInstXBox360::R2L_GetBoolean(uint32_t, int outIndex)
{
    if (!m_connected)
        return false;
    if (outIndex == 0)
        return true;
    return outIndex >= 1 && outIndex <= 14 && m_buttons[static_cast<size_t>(outIndex - 1)];
}

float CInstXBox360::R2L_GetFloat(uint32_t, int outIndex)
{
    if (!m_connected || outIndex < 15 || outIndex > 20)
        return 0.0f;
    return m_analog[static_cast<size_t>(outIndex - 15)];
}

void CInstXBox360::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    switch (inIndex)
    {
    case 1:
        if (PullBoolean(1, stamp))
            Connect();
        else
            Disconnect();
        break;
    case 2:
    case 3:
        ApplyRumble(stamp);
        break;
    default:
        break;
    }
}

// Sends both motor values on each call, since the link takes them as a pair; a change on one input
// therefore pulls the other too. Values outside 0 to 1 are clamped.
void CInstXBox360::ApplyRumble(uint32_t stamp)
{
    m_link.SetRumble(std::clamp(PullFloat(2, stamp), 0.0f, 1.0f),
                     std::clamp(PullFloat(3, stamp), 0.0f, 1.0f));
}

void CInstXBox360::Connect()
{
    // A second on while connected ends here and triggers nothing. The library check comes first,
    // so it runs even then.
    if (!CheckXInputLibrary(true, true) || m_connected)
        return;
    const uint32_t stamp = NewStamp();
    if (m_link.Open(PullInt(0, stamp)))
    {
        m_connected = true;
        // Each applies both motor values.
        if (InputLinked(2))
            ApplyRumble(stamp);
        if (InputLinked(3))
            ApplyRumble(stamp);
    }
    else
    {
        m_connected = false;
    }
    TriggerOutput(0, stamp);
}

// Clears m_connected before triggering, because the getters look at it: readers woken by the 21
// triggers then pull false and 0 instead of the last pad state.
void CInstXBox360::Disconnect()
{
    if (!m_connected)
        return;
    m_connected = false;
    m_link.Disconnect();
    const uint32_t stamp = NewStamp();
    for (int out = 0; out <= 20; ++out)
        TriggerOutput(out, stamp);
}

void CInstXBox360::OnTick()
{
    if (!m_connected)
        return;
    // A failed poll counts as a lost pad. Ticks do not reconnect; that takes another trigger on
    // input 1 with a true value.
    if (!m_link.Poll())
    {
        Disconnect();
        return;
    }
    m_link.RenewRumble();
    const kestrune::GamePadState& state = m_link.State();
    // Entry k is the mask for output k + 1: 0x1000 drives output 1 and 0x0080 output 14. The order
    // must match the outputs, as m_buttons is indexed the same way.
    static constexpr uint16_t kBits[14] = {0x1000, 0x2000, 0x4000, 0x8000, 0x0001, 0x0002, 0x0004,
                                           0x0008, 0x0100, 0x0200, 0x0010, 0x0020, 0x0040, 0x0080};
    uint32_t stamp = NewStamp();
    for (size_t k = 0; k < 14; ++k)
    {
        const bool pressed = (state.buttons & kBits[k]) != 0;
        if (pressed != m_buttons[k])
        {
            m_buttons[k] = pressed;
            TriggerOutput(1 + static_cast<int>(k), stamp);
        }
    }
    // A thumb value of -32768 would give slightly less than -1 and is cut there; 32767 gives
    // exactly 1.
    const auto thumb = [](int16_t v) { return std::max(static_cast<float>(v) / 32767.0f, -1.0f); };
    m_analog = {thumb(state.thumbLX),
                thumb(state.thumbLY),
                thumb(state.thumbRX),
                thumb(state.thumbRY),
                static_cast<float>(state.leftTrigger) / 255.0f,
                static_cast<float>(state.rightTrigger) / 255.0f};
    stamp = NewStamp();
    // Unlike the buttons, the six analog outputs are triggered on every successful poll, changed
    // or not.
    for (int out = 15; out <= 20; ++out)
        TriggerOutput(out, stamp);
}

// The Wiimote components (see CInstWiimote.h).
#include "components/devices/CInstWiimote.h"

#include "components/values/ComponentTexts.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"

#include <algorithm>

// One component owns a Wiimote kit and two readers borrow it. Connecting puts the kit's pointer
// into a list shared by the process, and the kit's place there is the number by which the IR and
// Nunchuck components find it. The owner polls the kit on its tick and copies buttons and motion
// into fields, and the R2L getters answer from those copies. The readers take their copy from the
// kit's state when their input 0 is triggered. The list does not own its kits, so a kit has to
// leave it before its component is destroyed.
KESTRUNE_COMPONENT_TEXTS(CInstWiimote, 26114, 26113)
KESTRUNE_COMPONENT_TEXTS(CInstWiimoteIR, 26165, 26164)
KESTRUNE_COMPONENT_TEXTS(CInstWiiNunchuck, 26195, 26194)

using kestrune::IWiimoteKit;
using kestrune::WiimoteState;
namespace Change = kestrune::WiimoteChange;

std::vector<IWiimoteKit*>& ConnectedWiimoteList()
{
    // A function-local static is built on the first call, so the list exists by the time any
    // component asks for it, whatever the order of static set-up.
    static std::vector<IWiimoteKit*> list;
    return list;
}

namespace
{
void TriggerOutputOf(CInst* c, int outIndex, uint32_t stamp)
{
    if (CInstOutput* out = c->GetOutput(outIndex))
        out->L2R_TriggerId(stamp);
}

// Output k + 1's button bit.
constexpr uint16_t kButtonBits[11] = {0x0800, 0x0400, 0x0008, 0x0004, 0x0001, 0x0002,
                                      0x1000, 0x0010, 0x8000, 0x0200, 0x0100};
} // namespace

CInstWiimote::CInstWiimote(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInstControllerTicker(typeId, engine, parent, x, y), m_kit(kestrune::MakeWiimoteKit())
{
    // The callback is a static function that gets the kit as an argument, so it holds no pointer
    // to this component.
    m_kit->SetChangeCallback(&CInstWiimote::OnKitChange, Change::kComponentMask);
}

CInstWiimote::~CInstWiimote()
{
    // The kit leaves the list before the unique_ptr destroys it; otherwise a reader's Select could
    // hand out a dangling pointer. For a kit that never connected, this erases nothing.
    std::erase(ConnectedWiimoteList(), m_kit.get());
    m_kit->Disconnect();
}

void CInstWiimote::OnKitChange(IWiimoteKit& kit, uint32_t changes, const WiimoteState& state)
{
    // This step does not return, so changes reported together with the connection are still
    // handled below. A balance board keeps the report mode it has.
    if ((changes & Change::kConnected) && state.extensionType != kestrune::kWiimoteBalanceBoard)
        kit.SetReportMode(state.extensionConnected ? kestrune::kWiimoteReportIrExtension
                                                   : kestrune::kWiimoteReportIr);
    // The Motion Plus tests come before the general extension tests and return, so a change set
    // holding one of them does not also switch the report mode further down.
    if (changes & Change::kMotionPlusDetected)
        return;
    if (changes & Change::kMotionPlusExtensionConnected)
    {
        if (kit.MotionPlusEnabled())
            kit.ReinitExtension();
        return;
    }
    if (changes & Change::kMotionPlusExtensionDisconnected)
        return;
    if (changes & (Change::kNunchuckConnected | Change::kClassicConnected |
                   Change::kBalanceConnected | Change::kMotionPlusConnected))
    {
        // The state is read afresh from the kit rather than taken from the argument, and a balance
        // board is again left alone.
        const WiimoteState& now = kit.State();
        if (!(now.extensionConnected && now.extensionType == kestrune::kWiimoteBalanceBoard))
            kit.SetReportMode(kestrune::kWiimoteReportIrExtension);
    }
    else if (changes & Change::kExtensionDisconnected)
    {
        kit.SetReportMode(kestrune::kWiimoteReportIr);
    }
}

void CInstWiimote::Leave()
{
    std::erase(ConnectedWiimoteList(), m_kit.get());
}

// Disconnects the kit and gives up the number; the connected flag stays as it is, and the
// component stays on the ticker.
void CInstWiimote::UnregisterFromSynth()
{
    m_kit->Disconnect();
    m_number = 0;
    Leave();
    // The number is set to 0 before the trigger, so whoever reads output 17 in response gets 0. A
    // reader given 0 looks up index -1 and selects nothing.
    TriggerOutput(17, NewStamp());
}

bool CInstWiimote::R2L_GetBoolean(uint32_t, int outIndex)
{
    if (outIndex == 0)
        return m_connected;
    return outIndex >= 1 && outIndex <= 11 && m_buttons[static_cast<size_t>(outIndex - 1)];
}

int CInstWiimote::R2L_GetInt(uint32_t, int outIndex)
{
    return outIndex == 17 ? m_number : 0;
}

float CInstWiimote::R2L_GetFloat(uint32_t, int outIndex)
{
    return outIndex >= 12 && outIndex <= 16 ? m_motion[static_cast<size_t>(outIndex - 12)] : 0.0f;
}

void CInstWiimote::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (inIndex == 0)
    {
        // The value at input 0 is not read: a trigger alone asks for a connection.
        Connect();
        return;
    }
    CInstInput* in = GetInput(inIndex);
    if (!in)
        return;
    if (inIndex >= 1 && inIndex <= 4)
    {
        // The kit takes the four LEDs as one mask, so a trigger on one LED input reads all four
        // again. With inputs 1 and 3 true the mask is 1 | 4 = 5.
        unsigned mask = 0;
        for (int led = 0; led < 4; ++led)
            if (CInstInput* input = GetInput(1 + led); input && input->R2L_GetBoolean(stamp))
                mask |= 1u << led;
        m_kit->SetLeds(mask);
    }
    else if (inIndex == 5)
    {
        m_kit->SetRumble(in->R2L_GetBoolean(stamp));
    }
}

void CInstWiimote::Connect()
{
    // A kit that is already connected stops here, so it cannot enter the list twice. A failed
    // attempt changes neither the fields nor the list.
    if (m_kit->IsConnected() || !m_kit->Connect())
        return;
    // Lights all four LEDs, which stay so until an LED input is sent.
    m_kit->SetLeds(0x0F);
    m_connected = true;
    m_kit->ReinitExtension();
    ConnectedWiimoteList().push_back(m_kit.get());
    // The size after the push is the kit's 1-based place: the first to connect gets 1.
    m_number = static_cast<int>(ConnectedWiimoteList().size());
    const uint32_t stamp = NewStamp();
    // Triggering input 1 sends the whole LED mask, so inputs 2 to 4 get no turn of their own here.
    for (int in : {1, 5})
        if (InputLinked(in))
            L2R_TriggerId(stamp, in);
    TriggerOutput(0, stamp);
}

void CInstWiimote::OnTick()
{
    if (m_kit->ConnectionLost())
    {
        // The flag makes output 0 fire once for a lost connection and not again on each later
        // tick.
        if (m_connected)
        {
            m_connected = false;
            TriggerOutput(0, NewStamp());
        }
        return;
    }
    // When the kit has nothing new, the outputs stay quiet and the fields keep their last values.
    if (m_kit->RefreshState() == 0 || !m_kit->IsConnected())
        return;
    const WiimoteState& state = m_kit->State();
    uint32_t stamp = NewStamp();
    for (size_t k = 0; k < 11; ++k)
    {
        // Buttons fire on a change only. If the state goes from 0 to 0x0808, k = 0 and k = 2
        // differ, so outputs 1 and 3 are triggered under the same stamp.
        const bool pressed = (state.buttons & kButtonBits[k]) != 0;
        if (pressed != m_buttons[k])
        {
            m_buttons[k] = pressed;
            TriggerOutput(1 + static_cast<int>(k), stamp);
        }
    }
    // The order must match outputs 12 to 16, since R2L_GetFloat indexes by outIndex - 12. Unlike
    // the buttons, these outputs are triggered on every refresh, changed or not.
    m_motion = {state.pitch, state.roll, state.accelX, state.accelY, state.accelZ};
    stamp = NewStamp();
    for (int out = 12; out <= 16; ++out)
        TriggerOutput(out, stamp);
    TriggerOutput(17, NewStamp());
}

// ---- IR and Nunchuck -------------------------------------------------------------------------

CInstWiimoteReader::CInstWiimoteReader(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                       int y)
    : CInst(typeId, engine, parent, x, y)
{
    QueueForAfterLoad();
}

void CInstWiimoteReader::TriggerOutput(int outIndex, uint32_t stamp)
{
    TriggerOutputOf(this, outIndex, stamp);
}

void CInstWiimoteReader::ReLinkStreamInputs()
{
    for (int out = 0; out < GetOutputCount(); ++out)
        TriggerOutput(out, NewStamp());
}

const IWiimoteKit* CInstWiimoteReader::Select(uint32_t stamp)
{
    CInstInput* in = GetInput(0);
    // Input 0 counts from 1. With one Wiimote listed, number 1 gives index 0 and its kit, while 0,
    // 2 or a missing input give null. The pointer belongs to the Wiimote component, so callers use
    // it at once and do not keep it.
    const int index = (in ? in->R2L_GetInt(stamp) : 0) - 1;
    const std::vector<IWiimoteKit*>& list = ConnectedWiimoteList();
    const IWiimoteKit* kit = index >= 0 && index < static_cast<int>(list.size())
                                 ? list[static_cast<size_t>(index)]
                                 : nullptr;
    m_selected = kit != nullptr;
    return kit;
}

// Selects again (none, now that input 0 has no link); the values stay until the next trigger.
void CInstWiimoteReader::InputUnlinked(int)
{
    Select(NewStamp());
    TriggerOutput(0, NewStamp());
}

bool CInstWiimoteIR::R2L_GetBoolean(uint32_t, int outIndex)
{
    if (outIndex == 0)
        return m_selected;
    // Outputs 1 to 12 are four groups of found, x and y. Output 7 gives (7 - 1) % 3 = 0 and (7 -
    // 1) / 3 = 2, the found flag of the third dot.
    return outIndex >= 1 && outIndex <= 12 && (outIndex - 1) % 3 == 0 &&
           m_dots[static_cast<size_t>((outIndex - 1) / 3)].found;
}

float CInstWiimoteIR::R2L_GetFloat(uint32_t, int outIndex)
{
    if (outIndex < 2 || outIndex > 12 || (outIndex - 1) % 3 == 0)
        return 0.0f;
    const kestrune::WiimoteDot& dot = m_dots[static_cast<size_t>((outIndex - 1) / 3)];
    // Remainder 1 is x and 2 is y: output 6 gives 5 % 3 = 2 and 5 / 3 = 1, the y of the second
    // dot.
    return (outIndex - 1) % 3 == 1 ? dot.x : dot.y;
}

void CInstWiimoteIR::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (inIndex != 0)
        return;
    const IWiimoteKit* kit = Select(stamp);
    std::array<bool, 4> wasFound{};
    for (size_t k = 0; k < 4; ++k)
    {
        wasFound[k] = m_dots[k].found;
        // Without a kit the dots fall back to default values, so old positions do not linger.
        m_dots[k] = kit ? kit->State().ir[k] : kestrune::WiimoteDot();
    }
    TriggerOutput(0, stamp);
    // A dot's three outputs fire while it is seen and once more when it is lost; a dot absent both
    // before and now stays quiet.
    for (size_t k = 0; k < 4; ++k)
        if (m_dots[k].found != wasFound[k] || m_dots[k].found)
            for (int out = 1; out <= 3; ++out)
                TriggerOutput(out + 3 * static_cast<int>(k), stamp);
}

bool CInstWiiNunchuck::R2L_GetBoolean(uint32_t, int outIndex)
{
    switch (outIndex)
    {
    case 0:
        return m_selected;
    case 1:
        return m_c;
    case 2:
        return m_z;
    default:
        return false;
    }
}

float CInstWiiNunchuck::R2L_GetFloat(uint32_t, int outIndex)
{
    return outIndex >= 3 && outIndex <= 9 ? m_values[static_cast<size_t>(outIndex - 3)] : 0.0f;
}

void CInstWiiNunchuck::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (inIndex != 0)
        return;
    const IWiimoteKit* kit = Select(stamp);
    TriggerOutput(0, stamp);
    if (!kit)
    {
        // With no Wiimote selected the values are cleared first and then all nine outputs are
        // triggered, so readers drop what they had.
        m_c = m_z = false;
        m_values = {};
        for (int out = 1; out <= 9; ++out)
            TriggerOutput(out, stamp);
        return;
    }
    const auto& n = kit->State().nunchuck;
    if (n.c != m_c)
    {
        m_c = n.c;
        TriggerOutput(1, stamp);
    }
    if (n.z != m_z)
    {
        m_z = n.z;
        TriggerOutput(2, stamp);
    }
    // The order must match outputs 3 to 9, which R2L_GetFloat maps to indices 0 to 6.
    m_values = {n.joystickX, n.joystickY, n.pitch, n.roll, n.accelX, n.accelY, n.accelZ};
    for (int out = 3; out <= 9; ++out)
        TriggerOutput(out, stamp);
}

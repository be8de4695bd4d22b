// SDL2's joysticks and game controllers, bound late (see SdlInput.h). The only includer of
// SDL's headers: they give the calls' types; nothing links against SDL.
#include "platform/input/SdlInput.h"

#include "platform/dll/VendorLibrary.h"
#include "platform/text/StringUtils.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{
// Every call the components make; the library counts as absent when one is missing.
#define KESTRUNE_SDL_CALLS(X)                                                                      \
    X(SDL_InitSubSystem)                                                                           \
    X(SDL_QuitSubSystem)                                                                           \
    X(SDL_SetHint)                                                                                 \
    X(SDL_JoystickEventState)                                                                      \
    X(SDL_GameControllerEventState)                                                                \
    X(SDL_JoystickUpdate)                                                                          \
    X(SDL_NumJoysticks)                                                                            \
    X(SDL_JoystickNameForIndex)                                                                    \
    X(SDL_JoystickPathForIndex)                                                                    \
    X(SDL_JoystickGetDeviceGUID)                                                                   \
    X(SDL_JoystickGetDeviceInstanceID)                                                             \
    X(SDL_JoystickGetDevicePlayerIndex)                                                            \
    X(SDL_JoystickOpen)                                                                            \
    X(SDL_JoystickClose)                                                                           \
    X(SDL_JoystickGetAttached)                                                                     \
    X(SDL_JoystickNumAxes)                                                                         \
    X(SDL_JoystickNumHats)                                                                         \
    X(SDL_JoystickNumButtons)                                                                      \
    X(SDL_JoystickGetAxis)                                                                         \
    X(SDL_JoystickGetHat)                                                                          \
    X(SDL_JoystickGetButton)                                                                       \
    X(SDL_IsGameController)                                                                        \
    X(SDL_GameControllerOpen)                                                                      \
    X(SDL_GameControllerClose)                                                                     \
    X(SDL_GameControllerGetAttached)                                                               \
    X(SDL_GameControllerGetAxis)                                                                   \
    X(SDL_GameControllerGetButton)                                                                 \
    X(SDL_GameControllerRumble)

struct SdlCalls
{
#define KESTRUNE_SDL_MEMBER(name) decltype(&::name) name = nullptr;
    KESTRUNE_SDL_CALLS(KESTRUNE_SDL_MEMBER)
#undef KESTRUNE_SDL_MEMBER
};

SdlCalls g_sdl;
bool g_started = false;
unsigned g_starts = 0; // devices opened before a shutdown are SDL's no longer
int g_lookups = 0;
constexpr Uint32 kSubsystems = SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER;

bool Start()
{
    if (g_started)
        return true;
    kestrune::VendorLibrary& library = SdlLibrary();
    if (!library.Load())
        return false;
#define KESTRUNE_SDL_BIND(name) g_sdl.name = library.Function<decltype(&::name)>(#name);
    KESTRUNE_SDL_CALLS(KESTRUNE_SDL_BIND)
#undef KESTRUNE_SDL_BIND
    // Set before the start: a host's window has the focus, not ours (we have none), and the
    // host's signals stay its own.
    g_sdl.SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    g_sdl.SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (g_sdl.SDL_InitSubSystem(kSubsystems) != 0)
        return false;
    // The tick reads the state; nobody drains SDL's event queue, so nothing is queued.
    g_sdl.SDL_JoystickEventState(SDL_IGNORE);
    g_sdl.SDL_GameControllerEventState(SDL_IGNORE);
    g_started = true;
    ++g_starts;
    return true;
}

SDL_Joystick* Joy(void* p)
{
    return static_cast<SDL_Joystick*>(p);
}

SDL_GameController* Pad(void* p)
{
    return static_cast<SDL_GameController*>(p);
}

std::string GuidText(const SDL_JoystickGUID& guid)
{
    const uint8_t* d = guid.data;
    char text[40];
    std::snprintf(text, sizeof text,
                  "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", d[0],
                  d[1], d[2], d[3], d[4], d[5], d[6], d[7], d[8], d[9], d[10], d[11], d[12], d[13],
                  d[14], d[15]);
    return text;
}

std::string PathOf(int index)
{
    const char* path = g_sdl.SDL_JoystickPathForIndex(index);
    return path ? path : "";
}

// The instance part of device `index`'s id: its path, else its instance id.
std::string InstancePart(int index)
{
    const std::string path = PathOf(index);
    return path.empty() ? std::to_string(g_sdl.SDL_JoystickGetDeviceInstanceID(index)) : path;
}

uint32_t HatHundredths(Uint8 hat)
{
    switch (hat)
    {
    case SDL_HAT_UP:
        return 0;
    case SDL_HAT_RIGHTUP:
        return 4500;
    case SDL_HAT_RIGHT:
        return 9000;
    case SDL_HAT_RIGHTDOWN:
        return 13500;
    case SDL_HAT_DOWN:
        return 18000;
    case SDL_HAT_LEFTDOWN:
        return 22500;
    case SDL_HAT_LEFT:
        return 27000;
    case SDL_HAT_LEFTUP:
        return 31500;
    default:
        return 0xFFFFFFFFu;
    }
}

int16_t NegateSaturating(int16_t v)
{
    return v == INT16_MIN ? INT16_MAX : static_cast<int16_t>(-v);
}

} // namespace

kestrune::VendorLibrary& SdlLibrary()
{
    static kestrune::VendorLibrary library({"libSDL2-2.0.so.0"},
                                           {
#define KESTRUNE_SDL_NAME(name) #name,
                                               KESTRUNE_SDL_CALLS(KESTRUNE_SDL_NAME)
#undef KESTRUNE_SDL_NAME
                                           });
    return library;
}

kestrune::LibraryProbe& XInputProbe()
{
    static kestrune::LibraryProbe probe({&SdlLibrary()}, 19215, &Start);
    return probe;
}

bool CheckXInputLibrary(bool showMessage, bool onlyOnce)
{
    return XInputProbe().Check(showMessage, onlyOnce);
}

namespace kestrune
{
bool StartSdlInput()
{
    return Start();
}

bool SdlInputStarted()
{
    return g_started;
}

void ShutdownSdlInput()
{
    if (!g_started)
        return;
    g_sdl.SDL_QuitSubSystem(kSubsystems);
    g_started = false;
}

void UpdateSdlInput()
{
    if (g_started)
        g_sdl.SDL_JoystickUpdate();
}

int SdlDeviceLookups()
{
    return g_lookups;
}

bool ListSdlJoysticks(std::vector<JoystickInfo>* list)
{
    list->clear();
    if (!Start())
        return false;
    ++g_lookups;
    g_sdl.SDL_JoystickUpdate();
    const int count = g_sdl.SDL_NumJoysticks();
    for (int i = 0; i < count; ++i)
    {
        const char* name = g_sdl.SDL_JoystickNameForIndex(i);
        list->push_back({name ? name : "",
                         GuidText(g_sdl.SDL_JoystickGetDeviceGUID(i)) + "#" + InstancePart(i)});
    }
    return true;
}

bool ParseJoystickGuid(const std::string& text, uint8_t guid[16])
{
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
    static constexpr int kDashes[] = {9, 14, 19, 24};
    if (text.size() != 38 || text.front() != '{' || text.back() != '}')
        return false;
    int byte = 0;
    for (size_t i = 1; i + 1 < text.size();)
    {
        if (std::find(std::begin(kDashes), std::end(kDashes), static_cast<int>(i)) !=
            std::end(kDashes))
        {
            if (text[i] != '-')
                return false;
            ++i;
            continue;
        }
        const int high = HexDigitValue(text[i]), low = HexDigitValue(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        guid[byte++] = static_cast<uint8_t>(high << 4 | low);
        i += 2;
    }
    return byte == 16;
}

bool SdlJoystick::OpenIndex(int index)
{
    SDL_Joystick* joystick = g_sdl.SDL_JoystickOpen(index);
    if (!joystick)
        return false;
    Hold(joystick);
    const SDL_JoystickGUID guid = g_sdl.SDL_JoystickGetDeviceGUID(index);
    std::memcpy(m_guid, guid.data, 16);
    m_path = PathOf(index);
    return true;
}

bool SdlJoystick::OpenFirst()
{
    Close();
    if (!Start())
        return false;
    ++g_lookups;
    g_sdl.SDL_JoystickUpdate();
    const int count = g_sdl.SDL_NumJoysticks();
    for (int i = 0; i < count; ++i)
        if (OpenIndex(i))
            return true;
    return false;
}

bool SdlJoystick::OpenById(const std::string& id)
{
    Close();
    uint8_t guid[16];
    const size_t hash = id.find('#');
    if (!ParseJoystickGuid(id.substr(0, hash), guid) || !Start())
        return false;
    const std::string instance = hash == std::string::npos ? "" : id.substr(hash + 1);
    ++g_lookups;
    g_sdl.SDL_JoystickUpdate();
    const int count = g_sdl.SDL_NumJoysticks();
    for (int i = 0; i < count; ++i)
    {
        if (std::memcmp(g_sdl.SDL_JoystickGetDeviceGUID(i).data, guid, 16) != 0)
            continue;
        if (hash != std::string::npos && InstancePart(i) != instance)
            continue;
        return OpenIndex(i);
    }
    return false;
}

bool SdlDevice::Live() const
{
    return m_device && g_started && m_start == g_starts;
}

void SdlDevice::Hold(void* device)
{
    m_device = device;
    m_start = g_starts;
}

void SdlJoystick::Close()
{
    if (Live())
        g_sdl.SDL_JoystickClose(Joy(m_device));
    m_device = nullptr;
}

bool SdlJoystick::Attached()
{
    if (!Live())
        return false;
    if (g_sdl.SDL_JoystickGetAttached(Joy(m_device)))
        return true;
    if (m_path.empty())
        return false;
    // Plugged in again: the same model at the same path.
    const int count = g_sdl.SDL_NumJoysticks();
    for (int i = 0; i < count; ++i)
        if (std::memcmp(g_sdl.SDL_JoystickGetDeviceGUID(i).data, m_guid, 16) == 0 &&
            PathOf(i) == m_path)
        {
            g_sdl.SDL_JoystickClose(Joy(m_device));
            m_device = nullptr;
            OpenIndex(i);
            break;
        }
    return false;
}

int SdlJoystick::AxisCount() const
{
    return Live() ? g_sdl.SDL_JoystickNumAxes(Joy(m_device)) : 0;
}

int SdlJoystick::HatCount() const
{
    return Live() ? g_sdl.SDL_JoystickNumHats(Joy(m_device)) : 0;
}

int SdlJoystick::ButtonCount() const
{
    return Live() ? g_sdl.SDL_JoystickNumButtons(Joy(m_device)) : 0;
}

void SdlJoystick::Read(JoystickState* state, int buttons) const
{
    SDL_Joystick* j = Joy(m_device);
    // Only what the device has is asked for (SDL reports an error for the rest).
    const int axes = std::min(8, AxisCount());
    const int hats = std::min(4, HatCount());
    buttons = std::min({buttons, 32, ButtonCount()});
    for (int k = 0; k < 8; ++k)
        state->axes[k] = (k < axes ? g_sdl.SDL_JoystickGetAxis(j, k) : 0) + 32768;
    for (int k = 0; k < 4; ++k)
        state->hats[k] = k < hats ? HatHundredths(g_sdl.SDL_JoystickGetHat(j, k)) : 0xFFFFFFFFu;
    for (int k = 0; k < 32; ++k)
        state->buttons[k] = k < buttons && g_sdl.SDL_JoystickGetButton(j, k) ? 0x80 : 0;
}

bool SdlGamePad::Open(int player)
{
    Close();
    if (player < 0 || !Start())
        return false;
    ++g_lookups;
    g_sdl.SDL_JoystickUpdate();
    const int count = g_sdl.SDL_NumJoysticks();
    for (int i = 0; i < count; ++i)
        if (g_sdl.SDL_IsGameController(i) && g_sdl.SDL_JoystickGetDevicePlayerIndex(i) == player)
        {
            Hold(g_sdl.SDL_GameControllerOpen(i));
            return IsOpen();
        }
    return false;
}

void SdlGamePad::Close()
{
    if (Live())
        g_sdl.SDL_GameControllerClose(Pad(m_device));
    m_device = nullptr;
}

bool SdlGamePad::Read(GamePadState* state) const
{
    *state = {};
    if (!Live() || !g_sdl.SDL_GameControllerGetAttached(Pad(m_device)))
        return false;
    SDL_GameController* pad = Pad(m_device);
    static constexpr struct
    {
        SDL_GameControllerButton button;
        uint16_t bit;
    } kButtons[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, 0x0001},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0x0002},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0x0004},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0x0008},
        {SDL_CONTROLLER_BUTTON_START, 0x0010},
        {SDL_CONTROLLER_BUTTON_BACK, 0x0020},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, 0x0040},
        {SDL_CONTROLLER_BUTTON_RIGHTSTICK, 0x0080},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0x0100},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0x0200},
        {SDL_CONTROLLER_BUTTON_A, 0x1000},
        {SDL_CONTROLLER_BUTTON_B, 0x2000},
        {SDL_CONTROLLER_BUTTON_X, 0x4000},
        {SDL_CONTROLLER_BUTTON_Y, 0x8000},
    };
    for (const auto& b : kButtons)
        if (g_sdl.SDL_GameControllerGetButton(pad, b.button))
            state->buttons |= b.bit;
    const auto axis = [&](SDL_GameControllerAxis a)
    { return g_sdl.SDL_GameControllerGetAxis(pad, a); };
    // Triggers run 0 to 32767; XInput's byte is the top eight of those bits.
    state->leftTrigger =
        static_cast<uint8_t>(std::max<int>(0, axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT)) >> 7);
    state->rightTrigger =
        static_cast<uint8_t>(std::max<int>(0, axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT)) >> 7);
    state->thumbLX = axis(SDL_CONTROLLER_AXIS_LEFTX);
    state->thumbLY = NegateSaturating(axis(SDL_CONTROLLER_AXIS_LEFTY));
    state->thumbRX = axis(SDL_CONTROLLER_AXIS_RIGHTX);
    state->thumbRY = NegateSaturating(axis(SDL_CONTROLLER_AXIS_RIGHTY));
    return true;
}

void SdlGamePad::Rumble(uint16_t low, uint16_t high, uint32_t milliseconds) const
{
    if (Live())
        g_sdl.SDL_GameControllerRumble(Pad(m_device), low, high, milliseconds);
}
} // namespace kestrune

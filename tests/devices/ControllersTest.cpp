// The game-controller components on SDL2's virtual joysticks, which go through SDL's real
// joystick and game-controller code without a device: the test sets axes, hats and buttons,
// ticks the component and reads its outputs; a virtual pad's rumble callback records the
// motor values SDL passes on. Where the kernel has uinput, an evdev pad goes the whole way
// through SDL's Linux driver. The probe is tried against two SDL stand-ins
// (tests/fixtures/devices/fake_sdl2.c: one whose start fails, one that lacks a call).
#include "components/devices/CInstControllers.h"
#include "platform/dll/VendorLibrary.h"
#include "platform/input/SdlInput.h"
#include "platform/msgbox/MessageSink.h"
#include "resources/StringResources.h"
#include "tests/devices/DeviceTestSupport.h"
#include "tests/support/OwnProcess.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <linux/uinput.h>
#include <sys/ioctl.h>

#include <cstring>
#include <memory>

using namespace devicetest;

namespace
{
const std::string kFakes = KESTRUNE_DEVICE_FAKES;

// SDL's calls that make and drive virtual devices, from the image the components opened.
struct VirtualSdl
{
    VirtualSdl()
    {
        EXPECT_TRUE(kestrune::StartSdlInput());
        attach = Get<decltype(&SDL_JoystickAttachVirtualEx)>("SDL_JoystickAttachVirtualEx");
        detach = Get<decltype(&SDL_JoystickDetachVirtual)>("SDL_JoystickDetachVirtual");
        open = Get<decltype(&SDL_JoystickOpen)>("SDL_JoystickOpen");
        close = Get<decltype(&SDL_JoystickClose)>("SDL_JoystickClose");
        instance = Get<decltype(&SDL_JoystickInstanceID)>("SDL_JoystickInstanceID");
        count = Get<decltype(&SDL_NumJoysticks)>("SDL_NumJoysticks");
        indexInstance =
            Get<decltype(&SDL_JoystickGetDeviceInstanceID)>("SDL_JoystickGetDeviceInstanceID");
        axis = Get<decltype(&SDL_JoystickSetVirtualAxis)>("SDL_JoystickSetVirtualAxis");
        hat = Get<decltype(&SDL_JoystickSetVirtualHat)>("SDL_JoystickSetVirtualHat");
        button = Get<decltype(&SDL_JoystickSetVirtualButton)>("SDL_JoystickSetVirtualButton");
    }
    template <class F> F Get(const char* name)
    {
        F f = FakeFunction<F>("libSDL2-2.0.so.0", name);
        EXPECT_NE(f, nullptr) << name;
        return f;
    }
    decltype(&SDL_JoystickAttachVirtualEx) attach;
    decltype(&SDL_JoystickDetachVirtual) detach;
    decltype(&SDL_JoystickOpen) open;
    decltype(&SDL_JoystickClose) close;
    decltype(&SDL_JoystickInstanceID) instance;
    decltype(&SDL_NumJoysticks) count;
    decltype(&SDL_JoystickGetDeviceInstanceID) indexInstance;
    decltype(&SDL_JoystickSetVirtualAxis) axis;
    decltype(&SDL_JoystickSetVirtualHat) hat;
    decltype(&SDL_JoystickSetVirtualButton) button;
};

VirtualSdl& Sdl()
{
    static VirtualSdl sdl;
    return sdl;
}

// One virtual device, held open by the test to set its values; unplugged at the end.
struct VirtualPad
{
    VirtualPad(int axes, int hats, int buttons, bool gameController = false,
               const char* name = "Virtual Stick")
    {
        SDL_VirtualJoystickDesc desc{}; // SDL_zero would call into SDL
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = static_cast<Uint16>(gameController ? SDL_JOYSTICK_TYPE_GAMECONTROLLER
                                                       : SDL_JOYSTICK_TYPE_FLIGHT_STICK);
        desc.naxes = static_cast<Uint16>(axes);
        desc.nhats = static_cast<Uint16>(hats);
        desc.nbuttons = static_cast<Uint16>(buttons);
        desc.name = name;
        desc.userdata = this;
        desc.Rumble = [](void* self, Uint16 low, Uint16 high)
        {
            static_cast<VirtualPad*>(self)->rumbles.emplace_back(low, high);
            return 0;
        };
        const int index = Sdl().attach(&desc);
        EXPECT_GE(index, 0);
        joystick = Sdl().open(index);
        EXPECT_NE(joystick, nullptr);
    }
    ~VirtualPad() { Unplug(); }
    void Unplug()
    {
        if (!joystick)
            return;
        const SDL_JoystickID id = Sdl().instance(joystick);
        Sdl().close(joystick);
        joystick = nullptr;
        for (int i = 0; i < Sdl().count(); ++i)
            if (Sdl().indexInstance(i) == id)
                Sdl().detach(i);
    }
    void Axis(int k, int value) { Sdl().axis(joystick, k, static_cast<Sint16>(value)); }
    void Hat(int k, Uint8 value) { Sdl().hat(joystick, k, value); }
    void Button(int k, bool down) { Sdl().button(joystick, k, down ? 1 : 0); }
    SDL_Joystick* joystick = nullptr;
    std::vector<std::pair<int, int>> rumbles;
};

class Controllers : public DeviceTest
{
  protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        Sdl();
    }
    kestrune::MessageCapture messages;
};
} // namespace

TEST_F(Controllers, JoystickAxesHatsAndButtons)
{
    VirtualPad pad(8, 4, 32);
    WiredRig<CInstDirectInputJoystick> r(1091);
    r.In(1).b = true;
    r.Trigger(1);
    ASSERT_TRUE(r.c->IsOpen());
    EXPECT_EQ(r.Triggers(0), 1);

    struct AxisCase
    {
        int sdl;      // SDL's value (raw = value + 32768)
        float output; // -1 to 1
    };
    for (const AxisCase& k : {AxisCase{-32768, -1.0f}, AxisCase{-1, 0.0f}, AxisCase{32767, 1.0f}})
    {
        for (int axis = 0; axis < 8; ++axis)
            pad.Axis(axis, k.sdl);
        r.c->OnTick();
        for (int out = 2; out <= 9; ++out)
            EXPECT_FLOAT_EQ(r.c->R2L_GetFloat(0, out), k.output) << k.sdl << " output " << out;
    }
    struct HatCase
    {
        Uint8 sdl;
        float degrees;
    };
    for (const HatCase& k : {HatCase{SDL_HAT_CENTERED, -1}, HatCase{SDL_HAT_RIGHT, 90},
                             HatCase{SDL_HAT_UP, 0}, HatCase{SDL_HAT_LEFTDOWN, 225}})
    {
        pad.Hat(2, k.sdl);
        r.c->OnTick();
        EXPECT_FLOAT_EQ(r.c->R2L_GetFloat(0, 12), k.degrees) << int(k.sdl);
        EXPECT_FLOAT_EQ(r.c->R2L_GetFloat(0, 10), -1) << "hat 0 stays centred";
    }
    // Two buttons between two ticks: output 1 once; an axis that did not move: not again.
    r.ClearTriggers();
    pad.Button(0, true);
    pad.Button(31, true);
    r.c->OnTick();
    EXPECT_EQ(r.Triggers(1), 1);
    EXPECT_EQ(r.Triggers(2), 0);
    std::vector<int32_t> expected(32, 0);
    expected[0] = expected[31] = 1;
    EXPECT_EQ(*r.c->R2L_GetIntArray(0, 1), expected);
    pad.Axis(1, 100);
    r.c->OnTick();
    EXPECT_EQ(r.Triggers(1), 1);
    EXPECT_EQ(r.Triggers(3), 1) << "axis 1 moved";
    EXPECT_EQ(r.Triggers(2), 0);

    // Switching on again does nothing; off closes and clears the flag.
    r.Trigger(1);
    EXPECT_EQ(r.Triggers(0), 0);
    r.In(1).b = false;
    r.Trigger(1);
    EXPECT_FALSE(r.c->IsOpen());
    EXPECT_FALSE(r.c->GetLink().IsOpen());
    EXPECT_FLOAT_EQ(r.c->R2L_GetFloat(0, 2), 0) << "closed: 0";
}

TEST_F(Controllers, TheListsIdOpensThatVeryPadAndAnAbsentOneFails)
{
    WiredRig<CInstDirectInputJoystickList> list(1092);
    list.Trigger(0);
    EXPECT_EQ(list.Triggers(0), 1);
    EXPECT_EQ(list.Triggers(1), 1);
    EXPECT_EQ(list.c->R2L_GetStringArray(0, 0), nullptr) << "no pad: empty lists pull as none";
    EXPECT_EQ(list.c->R2L_GetStringArray(0, 1), nullptr);

    VirtualPad first(8, 1, 4), second(8, 1, 4); // one model: one GUID
    first.Axis(0, -32768);
    second.Axis(0, 32767);
    list.Trigger(0);
    std::vector<CString>* names = list.c->R2L_GetStringArray(0, 0);
    std::vector<CString>* ids = list.c->R2L_GetStringArray(0, 1);
    ASSERT_NE(ids, nullptr);
    ASSERT_EQ(ids->size(), 2u);
    EXPECT_EQ((*names)[0], "Virtual Stick");
    const std::string id = (*ids)[1].Str();
    ASSERT_GT(id.size(), 38u);
    uint8_t guid[16];
    EXPECT_TRUE(kestrune::ParseJoystickGuid(id.substr(0, 38), guid)) << id;
    EXPECT_EQ(id.substr(0, 38), std::string((*ids)[0].Str()).substr(0, 38)) << "same model";
    EXPECT_NE(id, std::string((*ids)[0].Str()));

    struct Case
    {
        std::string id;
        bool opens;
        float x; // axis 0 of the pad opened
    };
    const std::string absent = "{00000000-0000-0000-0000-000000000001}";
    for (const Case& k :
         {Case{id, true, 1}, Case{(*ids)[0].Str(), true, -1}, Case{id.substr(0, 38), true, -1},
          Case{absent, false, 0}, Case{id.substr(0, 38) + "#999999", false, 0},
          Case{"{not a guid}", false, 0}, Case{"", true, -1}})
    {
        WiredRig<CInstDirectInputJoystick> r(1091);
        r.In(0).s = k.id.c_str();
        r.In(1).b = true;
        r.Trigger(1);
        EXPECT_EQ(r.c->IsOpen(), k.opens) << k.id;
        EXPECT_EQ(r.Triggers(0), 1) << "output 0 is triggered whether or not it opened";
        r.c->OnTick();
        EXPECT_FLOAT_EQ(r.c->R2L_GetFloat(0, 2), k.x) << k.id;
    }
}

TEST_F(Controllers, PadNeedsFourAxesAHatAndTwelveButtons)
{
    WiredRig<CInstLynxmotionPS2Controller> r(601);
    r.Trigger(0);
    EXPECT_FALSE(r.c->IsConnected());
    EXPECT_EQ(r.c->LastError(), "No controller found");
    EXPECT_EQ(r.Triggers(0), 1);

    {
        VirtualPad small(4, 1, 11);
        small.Button(0, true);
        r.Trigger(0);
        EXPECT_FALSE(r.c->IsConnected());
        EXPECT_EQ(r.c->LastError(), "Couldn't set data format");
        // The refused device is held: the next tick finds it, but polls give nothing.
        r.ClearTriggers();
        r.c->OnTick();
        EXPECT_TRUE(r.c->IsConnected());
        EXPECT_EQ(r.Triggers(0), 1);
        EXPECT_FALSE(r.c->R2L_GetBoolean(0, 1));
        EXPECT_EQ(r.c->R2L_GetInt(0, 13), -1);
    }
    VirtualPad pad(4, 1, 12);
    r.Trigger(0);
    ASSERT_TRUE(r.c->IsConnected());
    struct HatCase
    {
        Uint8 sdl;
        int degrees;
    };
    for (const HatCase& k : {HatCase{SDL_HAT_UP, 0}, HatCase{SDL_HAT_LEFT, 270},
                             HatCase{SDL_HAT_LEFTUP, 315}, HatCase{SDL_HAT_CENTERED, -1}})
    {
        pad.Hat(0, k.sdl);
        r.c->OnTick();
        EXPECT_EQ(r.c->R2L_GetInt(0, 13), k.degrees) << int(k.sdl);
    }
    // Axis order and inversion: output 14 axis 3, 15 axis 2 inverted, 16 axis 1, 17 axis 0
    // inverted; each limited.
    struct StickCase
    {
        int sdl[4];
        float outputs[4];
    };
    for (const StickCase& k : {StickCase{{-32768, -32768, -32768, -32768}, {-1, 1, -1, 1}},
                               StickCase{{32767, 32767, 32767, 32767}, {1, -1, 1, -1}},
                               StickCase{{-32768, 0, 32767, -1}, {0, -1, 1.0f / 32767, 1}}})
    {
        for (int a = 0; a < 4; ++a)
            pad.Axis(a, k.sdl[a]);
        r.c->OnTick();
        for (int o = 0; o < 4; ++o)
            EXPECT_NEAR(r.c->R2L_GetFloat(0, 14 + o), k.outputs[o], 1e-6) << o;
    }
    r.ClearTriggers();
    pad.Button(11, true);
    r.c->OnTick();
    EXPECT_TRUE(r.c->R2L_GetBoolean(0, 12));
    EXPECT_EQ(r.Triggers(12), 1);
    EXPECT_EQ(r.Triggers(14), 0) << "sticks that did not move are not triggered";
    // Unregistering closes the device: the next tick shows it.
    r.c->UnregisterFromSynth();
    r.c->OnTick();
    EXPECT_FALSE(r.c->IsConnected());
}

// The pad layout's hat rule, past the eight directions SDL's hats reach.
TEST(PadHat, RawValuesAsTable)
{
    const std::pair<uint32_t, int> cases[] = {
        {0, 0}, {27000, 270}, {35999, 359}, {36000, -1}, {0xFFFFFFFF, -1}};
    for (const auto& [raw, degrees] : cases)
        EXPECT_EQ(CInstLynxmotionPS2Controller::HatDegrees(raw), degrees) << raw;
}

TEST_F(Controllers, XboxPadThumbsTriggersRumbleAndUnplugging)
{
    VirtualPad pad(6, 0, 15, true, "Virtual Pad");
    WiredRig<CInstXBox360> r(1093);
    // Index -1 fails before any device is looked up.
    const int lookups = kestrune::SdlDeviceLookups();
    r.In(0).i = -1;
    r.In(1).b = true;
    r.Trigger(1);
    EXPECT_FALSE(r.c->IsConnected());
    EXPECT_EQ(kestrune::SdlDeviceLookups(), lookups);
    EXPECT_EQ(r.Triggers(0), 1);

    r.In(0).i = 0; // SDL's player index 0: the first game controller
    r.In(2).f = 1.5f;
    r.In(3).f = -0.2f;
    r.Trigger(1);
    ASSERT_TRUE(r.c->IsConnected());
    ASSERT_FALSE(pad.rumbles.empty()) << "the linked motor inputs are applied on connect";
    EXPECT_EQ(pad.rumbles.back(), std::make_pair(65535, 0));
    r.In(2).f = 0.5f;
    r.Trigger(2);
    EXPECT_EQ(pad.rumbles.back(), std::make_pair(32767, 0));

    struct Case
    {
        int leftX, leftY, trigger;
        float outLX, outLY, outTrigger;
    };
    // SDL's Y grows downward: -32768 up is 1 (negated, saturating).
    for (const Case& k : {Case{-32768, -32768, 32767, -1, 1, 1},
                          Case{32767, 32767, -32768, 1, -1, 0}, Case{0, 0, 0, 0, 0, 0.5f}})
    {
        pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, k.leftX);
        pad.Axis(SDL_CONTROLLER_AXIS_LEFTY, k.leftY);
        pad.Axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, k.trigger);
        r.c->OnTick();
        EXPECT_FLOAT_EQ(r.c->R2L_GetFloat(0, 15), k.outLX) << k.leftX;
        EXPECT_FLOAT_EQ(r.c->R2L_GetFloat(0, 16), k.outLY) << k.leftY;
        EXPECT_NEAR(r.c->R2L_GetFloat(0, 20), k.outTrigger, 0.01) << k.trigger;
    }
    pad.Button(SDL_CONTROLLER_BUTTON_A, true);
    pad.Button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
    r.ClearTriggers();
    r.c->OnTick();
    EXPECT_TRUE(r.c->R2L_GetBoolean(0, 1)) << "A";
    EXPECT_TRUE(r.c->R2L_GetBoolean(0, 8)) << "right";
    EXPECT_FALSE(r.c->R2L_GetBoolean(0, 2)) << "B";
    EXPECT_EQ(r.Triggers(1), 1);
    EXPECT_EQ(r.Triggers(2), 0);
    for (int out = 15; out <= 20; ++out)
        EXPECT_EQ(r.Triggers(out), 1) << "the analog outputs every tick";

    // Unplugged: the next tick disconnects and triggers all 21 outputs.
    pad.Unplug();
    r.ClearTriggers();
    r.c->OnTick();
    EXPECT_FALSE(r.c->IsConnected());
    for (int out = 0; out <= 20; ++out)
        EXPECT_EQ(r.Triggers(out), 1) << out;
    EXPECT_FALSE(r.c->R2L_GetBoolean(0, 1));
    EXPECT_FLOAT_EQ(r.c->R2L_GetFloat(0, 15), 0);
}

// The Xbox component stops its motors when it is deleted.
TEST_F(Controllers, DeletingTheXboxComponentStopsItsMotors)
{
    VirtualPad pad(6, 0, 15, true, "Virtual Pad");
    {
        WiredRig<CInstXBox360> r(1093);
        r.In(1).b = true;
        r.In(2).f = 1;
        r.In(3).f = 1;
        r.Trigger(1);
        ASSERT_TRUE(r.c->IsConnected());
        EXPECT_EQ(pad.rumbles.back(), std::make_pair(65535, 65535));
        r.c->OnTick(); // the values are sent again
        EXPECT_EQ(r.c->GetLink().LeftMotor(), 65535);
    }
    ASSERT_FALSE(pad.rumbles.empty());
    EXPECT_EQ(pad.rumbles.back(), std::make_pair(0, 0));
}

TEST_F(Controllers, EachTickerIsOnTheListOnceAfterDetachAndReattach)
{
    VirtualPad pad(6, 1, 15, true, "Virtual Pad");
    for (int type : {1091, 601, 1093})
    {
        TestEngine t;
        auto* c = Place(t.root, dynamic_cast<CInstControllerTicker*>(
                                    CreateComponent(t.root, type, &t.engine, 0, 0)));
        ASSERT_NE(c, nullptr) << type;
        EXPECT_EQ(c->TickerEntries(), 1) << type;
        for (int round = 0; round < 2; ++round)
        {
            c->Detach();
            c->Reattach();
            EXPECT_EQ(c->TickerEntries(), 1) << type;
        }
        c->RegisterWithSynth();
        EXPECT_EQ(c->TickerEntries(), 1) << type;
        EXPECT_EQ(c->GetRequiredLibraries(), 4);
    }
}

// A tick pass refreshes SDL once however many controllers tick in it.
TEST_F(Controllers, OnePassOneRefresh)
{
    VirtualPad pad(8, 1, 12);
    WiredRig<CInstDirectInputJoystick> a(1091), b(1091);
    for (auto* r : {&a, &b})
    {
        r->In(1).b = true;
        r->Trigger(1);
        ASSERT_TRUE(r->c->IsOpen());
    }
    pad.Axis(0, 32767);
    IWindowsTicker<10>::CentralTicker::Get().OnWindowsTimer(nullptr);
    EXPECT_FLOAT_EQ(a.c->R2L_GetFloat(0, 2), 1);
    EXPECT_FLOAT_EQ(b.c->R2L_GetFloat(0, 2), 1);
}

namespace
{
// The ticker runs on the fixture's fake-clock loop, as in the other device tests: the real UI
// loop would tick the new component's timer while the test thread still builds it.
class ControllersWithoutSdl : public DeviceTest
{
};

void ExpectOneMessageAndNoDeviceCall(const std::string& folder)
{
    ScopedVendorFolder vendor(kFakes + "/" + folder);
    XInputProbe().ResetShown();
    kestrune::MessageCapture messages;
    TestEngine t;
    for (int k = 0; k < 2; ++k)
    {
        auto* c = Place(
            t.root, dynamic_cast<CInstXBox360*>(CreateComponent(t.root, 1093, &t.engine, 0, 0)));
        auto* on = Place(t.root, new TestSource(t.root, kBoolean));
        on->b = true;
        Wire(t.root, on, 0, c, 1);
        c->L2R_TriggerId(t.engine.NewStamp(), 1);
        EXPECT_FALSE(c->IsConnected());
        EXPECT_FALSE(CheckXInputLibrary(false, false));
    }
    ASSERT_EQ(messages.Texts().size(), 1u) << folder;
    EXPECT_EQ(messages.Texts()[0], LoadResourceString(19215));
}
} // namespace

TEST_F(ControllersWithoutSdl, AStartThatFailsIsSaidOnceAndNothingIsAsked)
{
    RUN_IN_OWN_PROCESS();
    ExpectOneMessageAndNoDeviceCall("sdl_no_start");
    const auto calls = FakeFunction<int (*)()>("libSDL2-2.0.so.0", "fake_sdl_device_calls");
    ASSERT_NE(calls, nullptr) << "the stand-in was the library loaded";
    EXPECT_EQ(calls(), 0);
}

TEST_F(ControllersWithoutSdl, AMissingCallIsSaidOnceAndTheLibraryIsClosed)
{
    RUN_IN_OWN_PROCESS();
    ExpectOneMessageAndNoDeviceCall("incomplete");
    EXPECT_EQ(dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_NOLOAD), nullptr);
}

// A real evdev pad made through uinput reaches the PS2 component through SDL's Linux joystick
// driver. Kernels without uinput (CONFIG_INPUT_UINPUT) have no /dev/uinput: then it skips.
TEST_F(Controllers, AnEvdevPadThroughUinput)
{
    const int fd = open("/dev/uinput", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        GTEST_SKIP()
            << "no /dev/uinput here (a kernel without uinput), so no evdev pad can be made";
    const auto event = [fd](int type, int code, int value)
    {
        input_event e{};
        e.type = static_cast<__u16>(type);
        e.code = static_cast<__u16>(code);
        e.value = value;
        EXPECT_EQ(write(fd, &e, sizeof e), static_cast<ssize_t>(sizeof e));
    };
    ioctl(fd, UI_SET_EVBIT, EV_KEY);
    for (int k = 0; k < 12; ++k)
        ioctl(fd, UI_SET_KEYBIT, BTN_TRIGGER + k);
    ioctl(fd, UI_SET_EVBIT, EV_ABS);
    for (int code : {ABS_X, ABS_Y, ABS_Z, ABS_RZ, ABS_HAT0X, ABS_HAT0Y})
    {
        uinput_abs_setup axis{};
        axis.code = static_cast<__u16>(code);
        const bool hat = code == ABS_HAT0X || code == ABS_HAT0Y;
        axis.absinfo.minimum = hat ? -1 : -32768;
        axis.absinfo.maximum = hat ? 1 : 32767;
        ioctl(fd, UI_SET_ABSBIT, code);
        ASSERT_EQ(ioctl(fd, UI_ABS_SETUP, &axis), 0);
    }
    uinput_setup setup{};
    setup.id.bustype = BUS_USB;
    setup.id.vendor = 0x1234;
    setup.id.product = 0x5678;
    std::strcpy(setup.name, "Kestrune Test Pad");
    ASSERT_EQ(ioctl(fd, UI_DEV_SETUP, &setup), 0);
    ASSERT_EQ(ioctl(fd, UI_DEV_CREATE), 0);
    std::vector<kestrune::JoystickInfo> list;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline &&
           (kestrune::ListSdlJoysticks(&list), list.empty()))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_FALSE(list.empty()) << "SDL did not see the uinput pad";
    EXPECT_NE(list[0].id.find("#/dev/input/"), std::string::npos) << list[0].id;
    {
        WiredRig<CInstLynxmotionPS2Controller> r(601);
        r.Trigger(0);
        ASSERT_TRUE(r.c->IsConnected()) << r.c->LastError();
        event(EV_ABS, ABS_X, 32767);
        event(EV_ABS, ABS_HAT0X, 1);
        event(EV_KEY, BTN_TRIGGER, 1);
        event(EV_SYN, SYN_REPORT, 0);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until && !r.c->R2L_GetBoolean(0, 1))
        {
            r.c->OnTick();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(r.c->R2L_GetBoolean(0, 1));
        EXPECT_FLOAT_EQ(r.c->R2L_GetFloat(0, 17), -1) << "axis 0 inverted";
        EXPECT_EQ(r.c->R2L_GetInt(0, 13), 90);
    }
    ioctl(fd, UI_DEV_DESTROY);
    close(fd);
}

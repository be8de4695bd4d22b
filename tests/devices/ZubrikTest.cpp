// The Zubrik board and its claw modules: over HID on scripted board models (a Python model on a
// socket pair, tests/fixtures/devices/hid_models.py) and over Bluetooth on a pseudo-terminal
// pair standing in for the serial port (COM7 is its slave). Reply frames are also handed to
// the parser directly, as the cases' hexadecimal text. Ticks are run by hand.
#include "components/devices/CInstZubBase.h"
#include "components/devices/CInstZubrik.h"
#include "engine/CMouseEventInfo.h"
#include "engine/CPrimitiveSymbol.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/msgbox/MessageSink.h"
#include "resources/StringResources.h"
#include "tests/devices/DeviceTestSupport.h"
#include "tests/devices/SocketHidBackend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace devicetest;

namespace
{
// The argument arrives as a std::string, and one built from a plain literal ends at its first zero
// byte. Messages that hold zeros therefore take them as ready digits after the call, as in
// Hex("#V") + "0205040000".
std::string Hex(const std::string& bytes)
{
    return CInstZubrik::TextToHex(CString(bytes)).Str();
}

// What the pty's master has to read now (waits at most 10 ms).
std::string Drain(const Pty& pty)
{
    std::string out;
    pollfd p{pty.master, POLLIN, 0};
    // The 10 ms limit belongs to each poll, so it starts again after every chunk read, and the
    // loop ends once a poll passes with no data. A closed or failing descriptor ends it through
    // the read result or the missing POLLIN.
    while (poll(&p, 1, 10) > 0 && (p.revents & POLLIN))
    {
        char buffer[1024];
        const ssize_t n = read(pty.master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        out.append(buffer, static_cast<size_t>(n));
    }
    return out;
}

// A board component with a sink wired to each of its outputs, so that a trigger on an output a
// test does not expect shows up as well as the expected ones. Tests change inputs through In and
// Trigger, run time forward with Tick, and compare Counts and Fired around a step.
struct BoardRig : Rig<CInstZubrik>
{
    BoardRig() : Rig(1074)
    {
        for (int out = 0; out < c->GetOutputCount(); ++out)
        {
            const int type = c->m_outputs[static_cast<size_t>(out)]->GetType();
            // An output of the invisible type gets an Int sink, since the sink needs a type it can
            // pull. The other outputs get a sink of their own type.
            sinks[out] =
                Place(t.root, new TestSink(t.root, type == kConnectorTypeInvisible ? kInt : type));
            Wire(t.root, c, out, sinks[out], 0);
        }
    }
    void Tick(int n = 1)
    {
        for (int k = 0; k < n; ++k)
        {
            // The queue is emptied after each tick and not once at the end, so events posted in
            // one tick are handled before the next one starts, also in Tick(50).
            c->OnTick();
            GetSyncEventQueue().DispatchAll();
        }
    }
    // Ticks each time the HID link has read more, until the condition holds (so a board that
    // answers is never taken for a silent one, however slowly its model runs).
    bool TickWithReportsUntil(const std::function<bool()>& done)
    {
        // The count is taken before pumping, so reports read earlier cause no tick. Several
        // reports that arrive between two checks cause one tick together.
        int seen = c->GetLink().GetReadCount();
        return PumpUntil(
            [&]
            {
                const int now = c->GetLink().GetReadCount();
                if (now != seen)
                {
                    seen = now;
                    Tick();
                }
                return done();
            });
    }
    // Input 1 holds the selection text and input 0 makes the board act on it. A COM name in either
    // letter case chooses Bluetooth; an empty text, a position or a board name chooses HID.
    void Select(const std::string& selection)
    {
        In(1).s = selection.c_str();
        Trigger(0);
    }
    // Connects over Bluetooth on the pty's slave as COM7.
    bool ConnectBluetooth()
    {
        Select("com7");
        return PumpUntil(
            [&]
            {
                c->OnTick();
                return c->IsConnected();
            });
    }
    // Trigger counts of every output, to compare before and after a step.
    std::map<int, int> Counts()
    {
        // The map is a copy, so later triggers do not alter it and it can serve as the state
        // before a step.
        std::map<int, int> counts;
        for (auto& [out, sink] : sinks)
            counts[out] = sink->triggers;
        return counts;
    }
    // The outputs triggered since `before`.
    std::vector<int> Fired(const std::map<int, int>& before)
    {
        // Walking the sorted map gives the outputs in ascending order, which the expected lists
        // rely on. An output triggered twice since the snapshot is listed once.
        std::vector<int> fired;
        for (auto& [out, sink] : sinks)
            if (sink->triggers != before.at(out))
                fired.push_back(out);
        return fired;
    }
    // The commands queued for Bluetooth, without their "2345".
    std::vector<std::string> Queued()
    {
        // Each queued entry ends with the four digits 2345, the hexadecimal text of "#E", so
        // cutting four characters leaves the command itself.
        std::vector<std::string> out;
        for (const CString& entry : c->GetBluetoothQueue())
            out.push_back(entry.Left(entry.GetLength() - 4).Str());
        return out;
    }
    std::string LastQueued()
    {
        const std::vector<std::string> all = Queued();
        // An empty queue gives an empty string, so a comparison fails plainly where back() on an
        // empty vector would be undefined.
        return all.empty() ? std::string() : all.back();
    }
    std::map<int, TestSink*> sinks;
    Pty pty;
    // Must stay declared after pty: members are initialised in order of declaration, and the
    // mapping of COM7 reads the slave's path from pty.
    ScopedDevicePaths paths{"COM7=" + pty.slave};
};

// The backend is a member of the fixture, so it exists before a test body builds its rigs and is
// destroyed after they are gone.
class Zubrik : public DeviceTest
{
  protected:
    SocketHidBackend backend;
};
} // namespace

// The conversions between numbers, bytes and hexadecimal text on which the commands and replies
// are built, with values outside the usual range.
TEST_F(Zubrik, HexTextOperations)
{
    EXPECT_EQ(CInstZubrik::ToHexByte(5), "05");
    // A byte keeps the low eight bits: 0x1AB loses its leading 1, and -1 becomes FF.
    EXPECT_EQ(CInstZubrik::ToHexByte(0x1AB), "AB");
    EXPECT_EQ(CInstZubrik::ToHexByte(-1), "FF");
    EXPECT_EQ(CInstZubrik::ToHexWord(440), "01B8");
    // Four digits are the least width, not the most: 440 is padded to 01B8, while 0x12345 keeps
    // five digits and -1 gives all eight of a 32-bit value. A caller that needs a field of exactly
    // four digits must limit the value first.
    EXPECT_EQ(CInstZubrik::ToHexWord(0x12345), "12345");
    EXPECT_EQ(CInstZubrik::ToHexWord(-1), "FFFFFFFF");
    EXPECT_EQ(CInstZubrik::TextToHex("#V"), "2356");
    // Digits are taken in pairs: 23, 42 and 05 become three bytes, and the lone 3 at the end is
    // dropped.
    EXPECT_EQ(CInstZubrik::HexToText("2342053"), "#B\x05");
    EXPECT_EQ(CInstZubrik::HexToInt("01b8"), 440);
    // Text that is not hexadecimal gives 0, so the result alone does not tell it from a real zero.
    EXPECT_EQ(CInstZubrik::HexToInt("zz"), 0);
}

// How changed inputs become queued commands. The queue is read as hexadecimal text, so 234C is
// "#L", 2350 is "#P" and 2353 is "#S".
TEST_F(Zubrik, CommandsOfTheInputs)
{
    BoardRig rig;
    rig.Select("COM250"); // Bluetooth: commands wait in the queue even with no port open
    ASSERT_TRUE(rig.c->IsBluetooth());
    rig.In(4).b = true;
    rig.Trigger(4);
    // The byte after 234C is a mask of the switch inputs: input 4 alone gives bit 2, which is 04,
    // and input 3 alone gives bit 1, which is 02 below.
    EXPECT_EQ(rig.LastQueued(), "234C04");
    rig.In(3).b = true;
    rig.In(4).b = false;
    rig.Trigger(4);
    rig.Trigger(3);
    EXPECT_EQ(rig.LastQueued(), "234C02") << "input 3 true, inputs 2, 4 and 5 false";
    // Each L command replaces the one still waiting.
    const std::vector<std::string> waiting = rig.Queued();
    // rfind with position 0 can match at the start only, so this counts the entries that begin
    // with 234C.
    EXPECT_EQ(std::count_if(waiting.begin(), waiting.end(),
                            [](const std::string& q) { return q.rfind("234C", 0) == 0; }),
              1);
    // The S group: values limited to 0 to 999, P to 0 to 100.
    rig.In(6).i = 1500;
    rig.In(7).i = -3;
    rig.In(13).i = 7;
    rig.In(14).i = 250;
    // The eight triggers share one stamp and so count as one event. A new stamp for each input
    // would make them separate events, and the check for a single group would no longer hold.
    const uint32_t stamp = rig.t.engine.NewStamp();
    for (int in = 6; in <= 13; ++in)
        rig.c->L2R_TriggerId(stamp, in);
    // The group starts with P, 250 limited to 100 or 0x0064, and then has ten digits for each
    // channel: 2353, the channel byte and a four-digit value. Input 6 is channel 0, where 1500 is
    // limited to 999 or 03E7; input 7 has -3, which becomes 0; input 13 is channel 7 with 0007.
    std::string group = "23500064";
    for (int channel = 0; channel < 8; ++channel)
        group += "23530" + std::to_string(channel) +
                 (channel == 0   ? "03E7"
                  : channel == 7 ? "0007"
                                 : "0000");
    const std::vector<std::string> queued = rig.Queued();
    EXPECT_EQ(std::count(queued.begin(), queued.end(), group), 1) << "one group per stamp";
    EXPECT_EQ(queued.back(), group);
    rig.Trigger(14);
    EXPECT_EQ(rig.LastQueued(), "23500064");
    // Unlinking input 14 sends P again, now 99.
    Unlink(rig.c->m_inputs[14]->m_links.front());
    EXPECT_EQ(rig.LastQueued(), "23500063");
}

// Runs reply frames through the parser on one board and checks which outputs each frame triggers,
// then what has been stored.
TEST_F(Zubrik, ReplyFramesAsATable)
{
    BoardRig rig;
    rig.Select("COM250");
    struct Case
    {
        const char* what;
        std::string frame;
        // The outputs expected to trigger, in ascending order as Fired returns them; empty when
        // the frame must change nothing.
        std::vector<int> fired;
    };
    // The rows share one board, so their order matters: each starts from the data the rows before
    // it left. B holds 05, then 04 after the third row; the row of type 20 brings back 05, so
    // output 2 changes again. B bit n is output 2 + n, D bit 0 is output 10, the words of A start
    // at output 6, and claw port 3 is output 17. Moving or removing a row can change what later
    // rows expect.
    const Case cases[] = {
        {"B 05 sets bits 0 and 2", Hex("#B\x05"), {2, 4}},
        {"the same B again changes nothing", Hex("#B\x05"), {}},
        {"B 04: bit 0 falls", Hex("#B\x04"), {2}},
        {"D: bit 4 has no output", Hex("#D\x11"), {10}},
        {"A: five words, the fifth has no output",
         "2341"
         "0001"
         "0000"
         "0203"
         "0000"
         "FFFF",
         {6, 8}},
        {"C port 3, claw type 2, two bytes",
         "2343"
         "0302"
         "ABCD",
         {17}},
        {"the same data again",
         "2343"
         "0302"
         "ABCD",
         {}},
        {"claw type 9 fires every time",
         "2343"
         "0309"
         "ABCD",
         {17}},
        {"claw type 9 again",
         "2343"
         "0309"
         "ABCD",
         {17}},
        {"port 5 fires output 1 even unchanged",
         "2343"
         "0502"
         "0000",
         {1}},
        {"port 5 again",
         "2343"
         "0502"
         "0000",
         {1}},
        {"type 20 stores nothing; the scan goes on after it",
         "2343"
         "0314"
         "2342"
         "05",
         {2}},
        {"port 6 is skipped with its payload",
         "2343"
         "0602"
         "2342"
         "2342"
         "04",
         {2}},
        {"two frames in one piece: the inner #E is skipped", Hex("#B\x05#E#B\x04"), {2}},
        {"bytes between messages are skipped",
         "0000"
         "41"
         "2342"
         "05",
         {2}},
        {"H sets the revision", Hex("#H\x02"), {1}},
        {"the same revision", Hex("#H\x02"), {}},
        {"a message cut off at the end",
         "2343"
         "03",
         {}},
        {"a letter cut off", "23", {}},
        {"an odd digit", "234", {}},
    };
    for (const Case& k : cases)
    {
        const auto before = rig.Counts();
        // The parser is called directly, with no tick or dispatch before the check, so the
        // triggers must have reached the sinks when the call returns.
        rig.c->OnReportReceived(CString(k.frame));
        EXPECT_EQ(rig.Fired(before), k.fired) << k.what;
    }
    // The last B frame that was read carried 05, so bits 0 and 2, outputs 2 and 4, are true and
    // bit 1, output 3, is false. The cut-off frames at the end of the table left this as it was.
    EXPECT_TRUE(rig.sinks[4]->PullBoolean());
    EXPECT_TRUE(rig.sinks[2]->PullBoolean());
    EXPECT_FALSE(rig.sinks[3]->PullBoolean());
    EXPECT_EQ(rig.sinks[6]->PullInt(), 1);
    EXPECT_EQ(rig.sinks[8]->PullInt(), 0x203);
    // GetClawData counts ports from 0: index 2 is port 3 and index 4 is port 5.
    EXPECT_EQ(rig.c->GetClawData(2), "ABCD");
    EXPECT_EQ(rig.c->GetClawData(4), "0000");
    EXPECT_EQ(rig.c->GetRevision(), 2);

    // V: version, minor, claws; then H is asked for.
    rig.c->OnReportReceived(CString(Hex("#V") + "0205040000"));
    EXPECT_EQ(rig.LastQueued(), Hex("#H"));
    // Z: stored for the request port only.
    ASSERT_TRUE(rig.c->ClaimRequestPort(2));
    auto before = rig.Counts();
    rig.c->OnReportReceived(CString(Hex("#Z") + "0001"));
    // The claimed port 2 decides where the reply goes: output 16 triggers, and the data lands at
    // index 1.
    EXPECT_EQ(rig.Fired(before), std::vector<int>{16});
    EXPECT_EQ(rig.c->GetClawData(1), "01");
    // After a link is removed from an output, the next frame triggers outputs 15 to 18.
    rig.c->OutputUnlinked(3);
    before = rig.Counts();
    rig.c->OnReportReceived("");
    // An empty frame is enough to release the refresh, and it happens once: the second empty frame
    // below triggers nothing.
    EXPECT_EQ(rig.Fired(before), (std::vector<int>{15, 16, 17, 18}));
    before = rig.Counts();
    rig.c->OnReportReceived("");
    EXPECT_EQ(rig.Fired(before), std::vector<int>{});
}

// Which of four HID devices a selection text opens. Alpha and Beta are the boards that can be
// opened, so position 0 is Alpha, 1 is Beta and 2 is nothing.
TEST_F(Zubrik, SelectsBoardsByPositionOrName)
{
    backend.Add("/dev/hidraw1", "HID\\VID_1111&PID_0001&REV_0100", "zubrik", "Mouse", "Other");
    backend.Add("/dev/hidraw2", "HID\\VID_04D8&PID_0001&REV_0100", "zubrik", "Zubrik Alpha",
                "Ostrevane");
    backend.Add("/dev/hidraw3", "HID\\VID_04D8&PID_0002&REV_0100", "zubrik",
                "Zubrik-Beta with a very long name indeed", "Ostrevane");
    // This device differs from the accepted ones in its manufacturer, which is enough to leave it
    // out: neither its name nor position 2 opens it.
    backend.Add("/dev/hidraw4", "HID\\VID_04D8&PID_0003&REV_0100", "zubrik", "Zubrik Gamma",
                "Someone else");
    struct Case
    {
        std::string selection;
        std::string opened;
    };
    // The product name loses "Zubrik" and the one character after it, a space or a hyphen, and
    // Beta's name is then cut to 24 characters; the cut name is also what selects it. The single
    // letter "x" opens the first board as "0" does, while "Gamma", which names no accepted board,
    // opens nothing.
    for (const Case& k :
         {Case{"", "Alpha"}, Case{"1", "Beta with a very long na"}, Case{"x", "Alpha"},
          Case{"0", "Alpha"}, Case{"Beta with a very long na", "Beta with a very long na"},
          Case{"Gamma", ""}, Case{"2", ""}})
    {
        // A new rig for each selection, so each one starts from a component that has not connected
        // to anything yet.
        BoardRig rig;
        rig.Select(k.selection);
        EXPECT_FALSE(rig.c->IsBluetooth());
        EXPECT_EQ(rig.c->IsConnected(), !k.opened.empty()) << k.selection;
        EXPECT_EQ(rig.c->GetBoardName().Str(), k.opened) << k.selection;
        if (!k.opened.empty())
        {
            // The name of the board that was opened is also kept in the application settings.
            EXPECT_EQ(GetAppSettings()->m_zubrik.Str(), k.opened);
        }
    }
}

// Follows one HID board that answers through its start, then one that stays silent until it is
// dropped, and checks the badge that marks the lost one.
TEST_F(Zubrik, ConnectsOverHidAsksVersionAndRevisionAndDropsASilentBoard)
{
    backend.Add("/dev/hidraw2", "HID\\VID_04D8&PID_0001&REV_0100", "zubrik|version=2.5.4|rev=1",
                "Zubrik Alpha", "Ostrevane");
    backend.Add("/dev/hidraw3", "HID\\VID_04D8&PID_0002&REV_0100", "silent", "Zubrik Mute",
                "Ostrevane");
    BoardRig rig;
    rig.Select("");
    ASSERT_TRUE(rig.c->IsConnected());
    EXPECT_EQ(rig.c->GetBoardNumber(), 1);
    EXPECT_EQ(CInstZubrik::BoardList().size(), 1u);
    // The value on a claw port's output is a handle: the port in the top byte and the board number
    // below it. Port 3 of board 1 is 3 * 16777216 + 1 = 50331649. Output 1 is port 5, so its
    // handle is 83886081, the extid in the text checked further down.
    EXPECT_EQ(rig.sinks[17]->PullInt(), 3 * (1 << 24) + 1);
    EXPECT_EQ(rig.c->GetOutput(1)->GetLabel().Left(6), "Unique");
    EXPECT_EQ(rig.sinks[1]->PullInt(), 5 * (1 << 24) + 1) << "an Int pull of output 1";
    ModelDevice* device = backend.last;
    // V goes first (what follows while the board is still starting may be refused as busy:
    // one command per input report); the V reply asks for H; the H reply is the revision.
    ASSERT_TRUE(rig.TickWithReportsUntil([&] { return rig.c->GetRevision() == 1; }));
    std::vector<std::string> commands;
    // The first byte of a written report stands before the command, so the command's two
    // characters are at positions 1 and 2.
    for (const std::string& report : device->Written())
        commands.push_back(report.substr(1, 2));
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands[0], "#V");
    // H is looked for anywhere after the start, because other commands may be written between V
    // and the reply that asks for H.
    EXPECT_NE(std::find(commands.begin(), commands.end(), "#H"), commands.end());
    // The model's version=2.5.4 supplies both numbers here: 2.5 is the version and the third part,
    // 4, is the count of claws.
    EXPECT_EQ(rig.sinks[1]->PullString(),
              "Alpha, version 2.5 rev 1, 4 claws supported, extid 83886081");

    // A board that answers nothing: 51 silent ticks fail the link and draw the badge.
    BoardRig mute;
    mute.Select("1");
    ASSERT_TRUE(mute.c->IsConnected());
    EXPECT_EQ(mute.c->GetBoardNumber(), 2);
    // The limit is checked on both sides. After 50 silent ticks nothing is marked, tick 51 sets
    // the lost flag while the board still counts as connected, and tick 52 disconnects it and
    // triggers output 0 once.
    mute.Tick(50);
    EXPECT_FALSE(mute.c->IsLost());
    mute.Tick(1);
    EXPECT_TRUE(mute.c->IsLost());
    EXPECT_TRUE(mute.c->IsConnected());
    const int connectedTriggers = mute.sinks[0]->triggers;
    mute.Tick(1);
    EXPECT_FALSE(mute.c->IsConnected());
    EXPECT_EQ(mute.sinks[0]->triggers, connectedTriggers + 1);
    EXPECT_EQ(mute.c->GetBoardNumber(), 0);
    // With no board the number part of the handle is 0 while the port stays in the top byte, so a
    // module can tell that there is nothing to attach to.
    EXPECT_EQ(mute.sinks[17]->PullInt(), 3 << 24);
    // The list still holds the first rig's board; losing one board leaves the other's entry alone.
    EXPECT_EQ(CInstZubrik::BoardList().size(), 1u);

    // The badge: a red tab on the lower left corner with "! Click"; a click on it explains.
    const Gdiplus::RectF box = mute.c->GetSymbol()->GetBox();
    // Ten pixels for each schematic unit, so the offsets below read as tenths of a unit.
    const float z = 10;
    Gdiplus::Bitmap canvas(static_cast<int>((box.X + box.Width) * z) + 20,
                           static_cast<int>((box.Y + box.Height) * z) + 20);
    std::unique_ptr<Gdiplus::Graphics> g(Gdiplus::Graphics::FromImage(&canvas));
    mute.c->DrawAt(g.get(), Gdiplus::PointF(0, 0), z);
    // The tab starts one unit in from the left edge of the symbol's box. The scaled edges are cut
    // to whole pixels before the offsets are added, so the sampled pixels do not shift by a
    // fraction.
    const float left = std::trunc(box.X * z) + z;
    const float bottom = std::trunc(box.Y * z) + std::trunc(box.Height * z);
    Gdiplus::Color colour;
    // Three pixels in from the left and fifteen up from the bottom: inside the tab, but to the
    // left of where its text is counted.
    canvas.GetPixel(static_cast<int>(left + 0.3f * z), static_cast<int>(bottom - 1.5f * z),
                    &colour);
    EXPECT_EQ(colour.GetValue(), 0xFFA01414u);
    int white = 0; // the text
    // Counts the light pixels in the text area. The tab's own red is 0xA0 and its green 0x14, both
    // below the limit of 0xE0, so the background adds nothing to the count.
    for (int x = static_cast<int>(left + z); x < static_cast<int>(left + 5 * z); ++x)
        for (int y = static_cast<int>(bottom - 1.6f * z); y < static_cast<int>(bottom); ++y)
            if (canvas.GetPixel(x, y, &colour) == Gdiplus::Ok && colour.GetR() > 0xE0 &&
                colour.GetG() > 0xE0)
                ++white;
    EXPECT_GT(white, 20);
    const float h = mute.c->GetRect(1).Height;
    EXPECT_NE(mute.c->HitTest(Gdiplus::PointF(1, h - 1)), nullptr);
    // The corner itself belongs to the badge. The clickable area starts at x = 0 and at h - 2; a
    // point at x = 4.5 or at h - 2.1 is already outside.
    EXPECT_NE(mute.c->HitTest(Gdiplus::PointF(0, h - 2)), nullptr);
    EXPECT_EQ(mute.c->HitTest(Gdiplus::PointF(4.5f, h - 1)), nullptr);
    EXPECT_EQ(mute.c->HitTest(Gdiplus::PointF(1, h - 2.1f)), nullptr);
    // Must exist before the click, so that the message is collected and can be compared.
    kestrune::MessageCapture messages;
    CMouseEventInfo click(kMouseLeftDown, 1, h - 1, 1);
    mute.c->OnSchematicMouse(click);
    ASSERT_EQ(messages.Texts().size(), 1u);
    EXPECT_EQ(messages.Texts()[0], LoadResourceString(19225));

    // Without the lost flag there is no badge.
    Gdiplus::Bitmap clean(canvas.GetWidth(), canvas.GetHeight());
    std::unique_ptr<Gdiplus::Graphics> g2(Gdiplus::Graphics::FromImage(&clean));
    rig.c->DrawAt(g2.get(), Gdiplus::PointF(0, 0), z);
    // The same pixel on a board that is not lost. The position can be reused because both rigs
    // hold the same component, drawn at the same place and scale.
    clean.GetPixel(static_cast<int>(left + 0.3f * z), static_cast<int>(bottom - 1.5f * z), &colour);
    EXPECT_NE(colour.GetValue(), 0xFFA01414u);
}

// The whole life of a Bluetooth link on the pseudo-terminal: connecting, sending at its slower
// pace, joining received pieces, and starting again after silence.
TEST_F(Zubrik, BluetoothSendsEveryFourthTickParsesWholeFramesAndReconnectsWhenSilent)
{
    BoardRig rig;
    ASSERT_FALSE(rig.pty.slave.empty());
    rig.Select("com7");
    EXPECT_TRUE(rig.c->IsBluetooth());
    EXPECT_EQ(rig.sinks[1]->PullString(), "Bluetooth connecting...");
    ASSERT_TRUE(PumpUntil(
        [&]
        {
            rig.Tick();
            return rig.c->IsConnected();
        }));
    EXPECT_EQ(rig.c->GetBoardNumber(), 1);
    EXPECT_EQ(rig.sinks[1]->PullString(),
              "Bluetooth Acquired (no other version info available when using Bluetooth)");
    // V, R, one L, the S group and P wait; one leaves every fourth tick, each ending "#E".
    ASSERT_EQ(rig.Queued().size(), 5u);
    EXPECT_EQ(rig.Queued()[0], Hex("#V"));
    // Three ticks send nothing and the next one sends one command, which brings the queue from
    // five entries to four.
    rig.Tick(3);
    EXPECT_EQ(rig.Queued().size(), 5u);
    rig.Tick(1);
    EXPECT_EQ(rig.Queued().size(), 4u);
    EXPECT_EQ(rig.pty.Read(4), "#V#E");
    rig.Tick(4);
    EXPECT_EQ(rig.pty.Read(4), "#R#E");

    // A frame in two pieces (each piece ends at a byte 0) is parsed once, when whole.
    auto before = rig.Counts();
    // The length is given because the frame is binary, and the zero byte is added as a string of
    // its own to end the piece.
    rig.pty.Write(std::string("#B\x05", 3) + std::string(1, '\0'));
    // Waits for the port to have the piece before ticking. Without the wait the tick could run too
    // early, and the check that nothing fires would pass without testing anything.
    ASSERT_TRUE(PumpUntil([&] { return rig.c->GetSerialPort().GetLastReceived() == "234205"; }));
    rig.Tick();
    EXPECT_EQ(rig.Fired(before), std::vector<int>{});
    rig.pty.Write(std::string("#E", 2) + std::string(1, '\0'));
    // The port reports the latest piece alone, here 2345. Joining it to the 234205 from before is
    // the board's work, done in the tick that follows.
    ASSERT_TRUE(PumpUntil([&] { return rig.c->GetSerialPort().GetLastReceived() == "2345"; }));
    rig.Tick();
    EXPECT_EQ(rig.Fired(before), (std::vector<int>{2, 4}));

    // Silent for 201 ticks: disconnect and connect again, then the board is asked anew.
    rig.Tick(199);
    EXPECT_TRUE(rig.c->IsConnected());
    EXPECT_FALSE(rig.c->GetSerialPort().IsConnecting());
    // The tick that took in the last piece restarted the count of silence, so 199 ticks leave the
    // link open and these two bring it to 201.
    rig.Tick(2);
    EXPECT_FALSE(rig.c->IsConnected());
    EXPECT_EQ(rig.c->GetBoardNumber(), 0);
    Drain(rig.pty); // what was still sent before
    ASSERT_TRUE(PumpUntil(
        [&]
        {
            rig.Tick();
            return rig.c->IsConnected();
        }));
    EXPECT_EQ(rig.c->GetBoardNumber(), 1);
    // Output is collected over many ticks because one read may end in the middle of a command.
    // Searching the joined text finds "#V#E" even when it arrives in parts.
    std::string sent;
    ASSERT_TRUE(PumpUntil(
        [&]
        {
            rig.Tick();
            sent += Drain(rig.pty);
            return sent.find("#V#E") != std::string::npos;
        }));
}

// ---- claw modules ----

namespace
{
// A claw module on a board's rig: a source on each input that carries a value, a sink on each
// output, and input 0 wired to the chosen output of the board. It refers to the board's rig, so
// that rig must outlive it.
struct ClawRig
{
    ClawRig(BoardRig& board, int typeId, int boardOutput) : b(board)
    {
        CInstCustom* root = board.t.root;
        claw = Place(root, dynamic_cast<CInstZubBase*>(
                               CreateComponent(root, typeId, &board.t.engine, 0, 0)));
        // Starts at 1 because input 0 is the link to the board, which is made last.
        for (int in = 1; in < claw->GetInputCount(); ++in)
        {
            const int type = claw->m_inputs[static_cast<size_t>(in)]->GetType();
            // Trigger inputs carry no value and get no source; tests fire them with Trigger. In
            // uses at(), so asking for the source of such an input throws.
            if (type == kTrigger)
                continue;
            sources[in] = Place(root, new TestSource(root, type));
            Wire(root, sources[in], 0, claw, in);
        }
        for (int out = 0; out < claw->GetOutputCount(); ++out)
        {
            const int type = claw->m_outputs[static_cast<size_t>(out)]->GetType();
            sinks[out] =
                Place(root, new TestSink(root, type == kConnectorTypeInvisible ? kInt : type));
            Wire(root, claw, out, sinks[out], 0);
        }
        // Linked after the sources and sinks are in place, so values and triggers that come with
        // attaching already have both ends. The link is kept so that a test can detach the module
        // with Unlink.
        link = Wire(root, board.c, boardOutput, claw, 0);
        Trigger(0); // as linking does
    }
    void Trigger(int in) { claw->L2R_TriggerId(b.t.engine.NewStamp(), in); }
    TestSource& In(int in) { return *sources.at(in); }
    BoardRig& b;
    CInstZubBase* claw;
    CLink* link;
    std::map<int, TestSource*> sources;
    std::map<int, TestSink*> sinks;
};

constexpr int kPort1 = 15; // the board's outputs of claw ports 1 to 4; port 5 is output 1
} // namespace

// Two tables over one connected board: what each kind of module sends, and how each reads the data
// the board returns.
TEST_F(Zubrik, ClawModulesAsATable)
{
    BoardRig board;
    ASSERT_TRUE(board.ConnectBluetooth());
    // Commands: the payload after "2343", the port byte and the claw type byte.
    struct Command
    {
        const char* what;
        int type;
        // The claw port, 1 to 4; in this table 0 stands for port 5, which is output 1 of the
        // board.
        int port;
        std::function<void(ClawRig&)> act;
        std::string sent; // header and payload
    };
    // Each sent text starts with the port and claw type bytes. The strip limits 70000 to FFFF but
    // keeps the low byte of 257, giving 01. For the Segway 0.5 becomes 500 or 0x01F4, and with the
    // top bit set 81F4; 300 is limited to FF. The third mode of the 8x8 display takes 16 digits,
    // so the FF at the end is left out.
    const Command commands[] = {
        {"buzzer 440", 1080, 3, [](ClawRig& r) { r.In(1).i = 440, r.Trigger(1); },
         "0301"
         "01B8"},
        {"buzzer 49 is silent", 1080, 3, [](ClawRig& r) { r.In(1).i = 49, r.Trigger(1); },
         "03010000"},
        {"buzzer triggered 120 gives 49", 1080, 3,
         [](ClawRig& r) { r.In(2).i = 120, r.Trigger(3); }, "03010031"},
        {"7-segment 7 with the dot", 1079, 1,
         [](ClawRig& r) { r.In(1).i = 7, r.In(2).b = true, r.Trigger(2); }, "01000701"},
        {"8x8 mode 0 ABC", 1081, 2,
         [](ClawRig& r) { r.In(1).i = 0, r.In(2).s = "ABC", r.Trigger(3); },
         "020300"
         "03414243"},
        {"8x8 mode 1: the first character", 1081, 2,
         [](ClawRig& r) { r.In(1).i = 1, r.In(2).s = "ZY", r.Trigger(3); },
         "020301"
         "5A"},
        {"8x8 mode 2: 16 digits as they stand", 1081, 2,
         [](ClawRig& r) { r.In(1).i = 2, r.In(2).s = "0102030405060708FF", r.Trigger(3); },
         "020302"
         "0102030405060708"},
        {"relay 2 on", 1078, 4, [](ClawRig& r) { r.In(2).b = true, r.Trigger(2); }, "040602"},
        {"digital output 4 on", 1075, 2, [](ClawRig& r) { r.In(4).b = true, r.Trigger(4); },
         "020808"},
        {"LED strip", 1089, 1,
         [](ClawRig& r) {
             r.In(1).i = 1, r.In(2).i = 2, r.In(3).i = 3, r.In(4).i = 70000, r.In(5).i = 257,
             r.Trigger(6);
         },
         "010D"
         "010203"
         "FFFF"
         "01"},
        {"Segway 0.5 and 300", 1088, 0,
         [](ClawRig& r)
         { r.In(8).f = 0.5f, r.Trigger(8), r.In(10).i = 300, r.Trigger(10), r.Trigger(11); },
         "050C"
         "81F4"
         "FF"},
    };
    for (const Command& k : commands)
    {
        // Port 3, for example, is output 15 + 3 - 1 = 17.
        ClawRig rig(board, k.type, k.port == 0 ? 1 : kPort1 + k.port - 1);
        ASSERT_NE(rig.claw->GetBoard(), nullptr) << k.what;
        k.act(rig);
        EXPECT_EQ(board.LastQueued(), "2343" + k.sent) << k.what;
        // Besides the command itself, the batch of announcements must name the module: 2358, then
        // the same port and type bytes, such as 23580301 for the buzzer.
        EXPECT_NE(board.c->GetAnnouncementBatch().Find(CString("2358" + k.sent.substr(0, 4))), -1)
            << k.what;
        Unlink(rig.link); // detached: the port is free for the next case
        // Stops the test on failure, since a port that is still held would spoil the cases after
        // it.
        ASSERT_EQ(rig.claw->GetBoard(), nullptr) << k.what;
    }
    {
        ClawRig empty(board, 1081, kPort1);
        const size_t before = board.Queued().size();
        empty.In(2).s = "";
        empty.Trigger(3);
        EXPECT_EQ(board.Queued().size(), before) << "an empty text sends nothing";
        std::string sixty(60, 'x');
        empty.In(2).s = (sixty + "cut").c_str();
        empty.Trigger(3);
        // The text is cut to 60 characters, so "cut" is gone. With "#C", port, type, mode and
        // length that makes 66 bytes, or 132 digits.
        EXPECT_EQ(board.LastQueued().size(), 132u) << "66 bytes go whole over Bluetooth";
    }

    // Claw data, as C (or for the buzzer Z) replies of the board: each reply triggers input 0.
    struct Data
    {
        const char* what;
        int type;
        // Here port 5 is written as 5, unlike the 0 in the table of commands.
        int port;
        std::string reply;
        int output;
        double value; // the pull of the output's type
    };
    // Gyroscope words from 8000 up lose 32768 and lower ones 32767, so 7FFF and 8000 both read 0
    // and the ends are -32767 and 32767. Segway 8064 is 0x64 = 100 thousandths, or 0.1. Proximity
    // adds one before the logarithm: 999 gives log10(1000) * 0.2 = 0.6. The thermometer's first
    // word is the ambient value, 0BB8 = 3000 or 30.00, and the second the object's, 0A28 = 2600 or
    // 26.00.
    const Data data[] = {
        {"accelerometer 255", 1083, 1,
         "2343"
         "0107"
         "FF8000",
         1, 1.0},
        {"accelerometer 128", 1083, 1,
         "2343"
         "0107"
         "FF8000",
         2, 0.0},
        {"accelerometer 0", 1083, 1,
         "2343"
         "0107"
         "FF8000",
         3, -1.0},
        {"gyroscope 80 00", 1086, 3,
         "2343"
         "030A"
         "800080017FFF",
         1, 0},
        {"gyroscope 80 01", 1086, 3,
         "2343"
         "030A"
         "800080017FFF",
         2, 1},
        {"gyroscope 7F FF", 1086, 3,
         "2343"
         "030A"
         "800080017FFF",
         3, 0},
        {"gyroscope 00 00", 1086, 3,
         "2343"
         "030A"
         "0000FFFF8000",
         1, -32767},
        {"gyroscope FF FF", 1086, 3,
         "2343"
         "030A"
         "0000FFFF8000",
         2, 32767},
        {"Segway 80 64", 1088, 5,
         "2343"
         "050C"
         "8064",
         1, 0.1},
        {"proximity 999", 1082, 1,
         "2343"
         "0104"
         "03E70000",
         1, std::log10(1000.0) * 0.2},
        {"thermometer object", 1076, 3,
         "2343"
         "0305"
         "0BB80A28",
         1, 26.0},
        {"thermometer ambient", 1076, 3,
         "2343"
         "0305"
         "0BB80A28",
         2, 30.0},
        {"touch button 2", 1077, 1,
         "2343"
         "0102"
         "0207",
         2, 1},
        {"touch value: the last byte", 1077, 1,
         "2343"
         "0102"
         "0207",
         3, 7},
        {"digital input 3", 1075, 2,
         "2343"
         "0208"
         "04",
         3, 1},
        {"speech code", 1084, 4,
         "2343"
         "0409"
         "0102",
         1, 258},
        {"buzzer sounding (Z)", 1080, 3, Hex("#Z") + "0001", 0, 1},
    };
    for (const Data& k : data)
    {
        ClawRig rig(board, k.type, k.port == 5 ? 1 : kPort1 + k.port - 1);
        ASSERT_NE(rig.claw->GetBoard(), nullptr) << k.what;
        const int type = rig.claw->m_outputs[static_cast<size_t>(k.output)]->GetType();
        TestSink* sink = rig.sinks[k.output];
        auto pull = [&]() -> double
        {
            return type == kFloat     ? sink->PullFloat()
                   : type == kBoolean ? sink->PullBoolean()
                                      : sink->PullInt();
        };
        const double was = pull();
        const int before = sink->triggers;
        board.c->OnReportReceived(CString(k.reply));
        const double got = pull();
        // A trigger is required just where the expected value differs from the one held before the
        // reply; in the other cases the value alone is checked.
        if (std::fabs(was - k.value) > 1e-6)
        {
            EXPECT_EQ(sink->triggers, before + 1) << k.what << ": a change is announced";
        }
        EXPECT_NEAR(got, k.value, 1e-6) << k.what;
        // The board's stored data back to zeros for the next case.
        const size_t head = k.reply.rfind("2343", 0) == 0 ? 8 : 4;
        board.c->OnReportReceived(
            CString(k.reply.substr(0, head) + std::string(k.reply.size() - head, '0')));
        Unlink(rig.link);
    }
    ClawRig rfid(board, 1087, kPort1 + 1);
    board.c->OnReportReceived("2343"
                              "020B"
                              "DEADBEEF");
    EXPECT_EQ(rfid.sinks[1]->PullString(), "DEADBEEF");
}

// Which modules may attach side by side, how a refusal is shown, and what is undone when a module
// or its board goes away.
TEST_F(Zubrik, PortRulesBuzzerLimitsAndDetaching)
{
    BoardRig board;
    ASSERT_TRUE(board.ConnectBluetooth());
    kestrune::MessageCapture messages;
    // Input 0 from output 16: handle 2 << 24 | 1; the header names port 2 and claw type 8.
    ClawRig digital(board, 1075, kPort1 + 1);
    EXPECT_EQ(digital.claw->BuildHeader(), "0208");
    EXPECT_EQ(board.sinks[16]->PullInt(), 2 * (1 << 24) + 1);

    // Port pairs: shareable claws share, an exclusive one is refused beside them.
    ClawRig accel(board, 1083, kPort1 + 2);
    ClawRig gyro(board, 1086, kPort1 + 3);
    EXPECT_NE(accel.claw->GetBoard(), nullptr);
    EXPECT_NE(gyro.claw->GetBoard(), nullptr);
    // Ports 3 and 4 form a pair already used by two shareable modules, so this exclusive one gets
    // no board and is marked as refused.
    ClawRig temp(board, 1076, kPort1 + 3);
    EXPECT_EQ(temp.claw->GetBoard(), nullptr);
    EXPECT_TRUE(temp.claw->IsRefused());
    const float h = temp.claw->GetRect(1).Height;
    ASSERT_NE(temp.claw->HitTest(Gdiplus::PointF(1, h - 1)), nullptr);
    // The same event is used for the other refused modules below, since their badge covers the
    // same point.
    CMouseEventInfo click(kMouseLeftDown, 1, h - 1, 1);
    temp.claw->OnSchematicMouse(click);
    ASSERT_EQ(messages.Texts().size(), 1u);
    EXPECT_EQ(messages.Texts()[0], LoadResourceString(19204));
    EXPECT_EQ(accel.claw->HitTest(Gdiplus::PointF(1, h - 1)), nullptr) << "no badge";
    // Unlinking input 0 detaches the module and takes the badge away.
    Unlink(temp.link);
    EXPECT_FALSE(temp.claw->IsRefused());

    // The buzzer: revision 0 refuses ports 1 and 2, not 3; one buzzer a board.
    board.c->OnReportReceived(CString(Hex("#H") + "00"));
    ClawRig refused(board, 1080, kPort1 + 1);
    EXPECT_EQ(refused.claw->GetBoard(), nullptr);
    refused.claw->OnSchematicMouse(click);
    // Port 2 is still held by the digital module, yet the message is the one about the revision
    // and not the 19204 of the port pairs.
    EXPECT_EQ(messages.Texts().back(), LoadResourceString(19239));
    // Frees the first pair of ports, so that the refusal on port 1 that follows can come from the
    // revision alone.
    Unlink(digital.link);
    ClawRig buzzer(board, 1080, kPort1 + 2 - 2); // port 1 with revision 0: refused too
    EXPECT_EQ(buzzer.claw->GetBoard(), nullptr);
    ClawRig third(board, 1080, kPort1 + 2);
    ASSERT_NE(third.claw->GetBoard(), nullptr);
    EXPECT_EQ(board.c->GetRequestPort(), 3);
    ClawRig second(board, 1080, kPort1 + 3);
    // Refused because of the buzzer on port 3: its message differs from those for port pairs and
    // for the revision.
    EXPECT_EQ(second.claw->GetBoard(), nullptr);
    second.claw->OnSchematicMouse(click);
    EXPECT_EQ(messages.Texts().back(), LoadResourceString(19238));
    // Unlinking the buzzer silences the port it left and gives the request port back.
    third.In(1).i = 440;
    third.Trigger(1);
    // Output 0 is true right after the command, with no reply from the board needed.
    EXPECT_TRUE(third.sinks[0]->PullBoolean());
    Unlink(third.link);
    EXPECT_EQ(board.LastQueued(), "2343"
                                  "0301"
                                  "0000");
    EXPECT_EQ(board.c->GetRequestPort(), -1);
    EXPECT_FALSE(third.sinks[0]->PullBoolean());

    // A board that goes away detaches every module; a deleted one is forgotten.
    const int before = accel.sinks[1]->triggers;
    // Choosing another port drops the open connection, and the modules are detached with it
    // although their links are still there.
    board.Select("COM250");
    EXPECT_EQ(accel.claw->GetBoard(), nullptr);
    EXPECT_GT(accel.sinks[1]->triggers, before);
}

TEST_F(Zubrik, TheEightByEightCommandIsCutToSixtyFourBytesOnHid)
{
    backend.Add("/dev/hidraw2", "HID\\VID_04D8&PID_0001&REV_0100", "zubrik", "Zubrik Alpha",
                "Ostrevane");
    BoardRig board;
    board.Select("");
    ASSERT_TRUE(board.c->IsConnected());
    // The revision is negative until the reply to H arrives, so this waits for the start exchange
    // to finish before the display sends its command.
    ASSERT_TRUE(board.TickWithReportsUntil([&] { return board.c->GetRevision() >= 0; }));
    ClawRig display(board, 1081, kPort1);
    ASSERT_NE(display.claw->GetBoard(), nullptr);
    display.In(1).i = 0;
    display.In(2).s = CString(std::string(60, 'A'));
    display.Trigger(3);
    // The length 4 is given because the third byte is zero and would end a plain literal. The
    // bytes are port 1, claw type 3, mode 0 and 0x3C, the count of 60 letters.
    const std::string command = "#C" + std::string("\x01\x03\x00\x3C", 4) + std::string(60, 'A');
    ModelDevice* device = backend.last;
    ASSERT_TRUE(board.TickWithReportsUntil(
        [&]
        {
            for (const std::string& report : device->Written())
                if (report.substr(1, 2) == "#C")
                    return true;
            return false;
        }));
    // The wait above has already found such a report, so this loop cannot pass by checking
    // nothing.
    for (const std::string& report : device->Written())
        if (report.substr(1, 2) == "#C")
        {
            // One byte in front and 64 of the command. Of its 66 bytes the last two do not fit,
            // which leaves 58 of the 60 letters.
            EXPECT_EQ(report.size(), 65u);
            EXPECT_EQ(report.substr(1), command.substr(0, 64));
        }
}

TEST_F(Zubrik, ADeletedBoardIsForgottenByItsModules)
{
    backend.Add("/dev/hidraw2", "HID\\VID_04D8&PID_0001&REV_0100", "zubrik", "Zubrik Alpha",
                "Ostrevane");
    BoardRig rig; // its own board stays unconnected; a second board, with no links but one
    CInstCustom* root = rig.t.root;
    // Created without Place, because this test deletes the board itself further down.
    auto* board = dynamic_cast<CInstZubrik*>(CreateComponent(root, 1074, &rig.t.engine, 0, 0));
    board->L2R_TriggerId(rig.t.engine.NewStamp(), 0); // input 1 unlinked: the first board
    ASSERT_TRUE(board->IsConnected());
    auto* relay =
        Place(root, dynamic_cast<CInstZubBase*>(CreateComponent(root, 1078, &rig.t.engine, 0, 0)));
    CLink* link = Wire(root, board, kPort1, relay, 0);
    relay->L2R_TriggerId(rig.t.engine.NewStamp(), 0);
    ASSERT_EQ(relay->GetBoard(), board);
    relay->m_inputs[0]->RemoveLink(link); // no notice: the module still holds the board
    // The link is taken away completely before the board is deleted, so that no link is left
    // pointing at an output that no longer exists.
    link->RemoveEverywhere();
    delete board;
    // With the link gone and no notice given, it must be the deletion of the board that clears the
    // module's pointer.
    EXPECT_EQ(relay->GetBoard(), nullptr);
    EXPECT_TRUE(CInstZubrik::BoardList().empty());
    relay->L2R_TriggerId(rig.t.engine.NewStamp(), 1); // nothing to send to, nothing touched
}

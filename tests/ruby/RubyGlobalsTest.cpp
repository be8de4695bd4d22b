// The functions scripts call without a receiver: alert reaches the message sink on the
// interpreter thread, showCursor and messageBox queue requests (no window: no box), playSound
// hands the file and mode to the sound player, which plays a real file to ALSA's null device;
// schematicLocation splits the engine's schematic path; extractGoalData reads the goals of a
// folder tree's schematic files, plain and zipped (written by Python's struct and zipfile).
#include "components/ruby/CInstRubyEdit.h"
#include "engine/TimedEventScheduler.h"
#include "platform/msgbox/MessageSink.h"
#include "platform/sound/SoundPlayer.h"
#include "tests/ruby/RubyTestSupport.h"
#include "tests/support/ModelTestComponents.h"
#include "tests/support/UtilsTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

using namespace modeltest;

namespace
{
struct Script
{
    Script()
    {
        RubyTest::StartHost();
        ruby = Place(t.root, new CInstRubyEdit(1110, &t.engine, t.root, 0, 0));
    }
    std::string Run(const std::string& code)
    {
        ruby->SetCode(code.c_str());
        EXPECT_TRUE(ruby->PostRunCode(true, true));
        return ruby->GetErrorText().GetString();
    }
    std::string Result() { return ruby->GetResultText().GetString(); }
    EngineLock lock;
    TestEngine t;
    CInstRubyEdit* ruby;
};

class ThreadRecordingSink : public kestrune::IMessageSink
{
  public:
    void ShowMessage(const CString& text, const CString&) override
    {
        texts.push_back(text.GetString());
        onRubyThread.push_back(RubyHost::OnRubyThread());
    }
    std::vector<std::string> texts;
    std::vector<bool> onRubyThread;
};

class RecordingPlayer : public kestrune::ISoundPlayer
{
  public:
    bool Play(const CString& path, kestrune::SoundMode mode) override
    {
        calls.push_back(std::string(path.GetString()) + "|" +
                        std::to_string(static_cast<int>(mode)));
        return true;
    }
    void Stop() override { calls.push_back("stop"); }
    std::vector<std::string> calls;
};

// A short 16-bit mono wave file.
std::string WriteWave()
{
    char name[] = "/tmp/kestrune_soundXXXXXX.wav";
    const int fd = mkstemps(name, 4);
    EXPECT_GE(fd, 0);
    const uint32_t rate = 8000, frames = 800, dataBytes = frames * 2;
    std::vector<unsigned char> bytes;
    auto put = [&](const void* p, size_t n)
    {
        bytes.insert(bytes.end(), static_cast<const unsigned char*>(p),
                     static_cast<const unsigned char*>(p) + n);
    };
    auto u32 = [&](uint32_t v) { put(&v, 4); };
    auto u16 = [&](uint16_t v) { put(&v, 2); };
    put("RIFF", 4);
    u32(36 + dataBytes);
    put("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    put("data", 4);
    u32(dataBytes);
    for (uint32_t i = 0; i < frames; ++i)
        u16(static_cast<uint16_t>((i % 40) * 800));
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
    return name;
}
} // namespace

TEST(RubyGlobals, AlertShowsItsTextOnTheInterpreterThread)
{
    Script s;
    ThreadRecordingSink sink;
    kestrune::IMessageSink* previous = kestrune::SetMessageSink(&sink);
    EXPECT_EQ(s.Run("alert 'hello'\nalert \"a#{1 + 1}\"\n[invertedColours].inspect"), "");
    EXPECT_EQ(s.Result(), "[false]");
    EXPECT_NE(s.Run("alert 5").find("no implicit conversion of Integer into String"),
              std::string::npos)
        << s.ruby->GetErrorText().GetString();
    EXPECT_NE(s.Run("alert").find("wrong number of arguments"), std::string::npos);
    kestrune::SetMessageSink(previous);
    EXPECT_EQ(sink.texts, (std::vector<std::string>{"hello", "a2"}));
    EXPECT_EQ(sink.onRubyThread, (std::vector<bool>{true, true}));
}

TEST(RubyGlobals, MessageBoxStylesAndRequests)
{
    struct Row
    {
        const char* style;
        int flags;
    };
    const Row rows[] = {
        {"", 0},
        {"YesNo Question DefButton2", 4 + 0x20 + 0x100},
        {"information warning", 0x30},
        {"warning information", 0x30},
        {"YESNOCANCEL", 3},
        {"okcancel exclaimation defbutton4", 1 + 0x30 + 0x300},
        {"abortretryignore hand", 2 + 0x10},
        {"retrycancel stop defbutton3", 5 + 0x10 + 0x200},
    };
    for (const Row& row : rows)
        EXPECT_EQ(RubyMessageBoxFlags(row.style), row.flags) << row.style;

    Script s;
    // No editor window on a headless engine: no box is asked for.
    EXPECT_EQ(s.Run("[messageBox('text'), messageBox(1, 'text', 'title', 'yesno')].inspect"), "");
    EXPECT_EQ(s.Result(), "[nil, nil]");
    EXPECT_EQ(s.Run("showCursor nil\nshowCursor false\nshowCursor 0"), "");
    std::vector<bool> shows;
    while (CTimedEventBase* e = s.t.engine.GetScheduler()->PopDueTrigger(1e9))
    {
        auto* cursor = dynamic_cast<CTimedEventShowCursor*>(e);
        ASSERT_NE(cursor, nullptr);
        EXPECT_STREQ(e->GetName().GetString(), "ShowCursor");
        shows.push_back(cursor->m_show);
        PostOrDeleteEvent(e, false);
    }
    EXPECT_EQ(shows, (std::vector<bool>{true, false, true}));
}

TEST(RubyGlobals, SchematicLocationSplitsTheSchematicPath)
{
    struct Row
    {
        const char* path;
        const char* result;
    };
    const Row rows[] = {
        {"", "[{:folder=>\"\", :filename=>\"\"}, \"Windows-1252\"]"},
        {"/home/me/songs/a b.ktm",
         "[{:folder=>\"/home/me/songs\", :filename=>\"a b.ktm\"}, \"Windows-1252\"]"},
        // Windows-1252 bytes arrive as they are.
        {"C:\\Music\\x\xe9"
         ".ktm",
         "[{:folder=>\"C:\\\\Music\", :filename=>\"x\xe9"
         ".ktm\"}, \"Windows-1252\"]"},
        {"name.ktm", "[{:folder=>\"\", :filename=>\"name.ktm\"}, \"Windows-1252\"]"},
        {"/songs/", "[{:folder=>\"/songs\", :filename=>\"\"}, \"Windows-1252\"]"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.path);
        Script s;
        s.t.engine.SetSchematicPath(row.path);
        EXPECT_EQ(s.Run("h = schematicLocation; [h, h[:filename].encoding.name].inspect"), "");
        EXPECT_EQ(s.Result(), row.result);
    }
    // A fixed count of no arguments; the error reaches the script's error text.
    Script s;
    EXPECT_EQ(s.Run("schematicLocation(1)"),
              "Line 1: wrong number of arguments (given 1, expected 0)");
}

TEST(RubyGlobals, PlaySoundHandsTheFileAndModeToThePlayer)
{
    EXPECT_EQ(RubySoundModeOf("loop"), kestrune::SoundMode::Loop);
    EXPECT_EQ(RubySoundModeOf("loop "), kestrune::SoundMode::Async);
    EXPECT_EQ(RubySoundModeOf("Sync"), kestrune::SoundMode::Sync);
    EXPECT_EQ(RubySoundModeOf(""), kestrune::SoundMode::Async);

    Script s;
    RecordingPlayer player;
    kestrune::ISoundPlayer* previous = kestrune::SetSoundPlayer(&player);
    const std::string wave = WriteWave();
    const std::string code = "$w = '" + wave +
                             "'\n[playSound, playSound($w), playSound($w, 'loop'), "
                             "playSound($w, 'loop '), playSound($w, :sync), playSound($w, 'SYNC'), "
                             "playSound(5), playSound('')].inspect";
    EXPECT_EQ(s.Run(code), "");
    EXPECT_EQ(s.Result(), "[true, true, true, true, true, true, true, true]");
    kestrune::SetSoundPlayer(previous);
    const std::vector<std::string> expected = {"stop",      wave + "|0", wave + "|2", wave + "|0",
                                               wave + "|0", wave + "|1", "stop",      "stop"};
    EXPECT_EQ(player.calls, expected);
    std::remove(wave.c_str());
}

TEST(RubyGlobals, ASoundPlaysToTheAlsaNullDevice)
{
    kestrune::SetSoundDevice("null");
    const std::string wave = WriteWave();
    kestrune::ISoundPlayer* player = kestrune::GetSoundPlayer();
    // Synchronous: true only when every frame went to the device.
    EXPECT_TRUE(player->Play(wave.c_str(), kestrune::SoundMode::Sync));
    kestrune::SetSoundDevice("no_such_device");
    EXPECT_FALSE(player->Play(wave.c_str(), kestrune::SoundMode::Sync));
    kestrune::SetSoundDevice("null");
    EXPECT_TRUE(player->Play(wave.c_str(), kestrune::SoundMode::Async));
    player->Stop();
    EXPECT_FALSE(player->Play("/nonexistent/sound.wav", kestrune::SoundMode::Sync));
    // From a script, through the same player.
    Script s;
    EXPECT_EQ(s.Run("playSound '" + wave + "', 'sync'"), "");
    EXPECT_STREQ(s.ruby->GetResultText().GetString(), "true");
    std::remove(wave.c_str());
}

namespace
{
// A schematic stream of version 136 with the goals ("name:kind" or "name:1:value"), written
// plainly or as a zipped document.
void WriteGoalFile(const std::string& path, bool zipped, const std::vector<std::string>& goals)
{
    std::vector<std::string> args{path, zipped ? "zip" : "plain"};
    args.insert(args.end(), goals.begin(), goals.end());
    utilstest::RunPython("import os, struct, sys, zipfile\n"
                         "path, mode, goals = sys.argv[1], sys.argv[2], sys.argv[3:]\n"
                         "data = struct.pack('<hi', 136, len(goals))\n"
                         "for g in goals:\n"
                         "    f = g.split(':')\n"
                         "    name = f[0].encode('latin-1')\n"
                         "    data += bytes([len(name)]) + name + struct.pack('<i', int(f[1]))\n"
                         "    if f[1] == '1':\n"
                         "        data += struct.pack('<i', int(f[2]))\n"
                         "os.makedirs(os.path.dirname(path), exist_ok=True)\n"
                         "if mode == 'zip':\n"
                         "    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:\n"
                         "        z.writestr('schematic.qtv', data)\n"
                         "else:\n"
                         "    open(path, 'wb').write(data)\n",
                         args);
}
} // namespace

TEST(RubyGlobals, ExtractGoalDataNestsTheFoldersAndTheirSchematicsGoals)
{
    utilstest::TempFolder tmp;
    const std::string top = tmp / "Goals";
    WriteGoalFile(top + "/A/plain.ktm", false,
                  {"Reach:0", "Score:1:3", "Late:1:5", "Late:2", "Twelve:12:4", "Neg:1:-9"});
    WriteGoalFile(top + "/A/zipped.ktm", true, {"Z:1:7"});
    WriteGoalFile(top + "/A/two.dots.ktm", false, {});
    utilstest::WriteFile(top + "/A/bad.ktm", "xx");
    utilstest::WriteFile(top + "/A/notes.txt", "not a schematic");
    std::filesystem::create_directories(top + "/B");
    // A folder with subfolders contributes only them: these files are not read.
    WriteGoalFile(top + "/top.ktm", false, {"T:1:1"});
    WriteGoalFile(top + "/C/c.ktm", false, {"T:1:1"});
    WriteGoalFile(top + "/C/C1/deep.ktm", true, {"D:1:1"});

    Script s;
    const std::string code =
        "h = extractGoalData('" + top +
        "')\n"
        "e = {'Goals' => {'A' => {'plain' => {'Reach' => -1, 'Score' => 3, 'Late' => -1,\n"
        "  'Twelve' => -1, 'Neg' => -9}, 'zipped' => {'Z' => 7}, 'two.dots' => {}, 'bad' => {}},\n"
        "  'B' => {}, 'C' => {'C1' => {'deep' => {'D' => 1}}}}}\n"
        "h == e ? 'same' : h.inspect";
    EXPECT_EQ(s.Run(code), "");
    EXPECT_EQ(s.Result(), "same");
    // The keys are Windows-1252 texts; a missing folder is a folder without anything.
    EXPECT_EQ(s.Run("[extractGoalData('" + top + "').keys[0].encoding.name, extractGoalData('" +
                    (tmp / "none") + "')].inspect"),
              "");
    EXPECT_EQ(s.Result(), "[\"Windows-1252\", {\"none\"=>{}}]");
}

TEST(RubyGlobals, ExtractGoalDataWantsAFolderTextAndAComponent)
{
    Script s;
    // Anything but a String answers an empty Hash, without looking at self.
    EXPECT_EQ(s.Run("[extractGoalData(5), extractGoalData(nil), "
                    "Object.new.instance_eval { extractGoalData(:x) }].inspect"),
              "");
    EXPECT_EQ(s.Result(), "[{}, {}, {}]");
    const std::string error = s.Run("Object.new.instance_eval { extractGoalData('/tmp') }");
    EXPECT_NE(error.find("wrong argument type Object"), std::string::npos) << error;
    EXPECT_EQ(s.Run("extractGoalData"), "Line 1: wrong number of arguments (given 0, expected 1)");
}

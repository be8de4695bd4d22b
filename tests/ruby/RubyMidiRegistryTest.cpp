// The Midi class (status words, status bytes, channels, system-exclusive text, setters, _dump
// and _load, MIDI in and out of a script's connectors) and the Registry class over the confined
// registry store (roots, keys made on request, typed values, defaults, and key paths that would
// leave their root).
#include "components/ruby/CInstRubyEdit.h"
#include "engine/CSynth.h"
#include "engine/TimedEventScheduler.h"
#include "platform/registry/CRegistryAccess.h"
#include "ruby/RubyConvert.h"
#include "tests/ruby/RubySnippetRows.h"
#include "tests/ruby/RubyTestSupport.h"
#include "tests/support/ModelTestComponents.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

using namespace modeltest;

namespace
{
struct Row
{
    const char* snippet;
    const char* result;
};

void RunRows(const Row* rows, size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        const Row& row = rows[i];
        EXPECT_EQ(RubyTest::EvalOnRuby(row.snippet), row.result) << row.snippet;
    }
}
} // namespace

TEST(RubyMidi, EdgeCases)
{
    RubyTest::StartHost();
    const Row rows[] = {
        {"Midi.new.to_array.inspect", "[0, 0, 0, 0]"},
        {"Midi.new('noteon', 60).to_array.inspect", "[144, 1, 60, 127]"},
        {"Midi.new('NoteOff', 60).to_array.inspect", "[128, 1, 60, 0]"},
        {"Midi.new('CONTROLCHANGE', 7, 100).to_array.inspect", "[176, 1, 7, 100]"},
        {"%w[pb bend pitch pitchbend].map { |w| Midi.new(w, 0).status }.uniq.inspect", "[224]"},
        // One String alone is system-exclusive text, even a status word.
        {"Midi.new('pb').sysex", "F0F0F7"},
        {"%w[at cp after touch aftertouch channelpressure].map { |w| Midi.new(w, 1).status }"
         ".uniq.inspect",
         "[208]"},
        {"%w[pat pp pafter ptouch paftertouch polypressure].map { |w| Midi.new(w, 1).status }"
         ".uniq.inspect",
         "[160]"},
        {"%w[pc program programchange].map { |w| Midi.new(w, 1).status }.uniq.inspect", "[192]"},
        {"Midi.new('nonsense', 1).status", "0"},
        {"m = Midi.new(0xF8); [m.status, m.channel, m.send(:_dump, 0)].inspect",
         "[248, 0, \"240:9:0:0:\"]"},
        {"Midi.new(0x93, 60, 100).to_array.inspect", "[144, 1, 60, 100]"},
        {"Midi.new(0x90, 10, 60, 100).to_array.inspect", "[144, 10, 60, 100]"},
        {"Midi.new(0x90, 300, 60.9, 356).to_array.inspect", "[144, 44, 60, 100]"},
        {"m = Midi.new('7E7F0901'); [m.sysex, m.bytes, m.to_array].inspect",
         "[\"F07E7F0901F7\", 6, [\"F07E7F0901F7\", 6]]"},
        {"Midi.new('f0 1 2f7').sysex", "F0F0F0F7"}, // a pair starting with no digit repeats
        {"Midi.new('f012345').sysex", "F01234F7"},  // the odd last character is ignored
        {"[Midi.new('').bytes, Midi.new('F7').bytes].inspect", "[2, 2]"},
        {"m = Midi.new(0x90, 60); m.status = 0xF0; m.status = 0xF7; m.to_array.inspect",
         "[144, 1, 60, 127]"},
        {"m = Midi.new(0x90, 60); m.status = 0xB3; m.to_array.inspect", "[176, 1, 60, 127]"},
        {"m = Midi.new(0x90, 60); m.status = 0xF9; [m.status, m.channel].inspect", "[249, 0]"},
        {"m = Midi.new('0102'); m.channel = 3; [m.bytes, m.channel].inspect", "[0, 3]"},
        {"m = Midi.new(0x80, 1); m.data1 = 257; m.data2 = -1; [m.data1, m.data2].inspect",
         "[1, 255]"},
        {"m = Midi.new(0x90, 60); m.sysex = '11'; [m.status, m.data1, m.sysex].inspect",
         "[0, 0, \"F011F7\"]"},
        {"Midi.new('112233').send(:_dump, 0)", "0:0:0:0:F0112233F7"},
        {"Midi._load('144:3:60:100:').to_array.inspect", "[144, 3, 60, 100]"},
        // Text left after the fourth field is system-exclusive text.
        {"Midi._load('144:3:60:100').sysex", "F010F7"},
        {"Midi._load('0:0:0:0:F0112233F7').sysex", "F0112233F7"},
        {"Midi._load('12').to_array.inspect", "[\"F012F7\", 3]"},
        {"Marshal.load(Marshal.dump(Midi.new(0xB0, 2, 7, 64))).to_array.inspect",
         "[176, 2, 7, 64]"},
        {"a = Midi.new('0102'); b = a.dup; b.sysex = '03'; [a.sysex, b.sysex].inspect",
         "[\"F00102F7\", \"F003F7\"]"},
        {"begin; Midi.new(1.5); rescue TypeError; 'TypeError'; end", "TypeError"},
        {"begin; Midi.new(0x90, nil); rescue TypeError; 'TypeError'; end", "TypeError"},
        {"begin; Midi.instance_method(:status).bind(Object.new).call; rescue TypeError; "
         "'TypeError'; end",
         "TypeError"},
        {"Midi.new(1, 2, 3, 4, 5).to_array.inspect", "[0, 0, 0, 0]"},
    };
    RunRows(rows, std::size(rows));
}

TEST(RubyRegistry, ValuesLiveInTheConfinedStore)
{
    char folder[] = "/tmp/kestrune-registry-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    setenv("XDG_CONFIG_HOME", folder, 1);
    const std::string machine = std::string(folder) + "/machine";
    setenv("KESTRUNE_MACHINE_CONFIG_HOME", machine.c_str(), 1);
    RubyTest::StartHost();
    const Row rows[] = {
        {"Registry.new.class", "Registry"},
        {"Registry.new('HKEY_CURRENT_USER\\\\Software\\\\Test').inspect", "nil"}, // missing
        {"r = Registry.new('HKEY_CURRENT_USER\\\\Software\\\\Test', true); r.class", "Registry"},
        {"r = Registry.new('hkey_current_user\\\\Software\\\\Test'); [r.writeInt('n', 7.9), "
         "r.readInt('n'), r.writeBool('b', true), r.readBool('b'), r.writeFloat('f', 0.1), "
         "r.readFloat('f'), r.writeString('s', \"caf\\xE9\"), r.readString('s').bytes].inspect",
         "[true, 7, true, true, true, 0.10000000149011612, true, [99, 97, 102, 233]]"},
        {"r = Registry.new('HKEY_CURRENT_USER\\\\Software\\\\Test'); [r.readInt('none', 5), "
         "r.readInt('none'), r.readBool('none', true), r.readBool('none', 1), "
         "r.readFloat('none', 2), r.readString('none', 'dflt'), r.readString('none')].inspect",
         "[5, 0, true, false, 2.0, \"dflt\", \"\"]"},
        {"r = Registry.new('HKEY_CURRENT_USER\\\\Software\\\\Test'); [r.readInt, r.readInt(''), "
         "r.readString(nil), r.writeInt('', 1)].inspect",
         "[nil, nil, nil, false]"},
        // Sizes must fit: a double is no int, an int no double; strings are read as strings.
        {"r = Registry.new('HKEY_CURRENT_USER\\\\Software\\\\Test'); [r.readInt('f', -1), "
         "r.readFloat('n', -1), r.readString('n', 'x')].inspect",
         "[-1, -1.0, \"x\"]"},
        {"r = Registry.new('HKEY_CURRENT_USER\\\\Software\\\\Test'); [r.writeString('l', 'x' * "
         "254), r.writeString('l2', 'x' * 255), r.readString('l').size].inspect",
         "[true, false, 254]"},
        // Without a key, the root's values; setKey moves between keys.
        {"r = Registry.new; [r.setKey, r.setKey('HKEY_CURRENT_USER\\\\Software\\\\Other'), "
         "r.setKey('HKEY_CURRENT_USER\\\\Software\\\\Other', true), r.writeInt('o', 1), "
         "r.setKey('HKEY_CURRENT_USER\\\\Software\\\\Test'), r.readInt('o', 9), r.readInt('n')]"
         ".inspect",
         "[false, false, true, true, true, 9, 7]"},
        // An abbreviation is no root: the whole path is a key below HKEY_CURRENT_USER.
        {"r = Registry.new('HKCU\\\\Software\\\\Test', true); r.writeInt('h', 3); "
         "[Registry.new('HKEY_CURRENT_USER\\\\HKCU\\\\Software\\\\Test').readInt('h')].inspect",
         "[3]"},
        {"Registry.new('HKEY_CURRENT_CONFIG').inspect", "nil"},
        {"[Registry.new('HKEY_LOCAL_MACHINE\\\\Software\\\\M', true).writeInt('m', 2), "
         "Registry.new('HKEY_LOCAL_MACHINE\\\\Software\\\\M').readInt('m')].inspect",
         "[true, 2]"},
        // Key paths never leave their root's store.
        {"['HKEY_CURRENT_USER\\\\..\\\\..\\\\etc', 'HKEY_CURRENT_USER\\\\a/../b', "
         "'HKEY_CURRENT_USER\\\\\\\\x', 'HKEY_CURRENT_USER\\\\x\\\\', "
         "'HKEY_CURRENT_USER\\\\.'].map { |p| "
         "[p, Registry.new(p, true).inspect] }.reject { |p, r| r == 'nil' }.inspect",
         "[]"},
        // Texts end at their first zero byte.
        {"Registry.new(\"HKEY_CURRENT_USER\\\\z\\0b\", true); "
         "Registry.new('HKEY_CURRENT_USER\\\\z').class",
         "Registry"},
        {"begin; Registry.new(1, 2, 3); rescue ArgumentError; 'ArgumentError'; end",
         "ArgumentError"},
        {"begin; Registry.new.writeInt('x'); rescue ArgumentError; 'ArgumentError'; end",
         "ArgumentError"},
        {"begin; Registry.allocate; rescue TypeError; 'TypeError'; end", "TypeError"},
    };
    RunRows(rows, std::size(rows));
    // Only the stores' own files were written, all inside the two folders.
    size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
        {
            ++files;
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "user.registry" || name == "machine.registry" ||
                        name.ends_with(".lock"))
                << entry.path();
        }
    EXPECT_GT(files, 0u);
    // The accessor reads what the script wrote.
    CRegistryAccess access;
    ASSERT_TRUE(access.OpenKey("Software\\Test"));
    EXPECT_EQ(access.ReadInt("n", 0), 7);
    std::filesystem::remove_all(folder);
}

TEST(RubyMidi, ScriptsTakeAndSendMidiThroughTheirConnectors)
{
    RubyTest::StartHost();
    EngineLock lock;
    TestEngine t;
    auto* ruby = Place(t.root, new CInstRubyEdit(1110, &t.engine, t.root, 0, 0));
    ruby->SetInputType(0, kConnectorTypeMidi);
    ruby->SetOutputType(0, kConnectorTypeMidi);
    ruby->SetCode("def event(c, v, t)\n"
                  " output 0, Midi.new(v.status, v.data1 + 1, v.data2) if v.is_a?(Midi)\n"
                  " output 0, 'not a Midi object'\n"
                  "end");
    ASSERT_TRUE(ruby->PostRunCode(true, true));
    TimedEventScheduler* scheduler = t.engine.GetScheduler();
    scheduler->DiscardAll();
    MidiMessage note = MidiMessage::FromStatusByte(0x92, 60, 100);
    ruby->L2R_MidiEvent(ruby->NewStamp(), &note, 0);
    EXPECT_STREQ(ruby->GetErrorText().GetString(), "");
    CTimedEventBase* sent = scheduler->PopDueEvent(scheduler->GetTime() + 1.0);
    ASSERT_NE(sent, nullptr);
    ASSERT_EQ(sent->GetKind(), kTimedEventMidi);
    EXPECT_EQ(sent->m_pTargetOutput, ruby->m_outputs[0]);
    EXPECT_EQ(sent->GetMidiMessage()->GetPackedShortMessage(), 0x643D90u);  // channel 1 now
    EXPECT_EQ(scheduler->PopDueEvent(scheduler->GetTime() + 1.0), nullptr); // the text: nothing
    // A MIDI event delivered to the input reaches the script the same way.
    CTimedEventMIDI event(MidiMessage::FromStatusByte(0x80, 10, 0), 0, 0.0, ruby);
    ruby->T_Event(&event, 0);
    CTimedEventBase* again = scheduler->PopDueEvent(scheduler->GetTime() + 1.0);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetMidiMessage()->GetPackedShortMessage(), 0x000B80u);
    PostOrDeleteEvent(sent, true);
    PostOrDeleteEvent(again, true);
    // A value event carrying a Midi object answers its message; any other value none.
    int state = 0;
    CTimedEventValue midiValue, textValue;
    ASSERT_TRUE(RubyTest::OnRuby(
        [&]
        {
            midiValue.m_value = EvalRubySource("$m = Midi.new(0xB0, 2, 7, 64)", &state);
            textValue.m_value = EvalRubySource("$t = 'text'", &state);
        }));
    ASSERT_NE(midiValue.GetMidiMessage(), nullptr);
    EXPECT_EQ(midiValue.GetMidiMessage()->GetPackedShortMessage(), 0x4007B1u);
    EXPECT_EQ(textValue.GetMidiMessage(), nullptr);
}

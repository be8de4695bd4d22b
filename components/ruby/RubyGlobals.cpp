// The functions every script calls without a receiver: alert, showCursor, messageBox,
// playSound, extractGoalData, schematicLocation and invertedColours. alert shows its text
// through the message sink at once, on the interpreter thread (never the window's loop);
// showCursor and messageBox queue their requests for the window side. playSound plays through
// the sound player: the file is opened by name, no shell is involved. extractGoalData reads
// the teaching goals of a folder tree's schematic files (ruby/RubyGoalData.h).
//
// Ruby raises by longjmp: the calls that can raise (text conversion, the receiver check) come
// before any C++ object with a destructor.
#include "components/ruby/CInstRubyEdit.h"
#include "engine/CSynth.h"
#include "platform/files/PathUtils.h"
#include "platform/msgbox/MessageSink.h"
#include "platform/sound/SoundPlayer.h"
#include "ruby/RubyConvert.h"
#include "ruby/RubyGoalData.h"
#include "ruby/RubyHost.h"

// After the others: it brings the interpreter's headers, which redefine memcpy and more.
#include "components/ruby/RubyEditNative.h"

#include <cctype>
#include <string>
#include <vector>

namespace
{
VALUE AlertNative(VALUE, VALUE text)
{
    const char* bytes = rb_string_value_ptr(&text);
    kestrune::ShowMessage(CString(bytes));
    return Qnil;
}

VALUE ShowCursorNative(VALUE self, VALUE flag)
{
    CInstRubyEdit* c = RubyEditOf(self);
    CSynth* engine = c->GetSynth();
    if (!engine)
        return Qnil;
    auto* event = new CTimedEventShowCursor;
    event->m_keep = true;
    event->m_time = engine->GetSchedulerTime();
    event->m_show = flag != Qfalse;
    GetRubyHost()->QueueTimedTrigger(event);
    return Qnil;
}

VALUE MessageBoxNative(int argc, VALUE* argv, VALUE self)
{
    CInstRubyEdit* c = RubyEditOf(self);
    CSynth* engine = c->GetSynth();
    if (!engine || argc < 1 || !engine->GetEditorWindow())
        return Qnil;
    const int id = argc >= 2 ? RubyToInt(argv[0]) : 0;
    VALUE text = argc >= 2 ? argv[1] : argv[0];
    const char* textBytes = rb_string_value_ptr(&text);
    const char* titleBytes = "Alert";
    if (argc >= 3)
    {
        VALUE title = argv[2];
        titleBytes = rb_string_value_ptr(&title);
    }
    const CString style = argc >= 4 ? RubyToCString(argv[3]) : CString();
    auto* event = new CTimedEventMessageBox;
    event->m_keep = true;
    event->m_time = engine->GetSchedulerTime();
    event->m_pTargetComponent = c;
    event->m_id = id;
    event->m_text = textBytes;
    event->m_title = titleBytes;
    event->m_flags = RubyMessageBoxFlags(style);
    GetRubyHost()->QueueTimedTrigger(event);
    return Qtrue;
}

VALUE PlaySoundNative(int argc, VALUE* argv, VALUE self)
{
    CInstRubyEdit* c = RubyEditOf(self);
    kestrune::ISoundPlayer* player = kestrune::GetSoundPlayer();
    if (argc < 1)
    {
        player->Stop();
        return Qtrue;
    }
    const CString name = IsRubyClass(argv[0], "String") ? RubyStringBytes(argv[0]) : CString();
    const CString mode =
        argc >= 2 && IsRubyClass(argv[1], "String") ? RubyStringBytes(argv[1]) : CString();
    if (name.GetLength() == 0)
    {
        player->Stop();
        return Qtrue;
    }
    const kestrune::SoundMode how = RubySoundModeOf(mode);
    if (FileExists(name))
        player->Play(name, how);
    else if (CSynth* engine = c->GetSynth())
    {
        const CString folder = engine->GetSchematicFolder();
        if (folder.GetLength() != 0)
            player->Play(folder + "/" + name, how);
    }
    return Qtrue;
}
} // namespace

int RubyMessageBoxFlags(const CString& style)
{
    std::string lower(style.GetString());
    for (char& ch : lower)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    struct Word
    {
        const char* text;
        int value;
    };
    auto first = [&](std::initializer_list<Word> words)
    {
        for (const Word& w : words)
            if (lower.find(w.text) != std::string::npos)
                return w.value;
        return 0;
    };
    const int buttons = first({{"okcancel", 1},
                               {"retrycancel", 5},
                               {"yesnocancel", 3},
                               {"yesno", 4},
                               {"abortretryignore", 2}});
    // "exclaimation" is the word scripts have always used.
    const int icon = first({{"exclaimation", 0x30},
                            {"warning", 0x30},
                            {"information", 0x40},
                            {"question", 0x20},
                            {"stop", 0x10},
                            {"error", 0x10},
                            {"hand", 0x10}});
    const int button = first(
        {{"defbutton1", 0}, {"defbutton2", 0x100}, {"defbutton3", 0x200}, {"defbutton4", 0x300}});
    return buttons + icon + button;
}

kestrune::SoundMode RubySoundModeOf(const CString& mode)
{
    std::string upper(mode.GetString());
    for (char& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (upper == "SYNC")
        return kestrune::SoundMode::Sync;
    if (upper == "LOOP")
        return kestrune::SoundMode::Loop;
    return kestrune::SoundMode::Async;
}

namespace
{
struct LocationParts
{
    CString folder;
    CString filename;
};

VALUE MakeLocationHash(VALUE data)
{
    const auto* parts = reinterpret_cast<const LocationParts*>(data);
    const VALUE hash = rb_hash_new();
    rb_hash_aset(hash, ID2SYM(rb_intern("folder")), CStringToRuby(parts->folder));
    rb_hash_aset(hash, ID2SYM(rb_intern("filename")), CStringToRuby(parts->filename));
    return hash;
}

// { folder: ..., filename: ... } of the engine's schematic file (empty texts without a path).
// The texts live only across the protected body, which returns normally.
VALUE SchematicLocationNative(VALUE self)
{
    CInstRubyEdit* c = RubyEditOf(self);
    int state = 0;
    VALUE hash = Qnil;
    {
        LocationParts parts;
        if (CSynth* engine = c->GetSynth())
        {
            parts.folder = GetFolderOfPath(engine->GetSchematicPath());
            parts.filename = GetFileNameOfPath(engine->GetSchematicPath());
        }
        hash = rb_protect(&MakeLocationHash, reinterpret_cast<VALUE>(&parts), &state);
    }
    if (state != 0)
        rb_jump_tag(state);
    return hash;
}
} // namespace

namespace
{
// The nested Hashes of extractGoalData: a stack of Hashes whose top receives the current
// folder. The body holds no C++ object with a destructor (it runs under rb_protect).
VALUE MakeGoalHash(VALUE data)
{
    const auto& folders = *reinterpret_cast<const std::vector<RubyGoalFolder>*>(data);
    const VALUE result = rb_hash_new();
    const VALUE stack = rb_ary_new_from_args(1, result);
    int current = 0;
    for (const RubyGoalFolder& folder : folders)
    {
        for (int up = folder.depth; up < current && RARRAY_LEN(stack) > 1; ++up)
            rb_ary_pop(stack);
        current = folder.depth;
        const VALUE top = rb_ary_entry(stack, -1);
        const VALUE entry = rb_hash_new();
        rb_hash_aset(top, CStringToRuby(folder.name), entry);
        if (folder.hasSubfolders)
        {
            rb_ary_push(stack, entry);
            continue;
        }
        for (const RubyGoalFile& file : folder.files)
        {
            const VALUE goals = rb_hash_new();
            rb_hash_aset(entry, CStringToRuby(file.name), goals);
            for (const auto& [name, value] : file.goals)
                rb_hash_aset(goals, CStringToRuby(name), INT2NUM(value));
        }
    }
    return result;
}

// { folder name => { subfolder => ..., or schematic name => { goal => value } } }.
VALUE ExtractGoalDataNative(VALUE self, VALUE path)
{
    if (!IsRubyClass(path, "String"))
        return rb_hash_new();
    RubyEditOf(self);
    int state = 0;
    VALUE hash = Qnil;
    {
        const std::vector<RubyGoalFolder> folders = ReadRubyGoalFolders(RubyStringBytes(path));
        hash = rb_protect(&MakeGoalHash, reinterpret_cast<VALUE>(&folders), &state);
    }
    if (state != 0)
        rb_jump_tag(state);
    return hash;
}
} // namespace

void DefineRubyGlobalFunctions()
{
    rb_define_global_function("alert", &AlertNative, 1);
    rb_define_global_function("showCursor", &ShowCursorNative, 1);
    rb_define_global_function("messageBox", &MessageBoxNative, -1);
    rb_define_global_function("playSound", &PlaySoundNative, -1);
    rb_define_global_function("extractGoalData", &ExtractGoalDataNative, 1);
    rb_define_global_function("schematicLocation", &SchematicLocationNative, 0);
    int state = 0;
    EvalRubySource("def invertedColours;\treturn false;end;", &state);
    if (state != 0)
        rb_set_errinfo(Qnil);
}

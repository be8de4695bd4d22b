// The Midi class: one MIDI message (a channel message or a system-exclusive one) that scripts
// read, build and send. The status is kept with its low nibble cleared (0xF0 for every system
// message, whose low nibble lives in the channel); system-exclusive bytes travel as text, two
// upper-case hexadecimal digits per byte.
//
// Ruby raises by longjmp: every call that can raise (argument checks, conversions, new Ruby
// objects) comes before or after the C++ work, never while a C++ object with a destructor is
// alive in the same frame.
#include "ruby/RubyMidi.h"
#include "platform/midi/MidiMessage.h"
#include "ruby/RubyApi.h"
#include "ruby/RubyConvert.h"
#include "ruby/RubyInterp.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace
{
void ReleaseMidi(void* p)
{
    delete static_cast<MidiMessage*>(p);
}

size_t MidiMemory(const void* p)
{
    const auto* m = static_cast<const MidiMessage*>(p);
    return sizeof(MidiMessage) + static_cast<size_t>(m->m_sysExLength);
}

const rb_data_type_t kMidiType = RubyOwnedDataType("Midi", &ReleaseMidi, &MidiMemory);

MidiMessage* MidiOf(VALUE self)
{
    return static_cast<MidiMessage*>(rb_check_typeddata(self, &kMidiType));
}

// The low 8 bits of a data byte or channel argument: a small Integer directly, other numbers
// through rb_num2long (a Float is truncated; anything else raises TypeError).
int LowByte(VALUE v)
{
    const long n = RB_FIXNUM_P(v) ? FIX2LONG(v) : rb_num2long(v);
    return static_cast<int>(static_cast<unsigned long>(n) & 0xFF);
}

struct StatusWord
{
    const char* word;
    int status;
};
constexpr StatusWord kStatusWords[] = {
    {"noteon", 0x90},
    {"on", 0x90},
    {"noteoff", 0x80},
    {"off", 0x80},
    {"cc", 0xB0},
    {"control", 0xB0},
    {"controlchange", 0xB0},
    {"pb", 0xE0},
    {"bend", 0xE0},
    {"pitch", 0xE0},
    {"pitchbend", 0xE0},
    {"at", 0xD0},
    {"cp", 0xD0},
    {"after", 0xD0},
    {"touch", 0xD0},
    {"aftertouch", 0xD0},
    {"channelpressure", 0xD0},
    {"pat", 0xA0},
    {"pp", 0xA0},
    {"pafter", 0xA0},
    {"ptouch", 0xA0},
    {"paftertouch", 0xA0},
    {"polypressure", 0xA0},
    {"pc", 0xC0},
    {"program", 0xC0},
    {"programchange", 0xC0},
};

// A status argument: a small Integer as it is, or a word of the table, case ignored (any other
// word gives 0). Other values raise TypeError.
long StatusValue(VALUE v)
{
    if (RB_FIXNUM_P(v))
        return FIX2LONG(v);
    const char* text = rb_string_value_ptr(&v);
    const long length = RSTRING_LEN(v);
    char lower[24];
    if (length <= 0 || length >= static_cast<long>(sizeof lower))
        return 0;
    for (long i = 0; i < length; ++i)
        lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    lower[length] = 0;
    for (const StatusWord& w : kStatusWords)
        if (std::strcmp(lower, w.word) == 0)
            return w.status;
    return 0;
}

bool Upper2(const std::string& s, size_t at, const char* pair)
{
    return std::toupper(static_cast<unsigned char>(s[at])) == pair[0] &&
           std::toupper(static_cast<unsigned char>(s[at + 1])) == pair[1];
}

// Sets the message's sysex bytes from the text (status, channel and data become 0).
void SetSysexText(MidiMessage* m, const char* bytes, long length)
{
    int32_t count = 0;
    std::unique_ptr<uint8_t[]> block =
        ParseSysexHex(std::string(bytes, static_cast<size_t>(length)), &count);
    m->InitSysex(std::move(block), count);
}

void SetSysexFromValue(MidiMessage* m, VALUE text)
{
    const CString bytes = RubyToCString(text);
    SetSysexText(m, bytes.GetString(), bytes.GetLength());
}

VALUE MidiAllocate(VALUE cls)
{
    return rb_data_typed_object_wrap(cls, new MidiMessage, &kMidiType);
}

VALUE MidiInitialize(int argc, VALUE* argv, VALUE self)
{
    MidiMessage* m = MidiOf(self);
    if (argc == 1 && RB_TYPE_P(argv[0], T_STRING))
    {
        SetSysexText(m, RSTRING_PTR(argv[0]), RSTRING_LEN(argv[0]));
        return self;
    }
    if (argc < 1 || argc > 4)
        return self;
    const long status = StatusValue(argv[0]);
    if (argc == 4)
    {
        const int channel = LowByte(argv[1]);
        const int data1 = LowByte(argv[2]);
        const int data2 = LowByte(argv[3]);
        m->SetSysEx(nullptr, 0);
        m->m_status = static_cast<uint8_t>(status & 0xF0);
        m->m_channel = static_cast<uint8_t>(channel);
        m->m_data1 = static_cast<uint8_t>(data1);
        m->m_data2 = static_cast<uint8_t>(data2);
        return self;
    }
    const int data1 = argc >= 2 ? LowByte(argv[1]) : 0;
    // A note-on without a velocity sounds at full velocity.
    const bool noteOn = status < 0xF0 && (status & 0xF0) == 0x90;
    const int data2 = argc >= 3 ? LowByte(argv[2]) : (noteOn ? 127 : 0);
    m->SetSysEx(nullptr, 0);
    if (status >= 0xF0)
    {
        const int byte = static_cast<int>(status & 0xFF);
        m->m_status = static_cast<uint8_t>(byte & 0xF0);
        m->m_channel = static_cast<uint8_t>((byte & 0x0F) + 1);
    }
    else
    {
        m->m_status = static_cast<uint8_t>(status & 0xF0);
        m->m_channel = 1;
    }
    m->m_data1 = static_cast<uint8_t>(data1);
    m->m_data2 = static_cast<uint8_t>(data2);
    return self;
}

VALUE MidiInitializeCopy(VALUE self, VALUE source)
{
    MidiMessage* m = MidiOf(self);
    const MidiMessage* from = MidiOf(source);
    if (m != from)
        m->CopyFrom(*from);
    return self;
}

int StatusAsRead(const MidiMessage& m)
{
    if (m.m_status == 0xF0)
        return 0xF0 + ((m.m_channel - 1) & 0x0F);
    return m.m_status;
}

int ChannelAsRead(const MidiMessage& m)
{
    return m.m_status == 0xF0 ? 0 : m.m_channel;
}

VALUE MidiStatus(VALUE self)
{
    return INT2FIX(StatusAsRead(*MidiOf(self)));
}
VALUE MidiChannel(VALUE self)
{
    return INT2FIX(ChannelAsRead(*MidiOf(self)));
}
VALUE MidiData1(VALUE self)
{
    return INT2FIX(MidiOf(self)->m_data1);
}
VALUE MidiData2(VALUE self)
{
    return INT2FIX(MidiOf(self)->m_data2);
}
VALUE MidiBytes(VALUE self)
{
    return INT2FIX(MidiOf(self)->m_sysExLength);
}

VALUE SysexHexOf(const MidiMessage* m)
{
    // The text goes through a Ruby String made first, so nothing C++ is alive when it raises.
    const long length = static_cast<long>(m->m_sysExLength) * 2;
    VALUE out = rb_enc_str_new(nullptr, length, RubyWindows1252());
    static const char kDigits[] = "0123456789ABCDEF";
    char* at = RSTRING_PTR(out);
    const uint8_t* bytes = m->GetSysEx();
    for (int32_t i = 0; bytes && i < m->m_sysExLength; ++i)
    {
        *at++ = kDigits[bytes[i] >> 4];
        *at++ = kDigits[bytes[i] & 0x0F];
    }
    return out;
}

VALUE MidiSysex(VALUE self)
{
    return SysexHexOf(MidiOf(self));
}

VALUE MidiToArray(VALUE self)
{
    const MidiMessage* m = MidiOf(self);
    if (m->IsSysex())
        return rb_ary_new_from_args(2, SysexHexOf(m), INT2FIX(m->m_sysExLength));
    return rb_ary_new_from_args(4, INT2FIX(StatusAsRead(*m)), INT2FIX(ChannelAsRead(*m)),
                                INT2FIX(m->m_data1), INT2FIX(m->m_data2));
}

VALUE MidiSetStatus(VALUE self, VALUE v)
{
    MidiMessage* m = MidiOf(self);
    const int byte = RubyToInt(v) & 0xFF;
    if (byte == 0xF0 || byte == 0xF7)
        return self;
    m->SetSysEx(nullptr, 0);
    m->m_status = static_cast<uint8_t>(byte & 0xF0);
    if (byte > 0xF0)
        m->m_channel = static_cast<uint8_t>((byte & 0x0F) + 1);
    return self;
}

template <uint8_t MidiMessage::*Field> VALUE MidiSetByte(VALUE self, VALUE v)
{
    MidiMessage* m = MidiOf(self);
    m->SetSysEx(nullptr, 0);
    m->*Field = static_cast<uint8_t>(RubyToInt(v) & 0xFF);
    return self;
}

VALUE MidiSetSysex(VALUE self, VALUE text)
{
    SetSysexFromValue(MidiOf(self), text);
    return self;
}

VALUE MidiDump(VALUE self, VALUE)
{
    const MidiMessage* m = MidiOf(self);
    VALUE out = rb_sprintf("%d:%d:%d:%d:", m->m_status, m->m_channel, m->m_data1, m->m_data2);
    return rb_str_append(out, SysexHexOf(m));
}

VALUE MidiLoad(VALUE cls, VALUE text)
{
    const char* s = rb_string_value_cstr(&text);
    const VALUE object = MidiAllocate(cls);
    MidiMessage* m = MidiOf(object);
    long fields[4] = {};
    for (long& field : fields)
    {
        const char* colon = std::strchr(s, ':');
        if (!colon)
            continue; // an empty part: 0, and the whole rest goes on
        char part[32] = {};
        std::memcpy(part, s, std::min<size_t>(sizeof part - 1, static_cast<size_t>(colon - s)));
        field = std::atol(part);
        s = colon + 1;
    }
    if (*s)
    {
        SetSysexText(m, s, static_cast<long>(std::strlen(s)));
        return object;
    }
    m->m_status = static_cast<uint8_t>(fields[0] & 0xFF);
    m->m_channel = static_cast<uint8_t>(fields[1] & 0xFF);
    m->m_data1 = static_cast<uint8_t>(fields[2] & 0xFF);
    m->m_data2 = static_cast<uint8_t>(fields[3] & 0xFF);
    return object;
}
} // namespace

std::unique_ptr<uint8_t[]> ParseSysexHex(std::string text, int32_t* count)
{
    *count = 0;
    if (text.size() < 2 || !Upper2(text, 0, "F0"))
        text.insert(0, "F0");
    if (!Upper2(text, text.size() - 2, "F7"))
        text.append("F7");
    if (text.size() < 4)
        return nullptr;
    const size_t n = text.size() / 2;
    auto bytes = std::make_unique<uint8_t[]>(n);
    unsigned previous = 0;
    for (size_t j = 0; j < n; ++j)
    {
        // Each pair is read as "%X" reads it; one that does not start with a digit repeats the
        // previous pair's value.
        const char pair[3] = {text[2 * j], text[2 * j + 1], 0};
        unsigned value = 0;
        if (std::isxdigit(static_cast<unsigned char>(pair[0])) &&
            std::sscanf(pair, "%X", &value) == 1)
            previous = value;
        bytes[j] = static_cast<uint8_t>(previous);
    }
    bytes[0] = 0xF0;
    bytes[n - 1] = 0xF7;
    *count = static_cast<int32_t>(n);
    return bytes;
}

CString SysexToHex(const uint8_t* bytes, int32_t count)
{
    return SysexToText(bytes, count);
}

RubyValue MidiToRuby(const MidiMessage& message, RubyValue midiClass)
{
    const VALUE object = MidiAllocate(midiClass);
    MidiOf(object)->CopyFrom(message);
    return object;
}

bool RubyToMidi(RubyValue value, MidiMessage* out)
{
    if (!rb_typeddata_is_kind_of(value, &kMidiType))
        return false;
    out->CopyFrom(*static_cast<const MidiMessage*>(RTYPEDDATA_DATA(value)));
    return true;
}

void DefineRubyMidiClass()
{
    const VALUE cls = rb_define_class("Midi", rb_cObject);
    rb_define_alloc_func(cls, &MidiAllocate);
    rb_define_method(cls, "initialize", &MidiInitialize, -1);
    rb_define_method(cls, "initialize_copy", &MidiInitializeCopy, 1);
    rb_define_method(cls, "status", &MidiStatus, 0);
    rb_define_method(cls, "channel", &MidiChannel, 0);
    rb_define_method(cls, "data1", &MidiData1, 0);
    rb_define_method(cls, "data2", &MidiData2, 0);
    rb_define_method(cls, "sysex", &MidiSysex, 0);
    rb_define_method(cls, "bytes", &MidiBytes, 0);
    rb_define_method(cls, "to_array", &MidiToArray, 0);
    rb_define_method(cls, "status=", &MidiSetStatus, 1);
    rb_define_method(cls, "channel=", &MidiSetByte<&MidiMessage::m_channel>, 1);
    rb_define_method(cls, "data1=", &MidiSetByte<&MidiMessage::m_data1>, 1);
    rb_define_method(cls, "data2=", &MidiSetByte<&MidiMessage::m_data2>, 1);
    rb_define_method(cls, "sysex=", &MidiSetSysex, 1);
    rb_define_method(cls, "_dump", &MidiDump, 1);
    rb_define_singleton_method(cls, "_load", &MidiLoad, 1);
}

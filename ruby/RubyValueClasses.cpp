// The value classes Color, Font, StringFormat, LineFormat and CustomLineCap, and the
// conversions of colour, font and string-format values to and from them.
//
// Method bodies first do everything that can raise (the receiver's type check, number
// conversions, String checks) and only then make C++ objects: Ruby raises by longjmp, and no
// destructor may be skipped. Native objects are set into an object after it exists, so a raise
// while wrapping leaks nothing.
#include "gui/ColourRangeList.h"
#include "platform/gdiplus/CustomLineCap.h"
#include "platform/gdiplus/Font.h"
#include "platform/gdiplus/GraphicsPath.h"
#include "ruby/RubyConvert.h"
#include "ruby/RubyDrawing.h"
#include "ruby/RubyDrawingNative.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
// A LineFormat: the program's list while its call runs, null after.
struct LineFormatData
{
    // The list is borrowed: freeing a LineFormatData leaves the list itself alone, since the
    // struct has no destructor. A script may keep its LineFormat object after the call, so this
    // must be null before the list goes.
    ColourRangeLines* lines = nullptr;
};
const rb_data_type_t kLineFormatType =
    RubyDataType("LineFormat", &RubyDeleteNative<LineFormatData>);

// The low 8 bits of a number (a Float truncated; nil, Strings and the like raise TypeError).
uint32_t ByteOf(VALUE v)
{
    // Out-of-range numbers wrap rather than clamp: 300 gives 44 and -1 gives 255.
    const long n = RB_FIXNUM_P(v) ? FIX2LONG(v) : rb_num2long(v);
    return static_cast<uint32_t>(n) & 0xFFu;
}

// The leading field of text up to the next ":" (atol), stepping past it; without a ":" the
// field is empty (0) and the text stays.
long TakeField(const char*& text)
{
    const char* colon = std::strchr(text, ':');
    if (!colon)
        return 0;
    // The field is copied out so that atol gets a terminated string of its own. The copy is gone
    // when the function returns, before a caller makes a Ruby object.
    const std::string field(text, static_cast<size_t>(colon - text));
    text = colon + 1;
    return std::atol(field.c_str());
}

// ---- Color ----
uint32_t* ColorOf(VALUE self)
{
    return static_cast<uint32_t*>(rb_check_typeddata(self, &kRubyColorType));
}

VALUE ColorAllocate(VALUE cls)
{
    // A new colour is opaque black, so an allocated object already holds a value before initialize
    // runs. ColorLoad and ColourToRuby rely on this too: they call the allocator directly and
    // overwrite the value.
    return RubyWrapMade(cls, &kRubyColorType, [] { return new uint32_t(0xFF000000u); });
}

// Serves as both initialize and setARGB. One argument is a grey, two are alpha and grey, three are
// red, green and blue, four are alpha, red, green and blue; further arguments are ignored. What is
// not given keeps the defaults below, so a call without arguments sets opaque black. Example:
// (128, 64) gives 0x80404040.
VALUE ColorSetARGB(int argc, VALUE* argv, VALUE self)
{
    // The channels are gathered in locals and stored in one step at the end, so a conversion that
    // raises halfway leaves the old colour unchanged.
    uint32_t* colour = ColorOf(self);
    uint32_t a = 255, r = 0, g = 0, b = 0;
    switch (argc)
    {
    case 0:
        break;
    case 1:
        r = g = b = ByteOf(argv[0]);
        break;
    case 2:
        a = ByteOf(argv[0]);
        r = g = b = ByteOf(argv[1]);
        break;
    case 3:
        r = ByteOf(argv[0]);
        g = ByteOf(argv[1]);
        b = ByteOf(argv[2]);
        break;
    default:
        a = ByteOf(argv[0]);
        r = ByteOf(argv[1]);
        g = ByteOf(argv[2]);
        b = ByteOf(argv[3]);
        break;
    }
    *colour = (a << 24) | (r << 16) | (g << 8) | b;
    return self;
}

VALUE ColorGetARGB(VALUE self)
{
    const uint32_t c = *ColorOf(self);
    // Alpha comes first, the order that setARGB takes with four arguments, so the array can be
    // passed back to it.
    return rb_ary_new_from_args(4, INT2FIX(c >> 24), INT2FIX((c >> 16) & 255),
                                INT2FIX((c >> 8) & 255), INT2FIX(c & 255));
}

// dup and clone allocate a fresh object, which is opaque black, and then call this to bring over
// the value. Without it a copy would lose its colour.
VALUE ColorInitializeCopy(VALUE self, VALUE source)
{
    uint32_t* colour = ColorOf(self);
    *colour = *ColorOf(source);
    return self;
}

// Marshal calls this with a depth limit, which a flat value has no use for. The text is alpha,
// red, green and blue in decimal, the form that ColorLoad reads: 0xFF102030 becomes
// "255:16:32:48".
VALUE ColorDump(VALUE self, VALUE)
{
    const uint32_t c = *ColorOf(self);
    char text[48];
    std::snprintf(text, sizeof text, "%d:%d:%d:%d", int(c >> 24), int((c >> 16) & 255),
                  int((c >> 8) & 255), int(c & 255));
    return rb_enc_str_new_cstr(text, RubyWindows1252());
}

VALUE ColorLoad(VALUE cls, VALUE text)
{
    const char* s = rb_string_value_cstr(&text);
    uint32_t fields[4];
    // Three fields end in a colon and the fourth runs to the end of the text, hence the separate
    // atol. Short text is accepted: "7" has no colon, so the three calls give 0 and leave the text
    // in place, and the last field reads 7, making 0x00000007.
    for (int i = 0; i < 3; ++i)
        fields[i] = static_cast<uint32_t>(TakeField(s)) & 0xFFu;
    fields[3] = static_cast<uint32_t>(std::atol(s)) & 0xFFu;
    const VALUE object = ColorAllocate(cls);
    *static_cast<uint32_t*>(RTYPEDDATA_DATA(object)) =
        (fields[0] << 24) | (fields[1] << 16) | (fields[2] << 8) | fields[3];
    return object;
}

// ---- Font ----
Gdiplus::Font* FontOf(VALUE self)
{
    return static_cast<Gdiplus::Font*>(rb_check_typeddata(self, &kRubyFontType));
}

// Words of a style text: bold 1, italic 2, underline 4, strikeout 8.
int StyleOfWords(const char* lower)
{
    // Words are found anywhere in the text, so "bold italic" gives 1 + 2 = 3. The search is
    // case-sensitive, and the caller must pass lower case.
    int style = std::strstr(lower, "bold") ? 1 : 0;
    if (std::strstr(lower, "italic"))
        style += 2;
    if (std::strstr(lower, "underline"))
        style += 4;
    if (std::strstr(lower, "strikeout"))
        style += 8;
    return style;
}

VALUE WrapFont(VALUE cls, const char* family, float size, int style)
{
    return RubyWrapMade(cls, &kRubyFontType,
                        [&] { return new Gdiplus::Font(family, size, style, Gdiplus::UnitPixel); });
}

VALUE FontNew(VALUE cls, VALUE name, VALUE size, VALUE style)
{
    const char* family = rb_string_value_ptr(&name);
    const double emSize = rb_num2dbl(size);
    int styleValue = 0;
    if (RB_FIXNUM_P(style))
        styleValue = static_cast<int>(FIX2LONG(style));
    else
    {
        // A style that is not a small integer is read as text, first as a number and then, if that
        // gives 0, as words. "3" and "Bold Italic" both end as 3; "0" also goes through the word
        // search, matches nothing and stays 0.
        CString text = RubyToCString(style);
        text.MakeLower();
        styleValue = static_cast<int>(std::atol(text.GetString()));
        if (styleValue == 0)
            styleValue = StyleOfWords(text.GetString());
    }
    // An empty family name is replaced by a fixed one here, before the font is made.
    return WrapFont(cls, *family ? family : "Arial Black", static_cast<float>(emSize), styleValue);
}

// Name, size and style as the font was asked for (a family that is not installed keeps them
// too, so its text reads back as the same font).
VALUE FontDump(VALUE self, VALUE)
{
    const Gdiplus::Font* font = FontOf(self);
    std::string name;
    font->Family().GetFamilyName(&name);
    // Large enough for the extremes: a float printed with %f takes up to 47 characters with its
    // sign, the style up to 11, and the two colons and the terminator bring it to 61. The name has
    // no such limit and is therefore kept in a string.
    char tail[64];
    std::snprintf(tail, sizeof tail, ":%f:%d", static_cast<double>(font->GetSize()),
                  font->GetStyle());
    name += tail;
    return rb_enc_str_new(name.data(), static_cast<long>(name.size()), RubyWindows1252());
}

VALUE FontLoad(VALUE cls, VALUE text)
{
    const char* s = rb_string_value_cstr(&text);
    const char* colon = std::strchr(s, ':');
    // Without a colon the whole text is the name, and rest points at the terminator, so size and
    // style both become 0. With "Arial:12.000000:1" the name has 5 characters, atof stops at the
    // second colon with 12, and the style is 1.
    const size_t nameLength = colon ? static_cast<size_t>(colon - s) : std::strlen(s);
    const char* rest = colon ? colon + 1 : s + nameLength;
    const char* colon2 = std::strchr(rest, ':');
    const float size = static_cast<float>(std::atof(rest));
    const int style = colon2 ? static_cast<int>(std::atol(colon2 + 1)) : 0;
    return RubyWrapMade(cls, &kRubyFontType,
                        [&]
                        {
                            const std::string name(s, nameLength);
                            return new Gdiplus::Font(name.c_str(), size, style, Gdiplus::UnitPixel);
                        });
}

// ---- StringFormat ----
Gdiplus::StringFormat* FormatOf(VALUE self)
{
    return static_cast<Gdiplus::StringFormat*>(rb_check_typeddata(self, &kRubyStringFormatType));
}

VALUE WrapFormat(VALUE cls, int flags, int align, int lineAlign)
{
    const VALUE object = RubyWrapEmpty(cls, &kRubyStringFormatType);
    auto* format = new Gdiplus::StringFormat(0, 0);
    // From here the Ruby object owns the format and frees it when collected, so the settings below
    // are made on an object that already has an owner.
    RubySetNative(object, format);
    format->SetFormatFlags(flags);
    format->SetAlignment(static_cast<Gdiplus::StringAlignment>(align));
    format->SetLineAlignment(static_cast<Gdiplus::StringAlignment>(lineAlign));
    return object;
}

VALUE FormatNew(VALUE cls)
{
    return WrapFormat(cls, 0, 0, 0);
}

VALUE FormatDump(VALUE self, VALUE)
{
    const Gdiplus::StringFormat* f = FormatOf(self);
    char text[48];
    // The field order is the one FormatLoad expects, so both must change together. Three ints of
    // up to 11 characters, two colons and the terminator need 36 bytes at most.
    std::snprintf(text, sizeof text, "%d:%d:%d", f->GetFormatFlags(), int(f->GetAlignment()),
                  int(f->GetLineAlignment()));
    return rb_enc_str_new_cstr(text, RubyWindows1252());
}

VALUE FormatLoad(VALUE cls, VALUE text)
{
    const char* s = rb_string_value_cstr(&text);
    // Each TakeField moves the text pointer forward, so the fields must be read in separate
    // statements. As arguments of one call their order would be unspecified, and flags and
    // alignment could change places.
    const int flags = static_cast<int>(TakeField(s));
    const int align = static_cast<int>(TakeField(s));
    return WrapFormat(cls, flags, align, static_cast<int>(std::atol(s)));
}

CString LowerText(VALUE v)
{
    CString text = RubyToCString(v);
    text.MakeLower();
    return text;
}

bool Contains(const CString& text, const char* word)
{
    return std::strstr(text.GetString(), word) != nullptr;
}

int FlagsOfWords(const CString& t)
{
    struct Group
    {
        // Groups with fewer than four words leave the remaining slots null, which the search loop
        // has to skip.
        const char* words[4];
        int value;
    };
    static const Group kGroups[] = {
        {{"righttoleft", "right2left", "rtol", "r2l"}, 0x0001},
        {{"vert"}, 0x0002},
        {{"blackbox", "nofit"}, 0x0004},
        {{"control", "format", "unicode"}, 0x0020},
        {{"nofont", "fallback", "fontfall"}, 0x0400},
        {{"meas", "trail"}, 0x0800},
        {{"wrap"}, 0x1000},
        {{"line", "lim"}, 0x2000},
        {{"clip"}, 0x4000},
    };
    // Every group is tested and the matching values are combined, while a second word of the same
    // group adds nothing. Example: "nowrap, linelimit" matches "wrap" and "line", giving 0x1000 |
    // 0x2000 = 0x3000.
    int flags = 0;
    for (const Group& g : kGroups)
        for (const char* w : g.words)
            if (w && Contains(t, w))
            {
                flags |= g.value;
                break;
            }
    return flags;
}

// Whole-text alignment words; right is Far across a line, bottom Far down the lines.
int AlignmentOfText(const CString& t, bool lineAlignment)
{
    // The whole text must match, unlike the substring search for flags and trimming. "right"
    // counts only for the alignment and "bottom" only for the line alignment; text that matches
    // nothing gives 0.
    if (t == "center" || t == "centre" || t == "middle" || t == "1")
        return 1;
    if (t == "far" || t == "2" || t == (lineAlignment ? "bottom" : "right"))
        return 2;
    return 0;
}

int TrimmingOfWords(const CString& t)
{
    // Later tests override earlier ones. "char" gives 1 and "word" 2; an ellipsis word turns 2
    // into 4 and anything else into 3; a path or middle word then makes it 5 regardless. So
    // "ellipsisword" gives 4, plain "ellipsis" 3 and "ellipsispath" 5.
    int v = Contains(t, "char") ? 1 : Contains(t, "word") ? 2 : 0;
    if (Contains(t, "ell") || Contains(t, "dot"))
        v = v == 2 ? 4 : 3;
    if (Contains(t, "path") || Contains(t, "mid") || Contains(t, "cent"))
        v = 5;
    return v;
}

VALUE FormatSetFlags(VALUE self, VALUE v)
{
    Gdiplus::StringFormat* f = FormatOf(self);
    // A small integer is used as the flag bits themselves; any other value is turned into
    // lower-case text and searched for words. The setters below choose between number and text in
    // the same way.
    f->SetFormatFlags(RB_FIXNUM_P(v) ? static_cast<int>(FIX2LONG(v)) : FlagsOfWords(LowerText(v)));
    return Qnil;
}

VALUE FormatSetAlignment(VALUE self, VALUE v)
{
    Gdiplus::StringFormat* f = FormatOf(self);
    const int a =
        RB_FIXNUM_P(v) ? static_cast<int>(FIX2LONG(v)) : AlignmentOfText(LowerText(v), false);
    f->SetAlignment(static_cast<Gdiplus::StringAlignment>(a));
    return Qnil;
}

VALUE FormatSetLineAlignment(VALUE self, VALUE v)
{
    Gdiplus::StringFormat* f = FormatOf(self);
    const int a =
        RB_FIXNUM_P(v) ? static_cast<int>(FIX2LONG(v)) : AlignmentOfText(LowerText(v), true);
    f->SetLineAlignment(static_cast<Gdiplus::StringAlignment>(a));
    return Qnil;
}

VALUE FormatSetTrimming(VALUE self, VALUE v)
{
    Gdiplus::StringFormat* f = FormatOf(self);
    const int t = RB_FIXNUM_P(v) ? static_cast<int>(FIX2LONG(v)) : TrimmingOfWords(LowerText(v));
    f->SetTrimming(static_cast<Gdiplus::StringTrimming>(t));
    return Qnil;
}

// ---- LineFormat ----
ColourRangeLines* LinesOf(VALUE self)
{
    // Null once EndLineFormat has run, so callers must test the result before using it.
    return static_cast<LineFormatData*>(rb_check_typeddata(self, &kLineFormatType))->lines;
}

// Starts an empty line at the end of the list. addSection and endLine work on the last line, so a
// script calls this first for each line.
VALUE LineFormatNewLine(VALUE self)
{
    if (ColourRangeLines* lines = LinesOf(self))
        lines->emplace_back();
    return Qnil;
}

VALUE LineFormatAddSection(VALUE self, VALUE first, VALUE last, VALUE colour)
{
    ColourRangeLines* lines = LinesOf(self);
    // Without a line there is nothing to add to, and back() on an empty list would be undefined.
    if (!lines || lines->empty())
        return Qnil;
    const int32_t from = RubyToInt(first), to = RubyToInt(last);
    // A reversed range, or a colour that is not an array of at least three entries, is ignored
    // without an error. Entries after the third are not read.
    if (to < from || !RB_TYPE_P(colour, T_ARRAY) || RARRAY_LEN(colour) <= 2)
        return Qnil;
    const uint32_t r = static_cast<uint32_t>(RubyToInt(rb_ary_entry(colour, 0))) & 255;
    const uint32_t g = static_cast<uint32_t>(RubyToInt(rb_ary_entry(colour, 1))) & 255;
    const uint32_t b = static_cast<uint32_t>(RubyToInt(rb_ary_entry(colour, 2))) & 255;
    // Red goes into the lowest byte here, the reverse of the Color class: [255, 128, 0] becomes
    // 0x000080FF.
    lines->back().Add(from, to, (b << 16) | (g << 8) | r);
    return Qnil;
}

VALUE LineFormatEndLine(VALUE self, VALUE length)
{
    ColourRangeLines* lines = LinesOf(self);
    if (lines && !lines->empty())
        lines->back().FillGaps(RubyToInt(length));
    return Qnil;
}

VALUE LineFormatClear(VALUE self)
{
    // This removes the lines themselves, so addSection and endLine do nothing until newLine is
    // called again.
    if (ColourRangeLines* lines = LinesOf(self))
        lines->clear();
    return Qnil;
}

// ---- CustomLineCap ----
Gdiplus::CustomLineCap* CapOf(VALUE self)
{
    return static_cast<Gdiplus::CustomLineCap*>(rb_check_typeddata(self, &kRubyCustomLineCapType));
}

VALUE CapNew(VALUE cls, VALUE fill, VALUE stroke, VALUE inset)
{
    const Gdiplus::GraphicsPath* fillPath = RubyPathArg(fill);
    // The fill path takes precedence: when there is one, the stroke argument is not looked at and
    // the cap gets a null stroke path.
    const Gdiplus::GraphicsPath* strokePath = fillPath ? nullptr : RubyPathArg(stroke);
    const float baseInset = RubyToFloat(inset, 1.0f);
    const VALUE object = RubyWrapEmpty(cls, &kRubyCustomLineCapType);
    RubySetNative(
        object, new Gdiplus::CustomLineCap(fillPath, strokePath, Gdiplus::LineCapFlat, baseInset));
    return object;
}

VALUE CapSetWidthScale(VALUE self, VALUE scale)
{
    CapOf(self)->SetWidthScale(RubyToFloat(scale, 1.0f));
    return Qnil;
}

VALUE CapSetStrokeCaps(VALUE self, VALUE start, VALUE end)
{
    Gdiplus::CustomLineCap* cap = CapOf(self);
    cap->SetStrokeCaps(
        static_cast<Gdiplus::LineCap>(RubyKeywordValue(RubyKeywords::CapStrokeCap, start)),
        static_cast<Gdiplus::LineCap>(RubyKeywordValue(RubyKeywords::CapStrokeCap, end)));
    return Qnil;
}

VALUE CapSetStrokeJoin(VALUE self, VALUE join)
{
    CapOf(self)->SetStrokeJoin(
        static_cast<Gdiplus::LineJoin>(RubyKeywordValue(RubyKeywords::CapStrokeJoin, join)));
    return Qnil;
}
} // namespace

// Ruby tells typed objects apart by the address of these structures, so each class needs a single
// definition shared by everything that wraps or checks its objects.
const rb_data_type_t kRubyColorType = RubyDataType("Color", &RubyDeleteNative<uint32_t>);
const rb_data_type_t kRubyFontType = RubyDataType("Font", &RubyDeleteNative<Gdiplus::Font>);
const rb_data_type_t kRubyStringFormatType =
    RubyDataType("StringFormat", &RubyDeleteNative<Gdiplus::StringFormat>);
const rb_data_type_t kRubyCustomLineCapType =
    RubyDataType("CustomLineCap", &RubyDeleteNative<Gdiplus::CustomLineCap>);

// Goes through the allocator without calling initialize, then replaces the default black with the
// given value.
RubyValue ColourToRuby(uint32_t argb)
{
    const VALUE object = ColorAllocate(RubyDrawingClass("Color"));
    *static_cast<uint32_t*>(RTYPEDDATA_DATA(object)) = argb;
    return object;
}

// The output is written only on success, so a caller can preset a default. A null argb merely asks
// whether the value is a colour.
bool RubyToColour(RubyValue value, uint32_t* argb)
{
    const uint32_t* colour = RubyColorArg(value);
    if (colour && argb)
        *argb = *colour;
    return colour != nullptr;
}

RubyValue FontToRuby(const Gdiplus::Font& font)
{
    // The Ruby object gets a clone of its own, because its lifetime is up to the garbage collector
    // and not tied to the caller's font.
    return RubyWrapMade(RubyDrawingClass("Font"), &kRubyFontType, [&] { return font.Clone(); });
}

const Gdiplus::Font* RubyToFont(RubyValue value)
{
    return RubyFontArg(value);
}

RubyValue StringFormatToRuby(const Gdiplus::StringFormat& format)
{
    return RubyWrapMade(RubyDrawingClass("StringFormat"), &kRubyStringFormatType,
                        [&] { return format.Clone(); });
}

const Gdiplus::StringFormat* RubyToStringFormat(RubyValue value)
{
    return RubyStringFormatArg(value);
}

// The list is not copied, so script calls change the caller's list directly. The caller must keep
// it alive until it has called EndLineFormat on the returned object.
RubyValue NewLineFormat(ColourRangeLines* lines)
{
    return RubyWrapMade(RubyDrawingClass("LineFormat"), &kLineFormatType,
                        [&] { return new LineFormatData{lines}; });
}

void EndLineFormat(RubyValue lineFormat)
{
    // This test returns false for a foreign value where rb_check_typeddata would raise. After the
    // pointer is cleared, a LineFormat that a script has kept still passes the type check, but its
    // methods do nothing.
    if (rb_typeddata_is_kind_of(lineFormat, &kLineFormatType))
        if (auto* data = static_cast<LineFormatData*>(RTYPEDDATA_DATA(lineFormat)))
            data->lines = nullptr;
}

void DefineRubyValueClasses()
{
    VALUE cls = RubyDefineDrawingClass("Color");
    // Color keeps the usual allocate-then-initialize path, which dup and clone need as well. The
    // other classes drop their allocator, so their objects come from the functions here that also
    // attach the native part.
    rb_define_alloc_func(cls, &ColorAllocate);
    rb_define_method(cls, "initialize", &ColorSetARGB, -1);
    rb_define_method(cls, "setARGB", &ColorSetARGB, -1);
    rb_define_method(cls, "getARGB", &ColorGetARGB, 0);
    rb_define_method(cls, "initialize_copy", &ColorInitializeCopy, 1);
    rb_define_method(cls, "_dump", &ColorDump, 1);
    rb_define_singleton_method(cls, "_load", &ColorLoad, 1);

    cls = RubyDefineDrawingClass("Font");
    rb_undef_alloc_func(cls);
    rb_define_singleton_method(cls, "new", &FontNew, 3);
    rb_define_method(cls, "_dump", &FontDump, 1);
    rb_define_singleton_method(cls, "_load", &FontLoad, 1);

    cls = RubyDefineDrawingClass("StringFormat");
    rb_undef_alloc_func(cls);
    rb_define_singleton_method(cls, "new", &FormatNew, 0);
    rb_define_method(cls, "_dump", &FormatDump, 1);
    rb_define_singleton_method(cls, "_load", &FormatLoad, 1);
    rb_define_method(cls, "setFlags", &FormatSetFlags, 1);
    rb_define_method(cls, "setAlignment", &FormatSetAlignment, 1);
    rb_define_method(cls, "setLineAlignment", &FormatSetLineAlignment, 1);
    rb_define_method(cls, "setTrimming", &FormatSetTrimming, 1);

    cls = RubyDefineDrawingClass("LineFormat");
    rb_undef_alloc_func(cls);
    // Scripts cannot make a LineFormat themselves; they receive one made by NewLineFormat, which
    // always has a list behind it at first.
    rb_undef_method(CLASS_OF(cls), "new");
    rb_define_method(cls, "newLine", &LineFormatNewLine, 0);
    rb_define_method(cls, "addSection", &LineFormatAddSection, 3);
    rb_define_method(cls, "endLine", &LineFormatEndLine, 1);
    rb_define_method(cls, "clear", &LineFormatClear, 0);

    cls = RubyDefineDrawingClass("CustomLineCap");
    rb_undef_alloc_func(cls);
    rb_define_singleton_method(cls, "new", &CapNew, 3);
    rb_define_method(cls, "setWidthScale", &CapSetWidthScale, 1);
    rb_define_method(cls, "setStrokeCaps", &CapSetStrokeCaps, 2);
    rb_define_method(cls, "setStrokeJoin", &CapSetStrokeJoin, 1);
}

// The Registry class: scripts read and write values of the program's registry store. The store
// is the confined one of platform/registry: every root key is one file under the user's (or the
// machine's) configuration folder, and key paths that would leave their root (empty parts, "."
// or "..", slashes, control characters) are refused by the store itself, so a script reaches
// nothing but those files. Failures come back only as results (false, nil or the default).
//
// Ruby raises by longjmp: argument counts and the receiver are checked first, texts are taken
// through the protected conversion, and the registry work runs in plain functions whose C++
// objects are gone before a Ruby object is made from their result.
#include "platform/registry/CRegistryAccess.h"
#include "ruby/RubyApi.h"
#include "ruby/RubyConvert.h"
#include "ruby/RubyInterp.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

namespace
{
void ReleaseRegistry(void* p)
{
    delete static_cast<CRegistryAccess*>(p);
}

const rb_data_type_t kRegistryType = RubyOwnedDataType("Registry", &ReleaseRegistry);

CRegistryAccess* RegistryOf(VALUE self)
{
    auto* access = static_cast<CRegistryAccess*>(rb_check_typeddata(self, &kRegistryType));
    if (!access)
        rb_raise(rb_eTypeError, "the registry object was never opened");
    return access;
}

struct RootName
{
    const char* name;
    HKEY root;
};
constexpr RootName kRoots[] = {
    {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
    {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
    {"HKEY_USERS", HKEY_USERS},
    {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
    {"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
};
} // namespace

// A root name before the first backslash chooses the root key (HKEY_CURRENT_CONFIG, which the
// accessor refuses, and any other name leave the root and take the whole path as the key);
// then a non-empty key is opened, or created, below the root.
static bool SetRegistryKeyFromPath(CRegistryAccess& access, const CString& path, bool create)
{
    if (path.GetLength() == 0)
        return false;
    const std::string whole(path.GetString(), static_cast<size_t>(path.GetLength()));
    const size_t slash = whole.find('\\');
    std::string rootName = whole.substr(0, slash);
    for (char& c : rootName)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string key = whole;
    bool result = false;
    for (const RootName& r : kRoots)
        if (rootName == r.name)
        {
            if (access.SetRootKey(r.root))
            {
                key = slash == std::string::npos ? std::string() : whole.substr(slash + 1);
                result = true;
            }
            break;
        }
    if (key.empty())
        return result;
    return access.SetKey(CString(key.c_str(), static_cast<int>(key.size())), create, false);
}

namespace
{
// The first argument's text (empty without one) and whether the second is true.
CString TextArg(int argc, const VALUE* argv, int i)
{
    return argc > i ? RubyToCString(argv[i]) : CString();
}

VALUE RegistryNew(int argc, VALUE* argv, VALUE cls)
{
    rb_check_arity(argc, 0, 2);
    // The object first (its making may raise), the accessor after: nothing leaks either way.
    const VALUE object = rb_data_typed_object_wrap(cls, nullptr, &kRegistryType);
    auto* access = new CRegistryAccess;
    bool ok;
    {
        const CString path = TextArg(argc, argv, 0);
        ok = path.GetLength() == 0 ||
             SetRegistryKeyFromPath(*access, path, argc > 1 && argv[1] == Qtrue);
    }
    if (!ok)
    {
        delete access;
        return Qnil;
    }
    RTYPEDDATA_DATA(object) = access;
    return object;
}

VALUE RegistrySetKey(int argc, VALUE* argv, VALUE self)
{
    rb_check_arity(argc, 0, 2);
    CRegistryAccess* access = RegistryOf(self);
    bool ok = false;
    if (argc > 0)
    {
        const CString path = RubyToCString(argv[0]);
        ok = SetRegistryKeyFromPath(*access, path, argc > 1 && argv[1] == Qtrue);
    }
    return ok ? Qtrue : Qfalse;
}

enum class Kind
{
    Bool,
    Int,
    Float,
    String
};

// The writes: false for an empty name, a key that cannot be written, or a failed write.
template <Kind K> VALUE RegistryWrite(VALUE self, VALUE name, VALUE value)
{
    CRegistryAccess* access = RegistryOf(self);
    bool ok = false;
    {
        const CString valueName = RubyToCString(name);
        if (valueName.GetLength() != 0)
        {
            if constexpr (K == Kind::Bool)
                ok = access->WriteInt(valueName, value == Qtrue ? 1 : 0);
            else if constexpr (K == Kind::Int)
                ok = access->WriteInt(valueName, RubyToInt(value));
            else if constexpr (K == Kind::Float)
                ok = access->WriteDouble(valueName, static_cast<double>(RubyToFloat(value, 1.0f)));
            else
                ok = access->WriteString(valueName, RubyToCString(value));
        }
    }
    return ok ? Qtrue : Qfalse;
}

// The reads: nil without a name (or with an empty one); the default when the key or the value
// cannot be read, or the value's size is not the expected one.
template <Kind K> VALUE RegistryRead(int argc, VALUE* argv, VALUE self)
{
    rb_check_arity(argc, 0, 2);
    CRegistryAccess* access = RegistryOf(self);
    bool named = false;
    int32_t number = 0;
    double real = 0.0;
    char text[CRegistryAccess::kMaxStringLength + 1] = {};
    int textLength = 0;
    {
        const CString valueName = TextArg(argc, argv, 0);
        named = valueName.GetLength() != 0;
        if (named)
        {
            if constexpr (K == Kind::Bool)
                number = access->ReadBool(valueName, argc > 1 && argv[1] == Qtrue ? 1 : 0);
            else if constexpr (K == Kind::Int)
                number = access->ReadInt(valueName, argc > 1 ? RubyToInt(argv[1]) : 0);
            else if constexpr (K == Kind::Float)
                real = access->ReadDouble(
                    valueName, argc > 1 ? static_cast<double>(RubyToFloat(argv[1], 1.0f)) : 0.0);
            else
            {
                const CString read = access->ReadString(valueName, TextArg(argc, argv, 1));
                textLength = std::min<int>(read.GetLength(), CRegistryAccess::kMaxStringLength);
                std::memcpy(text, read.GetString(), static_cast<size_t>(textLength));
            }
        }
    }
    if (!named)
        return Qnil;
    if constexpr (K == Kind::Bool)
        return number != 0 ? Qtrue : Qfalse;
    else if constexpr (K == Kind::Int)
        return INT2NUM(number);
    else if constexpr (K == Kind::Float)
        return rb_float_new(real);
    else
        return BytesToRuby(text, static_cast<uint32_t>(textLength));
}
} // namespace

void DefineRubyRegistryClass()
{
    const VALUE cls = rb_define_class("Registry", rb_cObject);
    rb_undef_alloc_func(cls);
    rb_define_singleton_method(cls, "new", &RegistryNew, -1);
    rb_define_method(cls, "setKey", &RegistrySetKey, -1);
    rb_define_method(cls, "writeBool", &RegistryWrite<Kind::Bool>, 2);
    rb_define_method(cls, "writeInt", &RegistryWrite<Kind::Int>, 2);
    rb_define_method(cls, "writeFloat", &RegistryWrite<Kind::Float>, 2);
    rb_define_method(cls, "writeString", &RegistryWrite<Kind::String>, 2);
    rb_define_method(cls, "readBool", &RegistryRead<Kind::Bool>, -1);
    rb_define_method(cls, "readInt", &RegistryRead<Kind::Int>, -1);
    rb_define_method(cls, "readFloat", &RegistryRead<Kind::Float>, -1);
    rb_define_method(cls, "readString", &RegistryRead<Kind::String>, -1);
}

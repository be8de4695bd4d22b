// Every load's words for a schematic that does not load (DescribeLoadFailure): the record that
// failed is named with its caption, type id and module path, and "damaged" is said only when
// the bytes are (they ran out, or refer outside their data), not for a record this build
// reads differently.
#include "plugin/PluginExport.h"
#include "schematic/CModuleContents.h"

#include <gtest/gtest.h>

#include <string>

TEST(LoadFailureText, NamesTheRecordAndSaysDamagedOnlyWhenTheBytesAre)
{
    using C = CArchiveException;
    const CString path("Synth\\Filter\\");
    struct Case
    {
        C::Cause cause;
        const char* reason;
        const char* expected;
    };
    const Case records[] = {
        {C::endOfFile, "archive: read past the end",
         "f.module: Schematic Load: the record of component \"Cutoff\" (type 154) in module "
         "\"Synth\\Filter\" ends early: the file is cut short or damaged"},
        {C::badIndex, "archive: bad index",
         "f.module: Schematic Load: the record of component \"Cutoff\" (type 154) in module "
         "\"Synth\\Filter\" is damaged: it refers outside its own data"},
        {C::badClass, "Missing Loader for VarType",
         "f.module: Schematic Load: the record of component \"Cutoff\" (type 154) in module "
         "\"Synth\\Filter\" cannot be read: Missing Loader for VarType"},
    };
    for (const Case& c : records)
        EXPECT_STREQ(DescribeLoadFailure(
                         CString("f.module"),
                         ComponentRecordException(154, CString("Cutoff"), path, c.cause, c.reason))
                         .GetString(),
                     c.expected);
    // Outside a component's record (a header, the module record itself).
    EXPECT_STREQ(DescribeLoadFailure(CString("f.so"), C(C::endOfFile)).GetString(),
                 "f.so: the schematic ends early or is damaged");
    EXPECT_STREQ(DescribeLoadFailure(CString("f.so"), C(C::badSchema)).GetString(),
                 "f.so: the schematic cannot be read: archive: bad schema");
    const UnknownTypeException unknown(32000, path);
    EXPECT_STREQ(DescribeLoadFailure(CString("f.so"), unknown).GetString(),
                 DescribeUnknownType(CString("f.so"), unknown).GetString());
}

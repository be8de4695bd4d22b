// Files that cannot be opened or saved, through the real `kestrune edit` (file_errors.py):
// each case gets a message box naming the file and the reason, the editor keeps running and
// the open document keeps its changes and saves elsewhere.
#include "tests/edit_program/DriveEditor.h"

#include <gtest/gtest.h>

namespace
{
struct FileErrorsTest : testing::TestWithParam<const char*>
{
};

TEST_P(FileErrorsTest, TheEditorSaysWhyAndKeepsTheDocument)
{
    edittest::Drive("file_errors.py", {GetParam()});
}

INSTANTIATE_TEST_SUITE_P(Cases, FileErrorsTest,
                         testing::Values("missing", "folder", "empty", "cut_in_version",
                                         "cut_after_version", "cut_in_half", "cut_last_byte",
                                         "newer_version", "save_below_a_file",
                                         "save_over_a_folder"),
                         [](const testing::TestParamInfo<const char*>& info)
                         { return std::string(info.param); });
} // namespace

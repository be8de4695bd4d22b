// What the editor keeps between runs: its recent files and its window's size.
#include "tests/edit_program/DriveEditor.h"

TEST(EditProgramSettings, RecentFilesAndTheWindowSizeOutliveTheProgram)
{
    edittest::Drive("settings.py");
}

// A module added to the toolbox in one run of the editor is there in the next (toolbox.py).
#include "tests/edit_program/DriveEditor.h"

TEST(EditProgramToolbox, AModuleAddedToTheToolboxOutlivesTheProgram)
{
    edittest::Drive("toolbox.py");
}

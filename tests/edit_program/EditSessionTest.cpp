// A whole editing session of the real `kestrune edit` process under the test's X server: the
// driver session.py places, links, types and edits with real X events, saves, reopens, exports
// and renders, and compares screenshots of the window with the goldens of this folder.
#include "tests/edit_program/DriveEditor.h"

TEST(EditSession, BuildSaveReopenExportRender)
{
    edittest::Drive("session.py");
}

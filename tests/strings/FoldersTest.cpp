// The schematic folder and system folder components: the loaded schematic's folder and file
// name, the documents and application-data folders and a shell folder by number, announced
// once after loading.
#include "components/strings/CInstFolders.h"
#include "engine/CSynth.h"
#include "platform/app/AppFolders.h"
#include "tests/strings/StringsTestSupport.h"
#include "tests/support/SettingsTestSupport.h"

namespace
{
using namespace stringstest;

TEST(Folders, SchematicFolderAndFileName)
{
    TestEngine t;
    CInst* folder = Make(t, 1066);
    TestSink* path = Drain(t, folder, 0, kString);
    TestSink* name = Drain(t, folder, 1, kString);
    EXPECT_EQ(path->PullString(), "");
    EXPECT_EQ(name->PullString(), "");
    struct Case
    {
        const char* schematic;
        const char* folder;
        const char* file;
    } cases[] = {{"D:\\Work\\Synth.dat", "D:\\Work", "Synth.dat"},
                 {"/home/u/song.dat", "/home/u", "song.dat"},
                 {"/home/u/", "/home/u", ""},
                 {"plain.dat", "", "plain.dat"}};
    for (const Case& c : cases)
    {
        t.engine.SetSchematicPath(c.schematic);
        EXPECT_EQ(path->PullString(), c.folder) << c.schematic;
        EXPECT_EQ(name->PullString(), c.file) << c.schematic;
    }
    folder->ReLinkStreamInputs();
    EXPECT_EQ(path->triggers, 1);
    EXPECT_EQ(name->triggers, 1);
    EXPECT_EQ(path->stamps, name->stamps);
}

TEST(Folders, SystemFoldersByNumber)
{
    testenv::ScopedSettingsEnv env;
    TestEngine t;
    CInst* folders = Make(t, 544);
    TestSink* documents = Drain(t, folders, 0, kString);
    TestSink* appData = Drain(t, folders, 1, kString);
    TestSink* special = Drain(t, folders, 2, kString);
    EXPECT_EQ(documents->PullString(), GetDocumentsFolder());
    EXPECT_EQ(appData->PullString().Str(), env.DataHome());
    // Unlinked, the number is 0: the desktop.
    EXPECT_EQ(special->PullString().Str(), env.Home() + "/Desktop");
    TestSource* number = Feed(t, folders, 0, kInt);
    number->i = -1;
    EXPECT_EQ(special->PullString(), GetInstallFolder());
    number->i = 0x7F;
    EXPECT_EQ(special->PullString(), "");
    documents->triggers = appData->triggers = special->triggers = 0;
    folders->L2R_TriggerId(42, 0);
    EXPECT_EQ(special->stamps.back(), 42u);
    EXPECT_EQ(documents->triggers + appData->triggers, 0);
    folders->ReLinkStreamInputs();
    EXPECT_EQ(documents->triggers + appData->triggers + special->triggers, 4);
}
} // namespace

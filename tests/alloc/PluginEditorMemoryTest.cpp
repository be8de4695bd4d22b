// A plugin whose editor cannot be allocated is not offered to the host: the plugin says
// "oome=true", the entry deletes the object it made (the heap holds no more after a refusal)
// and answers null, and the refusal holds for the rest of the process. The
// allocation fails for real: the nothrow operator new of this executable answers null for the
// editor's size (tests/support/CountingNew.h).
#include "tests/plugin_shell/PluginShellSupport.h"
#define KESTRUNE_COUNTING_NEW_COUNTERS_ONLY // main.cpp has the replacements
#include "tests/support/CountingNew.h"

#include "platform/msgbox/MessageSink.h"
#include "plugin/VstEditor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <malloc.h>

using namespace shelltest;

#ifdef KESTRUNE_COUNTING_BY_SANITIZER_HOOK
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace
{
// The bytes the program's heap holds now (the sanitizer's own count where it serves them).
long HeapInUse()
{
#ifdef KESTRUNE_COUNTING_BY_SANITIZER_HOOK
    return static_cast<long>(__sanitizer_get_current_allocated_bytes());
#else
    return static_cast<long>(mallinfo2().uordblks);
#endif
}
} // namespace

TEST(PluginEditorMemory, AnEditorThatCannotBeAllocatedGivesTheHostNoPlugin)
{
    utilstest::TempFolder dir;
    TestHost host;
    // A module file (format version 156, then the record) of a module whose body is its
    // front panel, from the independent writer of the module GUI fixtures.
    const std::string moduleFile = dir / "front.module";
    {
        const int16_t version = 156;
        utilstest::WriteFile(moduleFile,
                             std::string(reinterpret_cast<const char*>(&version), 2) +
                                 utilstest::ReadFile(Fixture("modgui/module_front.bin")));
    }
    const std::string path = dir / "front.so";
    MakePlugin(moduleFile, path);
    {
        // With memory to spare the same plugin opens with its editor.
        OpenedPlugin p(path);
        ASSERT_TRUE(p);
        ASSERT_NE(p->flags & effFlagsHasEditor, 0);
    }

    kestrune::MessageCapture messages;
    AEffect* effect = nullptr;
    long failures = 0;
    {
        countingnew::FailNothrowOfSize fail(sizeof(VstEditor));
        effect = OpenPlugin(path);
        failures = fail.Failures();
    }
    EXPECT_EQ(effect, nullptr);
    // The editor's was the one allocation that failed.
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(messages.Texts(), std::vector<CString>{CString("oome=true")});
    EXPECT_EQ(GetPluginStartState().lastPlugin, nullptr);
    EXPECT_TRUE(GetPluginStartState().refuse);

    // Later instances of the process are refused too, though their editors are allocated.
    messages.Clear();
    EXPECT_EQ(OpenPlugin(path), nullptr);
    EXPECT_TRUE(messages.Texts().empty());

    // A refused plugin leaves nothing behind. The leak checker does not report a plugin that
    // was left undeleted (process-wide state still reaches it); the heap tells: after another
    // refusal it holds no more than before, give or take a message's bytes (a plugin of this
    // module holds some 35 KB).
    GetPluginStartState().refuse = false;
    const long before = HeapInUse();
    {
        countingnew::FailNothrowOfSize fail(sizeof(VstEditor));
        EXPECT_EQ(OpenPlugin(path), nullptr);
    }
    EXPECT_LT(HeapInUse() - before, 4096);
    GetPluginStartState().refuse = false;

    // The other tests of this program open plugins of their own.
    OpenedPlugin again(path);
    EXPECT_TRUE(again);
}

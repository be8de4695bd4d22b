// The code editor's window without an X server, for tests of components that open an
// editor over their body: it records where it was made and whether it is shown, takes the
// focus at once, and lets the test type into the editor and end the edit with the window's
// focus events. A header only.
#pragma once

#include "code/editor/TextView.h"
#include "components/gui/CMultiLineEditor.h"
#include "engine/ISchematicWnd.h"
#include "platform/x11/X11Window.h"
#include "tests/support/NullSchematicWnd.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct FakeEditWindow : ITextViewWindow
{
    struct Log
    {
        unsigned long parent = 0;
        PixelRect rect;
        bool shown = false;
        bool destroyed = false;
        FakeEditWindow* window = nullptr;
    };
    FakeEditWindow(Log& log, CMultiLineEditor& editor) : log(log), editor(editor)
    {
        log.window = this;
    }
    bool Create(unsigned long parent, int x, int y, int w, int h) override
    {
        log.parent = parent;
        log.rect = PixelRect{x, y, x + w, y + h};
        open = true;
        return true;
    }
    void Destroy() override
    {
        open = false;
        log.shown = false;
        log.destroyed = true;
    }
    bool HasWindow() const override { return open; }
    unsigned long GetId() const override { return open ? 9 : 0; }
    int GetWidth() const override { return log.rect.right - log.rect.left; }
    int GetHeight() const override { return log.rect.bottom - log.rect.top; }
    void Hide() override { log.shown = false; }
    // The focus comes at once.
    void TakeFocus() override
    {
        log.shown = true;
        editor.HandleEvent(kestrune::X11Event{kestrune::X11Event::kFocusIn});
    }
    void PollEvents(const std::function<void(const kestrune::X11Event&)>&) override {}
    void PutPixels(const uint32_t*, int, int) override {}
    void OwnClipboardText(const std::string&) override {}
    bool ReadClipboardText(std::string*) override { return false; }
    bool IsPumped() const override { return false; }
    // The whole text replaced by typing.
    void Type(const char* t)
    {
        editor.SelectAll();
        editor.Type(t);
    }
    void End() { editor.HandleEvent(kestrune::X11Event{kestrune::X11Event::kFocusOut}); }
    CString Text() const { return editor.GetText(); }

    Log& log;
    CMultiLineEditor& editor;
    bool open = false;
};

// An editor window (X window id 77) that keeps the code changes it is sent.
struct RecordingWnd : NullSchematicWnd
{
    unsigned long GetSystemWindowId() const override { return 77; }
    void OnCodeEditorClosed(std::unique_ptr<CodeEditorCloseNotification> notice) override
    {
        notices.push_back(std::move(notice));
    }
    void SetCurrentCursor(int resourceId) override { cursor = resourceId; }
    std::vector<std::unique_ptr<CodeEditorCloseNotification>> notices;
    int cursor = 0;
};

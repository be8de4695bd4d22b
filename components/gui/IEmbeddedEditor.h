// What a component that embeds a code-editor view (components/gui/CMultiLineEditor.h) answers
// to it: the zoom the view's text is drawn at, the view's edits as they happen, and the end of
// an edit with the states from before and after it (the view keeps both; the component copies
// what it keeps).
#pragma once

class CMultiLineStateData;
class CMultiLineEditorParser;

class IEmbeddedEditor
{
  public:
    virtual ~IEmbeddedEditor() = default;
    // The object behind the interface, for owners that need it; none by default.
    virtual void* GetEditorMember() { return nullptr; }
    // The parser that colours the editors' text; none (plain text) by default.
    virtual CMultiLineEditorParser* GetParser() { return nullptr; }
    // Twice the zoom of the schematic view that shows the owner.
    virtual float GetEditorZoom() = 0;
    virtual void OnEditorTextChanged() = 0;
    virtual void CloseEditor(const CMultiLineStateData& oldState,
                             const CMultiLineStateData& newState) = 0;
};

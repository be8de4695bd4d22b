// The file picker and what it shares with the folder picker. The dialog runs on the UI loop
// (the trigger returns at once), the answer follows there under the engine lock.
#include "components/gui/CInstFileDialog.h"

#include "components/strings/StringComponent.h"
#include "engine/CSynth.h"
#include "platform/dialogs/DialogService.h"
#include "platform/files/CParsePath.h"
#include "platform/text/StringUtils.h"
#include "resources/StringResources.h"

#include <optional>

namespace
{
constexpr int kFilterInput = 1;
constexpr int kOpenInput = 2;
constexpr int kTitleInput = 3;
constexpr int kStartFolderInput = 4;
constexpr int kFileNameInput = 5;
constexpr int kExtensionInput = 6;
constexpr int kPathOutput = 0;
constexpr int kOkOutput = 1;
constexpr int kCancelOutput = 2;

// Cuts the token off the caller's text, so each call moves on through the filter. Trimming comes
// first because the tests for "." and "*." look at the very first character.
CString NextFilterToken(CString& source)
{
    CString token = SplitOffFirstToken(source, "|");
    token.Trim();
    return token;
}
} // namespace

// Reads description and pattern in turn and writes every pair closed by "|". "Text
// files|txt|Sound|*.wav;*.aif" becomes "Text files|*.txt|Sound|*.wav;*.aif|", and ".wav" on its
// own becomes "*.wav|*.wav|".
CString ConvertFileFilter(const CString& filter)
{
    CString source = filter;
    CString result;
    while (!source.IsEmpty())
    {
        CString description = NextFilterToken(source);
        if (StartsWith(description, "."))
            description = "*" + description;
        // A description that is itself a pattern serves as both halves of the pair, so no second
        // token is taken from the source for it.
        CString pattern = description;
        if (!StartsWith(description, "*."))
        {
            pattern = NextFilterToken(source);
            // A description with no pattern after it ends the conversion; the pairs already built
            // are kept. A lone "Text files" therefore gives an empty result, which the trigger
            // replaces by the all-files filter.
            if (pattern.IsEmpty())
                return result;
            if (StartsWith(pattern, "."))
                pattern = "*" + pattern;
            // A bare "txt" becomes "*.txt" here, and a bare "*" becomes "*.*".
            if (!StartsWith(pattern, "*."))
                pattern = "*." + pattern;
        }
        result += description + "|" + pattern + "|";
    }
    return result;
}

CString GetFilterDefaultExtension(const CString& convertedFilter)
{
    CString source = convertedFilter;
    while (!source.IsEmpty())
    {
        SplitOffFirstToken(source, "|"); // the description
        CString pattern = SplitOffFirstToken(source, "|");
        // Only the first pattern of a ";" list counts: "*.wav;*.aif" gives "wav". If that one is
        // "*.*" or a bare "*.", the search goes on with the next pair.
        CString first = SplitOffFirstToken(pattern, ";");
        first.Trim();
        if (StartsWith(first, "*.") && !StartsWith(first, "*.*") && first.GetLength() > 2)
            return first.Mid(2);
    }
    return CString();
}

// ---- what both pickers share ----

CString CInstPathDialog::R2L_GetString(uint32_t, int)
{
    return m_path;
}

void CInstPathDialog::SetData(CStateData* state)
{
    // A null state or one of another type leaves the stored path alone and fires nothing. The cast
    // is to the shared base, so file and folder states both pass.
    auto* path = dynamic_cast<CPathStateData*>(state);
    if (!path)
        return;
    m_path = path->m_path;
    // The path is stored before the output fires, so whatever pulls it in response reads the new
    // value.
    kestrune::TriggerOutput(this, kPathOutput, NewStamp());
}

// Null stands for a cancelled dialog: the stored path stays as it was and only Cancel fires. The
// repaint follows in both cases.
void CInstPathDialog::Answer(CStateData* chosen)
{
    if (chosen)
    {
        // Undoable with an editor window; applied at once without one, so the path is kept
        // whenever OK fires.
        RecordStateChange(chosen);
        kestrune::TriggerOutput(this, kOkOutput, NewStamp());
    }
    else
        kestrune::TriggerOutput(this, kCancelOutput, NewStamp());
    dialogsupport::RedrawEditorWindow(this);
}

// ---- the file picker ----

CInstFileDialog::CInstFileDialog(int16_t typeId, CSynth*, CInstCustom* parent, int x, int y)
    : CInstPathDialog(typeId, nullptr, parent, x, y)
{
}

CString CInstFileDialog::GetName()
{
    return LoadResourceString(21711);
}

CString CInstFileDialog::GetHelp()
{
    return LoadResourceString(21710);
}

CStateData* CInstFileDialog::GetData()
{
    return new CFileDialogStateData(m_path);
}

// Collects the whole request while the trigger's stamp is at hand, then posts the dialog. Inputs
// with a default are pulled only when linked, so an unlinked one keeps the default.
void CInstFileDialog::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (inIndex != 0)
        return;
    auto linked = [this](int in) { return dialogsupport::IsLinked(this, in); };
    kestrune::FileDialogRequest request;
    if (linked(kFilterInput))
        request.filter = ConvertFileFilter(kestrune::PullString(this, kFilterInput, stamp));
    if (request.filter.IsEmpty())
        request.filter = "All files (*.*)|*.*|";
    CString extension;
    if (linked(kExtensionInput))
        extension = kestrune::PullString(this, kExtensionInput, stamp);
    // This needs the final filter, so it comes after the all-files fallback. An extension given by
    // input wins over the one taken from the filter.
    if (extension.IsEmpty())
        extension = GetFilterDefaultExtension(request.filter);
    // Strips leading dots and wildcards, so "*.wav" and ".wav" both become "wav" and the proposed
    // name below becomes "filename.wav".
    extension.TrimLeft("|.*?");
    request.fileName = "filename." + extension;
    if (linked(kFileNameInput))
        request.fileName = kestrune::PullString(this, kFileNameInput, stamp);
    if (linked(kOpenInput))
        request.open = kestrune::PullInt(this, kOpenInput, stamp) != 0;
    request.title = LoadResourceString(21712);
    if (linked(kTitleInput))
        request.title = kestrune::PullString(this, kTitleInput, stamp);
    request.startFolder =
        kestrune::StoredPathToPosix(dialogsupport::StartFolderText(this, kStartFolderInput, stamp));
    request.defaultExtension = extension;
    request.owner = dialogsupport::OwnerWindow(this);
    // Both callbacks hold the same optional: the first fills it, the second reads it. It stays
    // without a value unless the dialog reports success, and that is how Answer learns of a
    // cancel.
    auto chosen = std::make_shared<std::optional<CString>>();
    // The dialog callback works on copies and does not touch the component; only the answer
    // callback uses this, and m_life is handed over along with it.
    dialogsupport::PostDialogFor(
        m_life,
        [request, chosen]
        {
            CString path;
            if (kestrune::Dialogs().RunFileDialog(request, &path))
                *chosen = path;
        },
        [this, chosen]
        { Answer(chosen->has_value() ? new CFileDialogStateData(**chosen) : nullptr); });
}

// The toolbox model: one row per primitive type and saved module, the transient rows made from
// the editor's selection, the recent rows, a filter (search text, mode, tags, connector types,
// kinds) and the list it shows, rebuilt on every filter change. It places rows through the
// attached editor, remembers inserted rows in "recent.dat", saves modules added from the
// schematic into the user's toolbox folder and writes one tag file per tag under "Tags/", all
// in the application-data folder.
//
// recent.dat: version (int16 156), per recent row the row's index in the list of all rows
// (int32), its kind (int32: 0 module, 1 primitive) and the module's path (archive string) or
// the primitive's type id (int32), then -1 (int32). A tag file: version (int16 156), module
// records (uint8 2, path) in row order, primitive records (uint8 1, type id int16) by type id,
// then 0 (uint8). Files are written beside their target and renamed over it.
#pragma once

#include "editor/ToolboxEntry.h"
#include "platform/mfc/CString.h"

#include <functional>
#include <utility>
#include <vector>

class CGOToolboxItem;
class CInst;
class CSchematicItem;
class CToolboxItemsWnd;

// What the toolbox needs of the editor window it is attached to.
class IToolboxEditor
{
  public:
    virtual ~IToolboxEditor() = default;
    // CSchematicModifier::CanPlaceToolboxItem for the module in view: -1 no limit, 0 refused,
    // else how many copies.
    virtual int CanPlaceToolboxItem(const ToolboxEntry& entry) = 0;
    // Places one copy of each row of the list (a row may come more than once).
    virtual void DropToolboxItems(const std::vector<CGOToolboxItem*>& rows) = 0;
    virtual void SetToolbox(class ToolboxModel* toolbox) = 0;
    // A row dragged out of the toolbox's list arrives over the window at a screen point: the
    // window makes its component there and moves it with the pointer, which it takes over
    // (once it takes the drag it calls `releasePointer`, which lets the list's grab go), until
    // the button's release drops it (or, outside the window, takes it back). False, with
    // nothing done, when the window does not take the drag (not over it, editing off, the row
    // refused).
    virtual bool BeginToolboxDrag(CGOToolboxItem* row, int screenX, int screenY,
                                  const std::function<void()>& releasePointer)
    {
        (void)row, (void)screenX, (void)screenY, (void)releasePointer;
        return false;
    }
};

// What the toolbox needs of the frame that shows it (the panes besides the list).
class IToolboxFrame
{
  public:
    virtual ~IToolboxFrame() = default;
    // The search bar's Reset.
    virtual void ResetSearch() = 0;
    virtual void ReleaseFilterButtons() = 0;
    virtual void ReleaseTagButtons() = 0;
    // Stores the setting "Show Tag Bar", saves the settings and lays the frame out.
    virtual void SetShowTagBar(bool show) = 0;
    // The set of tags changed (a row was added or tagged): the tag bar rebuilds its buttons.
    virtual void TagsChanged() = 0;
};

struct ToolboxFilter
{
    CString m_text;
    // 0 all rows, 1 favourites only, 2 recent rows.
    int m_mode = 0;
    std::vector<CString> m_tags;
    std::vector<int> m_types;
    // 0 any; else bits 1 primitives, 2 modules without a module GUI, 4 modules with one.
    int m_kindMask = 0;
};

// The search words of a text: trimmed, cut at every single space, each piece trimmed (two
// spaces in a row give an empty word, which matches every name at its start).
std::vector<CString> SplitToolboxSearchWords(const CString& text);
// The score of a name N with its search name A for the words, which the caller has lowercased
// (N and A are lowercased here); -1 when a word is found in neither. A first word found nowhere
// gives -1 too: the caller then tries the help.
int ScoreToolboxName(const CString& name, const CString& searchName,
                     const std::vector<CString>& words);

class ToolboxModel
{
  public:
    ToolboxModel();
    ~ToolboxModel();
    ToolboxModel(const ToolboxModel&) = delete;
    ToolboxModel& operator=(const ToolboxModel&) = delete;

    void AttachEditor(IToolboxEditor* editor);
    // Where the panes send the keys pressed with Control that they do not use themselves: the
    // window's commands (Ctrl+S saves whichever pane has the keyboard). None by default.
    void SetWindowKeyHandler(std::function<void(unsigned long keysym)> handler)
    {
        m_windowKeys = std::move(handler);
    }
    void PassWindowKey(unsigned long keysym) const
    {
        if (m_windowKeys)
            m_windowKeys(keysym);
    }
    // The frame whose panes the model resets (null: none, as in tests without windows).
    void SetFrame(IToolboxFrame* frame) { m_pFrame = frame; }
    IToolboxFrame* GetFrame() const { return m_pFrame; }
    IToolboxEditor* GetEditor() const { return m_pEditor; }
    bool CanPlace(CGOToolboxItem* row) const;
    // The editor's limit for the row: -1 none, 0 refused (also without an editor).
    int PlaceLimit(CGOToolboxItem* row) const;
    void InsertRow(CGOToolboxItem* row, int count);
    void InsertFavourite(int index, int count);
    void InsertRecent(int index, int count);
    void GetFavourites(std::vector<CGOToolboxItem*>* out) const;
    CGOToolboxItem* FindRowByName(const CString& name) const;
    int FindPrimitiveRowIndex(int typeId) const;
    int FindModuleRowIndex(const CString& path) const;
    // A module row: takes the selected tags, joins the list, clears the search, is shown and
    // saved into the user's folder. Primitive rows are ignored (and deleted).
    void AddRow(CGOToolboxItem* row);
    // A primitive row at start-up (no file is written).
    void AddPrimitiveRow(CGOToolboxItem* row);
    void AddModulesFromSelection(const std::vector<CSchematicItem>& items);
    void SetTransientRows(const std::vector<CSchematicItem>& items);
    void ClearTransientRows();
    void ClearFilters();
    void SyncTagBar();
    void AddToRecent(const std::vector<CGOToolboxItem*>& rows);
    void AddPrimitiveToRecent(int typeId);
    void Refilter();
    void SaveRowToUserFolder(CGOToolboxItem* row);
    bool WriteRecentFile();
    void WriteTagFiles();
    // The tag names of the rows, each once, without "Beta": the saved modules' tags (row
    // order) and the primitive types' categories (type id order).
    void CollectTagNames(std::vector<CString>* moduleTags,
                         std::vector<CString>* primitiveTags) const;
    // The add-tag button's entry: the tag (trimmed; nothing when empty or already there) joins
    // the row's tags, a module row's file is written again, then the tag files; the tag bar
    // hears of it. True when the row got the tag.
    bool AddTagToRow(CGOToolboxItem* row, const CString& tag);
    // Loading, at start-up: the module files of the "User" and "System" folders (headers
    // only), primitive rows for the catalogue's types, then recent.dat.
    void LoadModuleFolder(const CString& folder);
    void LoadPrimitiveRows();
    void ReadRecentFile();

    // The file-name form of a tag: the file-name characters and control bytes removed; empty
    // (no file) for a tag that leaves nothing, ".", or "..".
    static CString TagFileName(const CString& tag);

    const std::vector<CGOToolboxItem*>& GetAllRows() const { return m_allRows; }
    const std::vector<CGOToolboxItem*>& GetTransientRows() const { return m_transientRows; }
    const std::vector<CGOToolboxItem*>& GetRecentRows() const { return m_recentRows; }
    const std::vector<CGOToolboxItem*>& GetShownRows() const { return m_shown; }
    CToolboxItemsWnd* GetList() const { return m_list; }

    ToolboxFilter m_filter;
    // Set while the tag bar is hidden for a transient list.
    bool m_tagBarHiddenForTransient = false;
    bool m_showTagBar = true;

  private:
    bool Passes(CGOToolboxItem* row) const;
    // Shows or hides the tag bar for a transient list, its selected tags cleared.
    void ShowTagBar(bool show);

    IToolboxEditor* m_pEditor = nullptr;
    std::function<void(unsigned long keysym)> m_windowKeys;
    IToolboxFrame* m_pFrame = nullptr;
    CToolboxItemsWnd* m_list;
    std::vector<CGOToolboxItem*> m_allRows;
    std::vector<CGOToolboxItem*> m_transientRows;
    std::vector<CGOToolboxItem*> m_recentRows;
    std::vector<CGOToolboxItem*> m_shown;
    bool m_addingModules = false;
};

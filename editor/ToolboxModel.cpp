/*
 * Keeps the toolbox's rows and derives from them the list on screen. Filter changes end in
 * Refilter, which chooses a source list, drops rows through Passes, scores and sorts the rest and
 * hands them to the list window. Insertions go through the attached editor and then into the
 * recent rows, which are written to disk at once. The model owns the rows in m_allRows and
 * m_transientRows, while m_recentRows and m_shown only borrow pointers to them. Module and
 * primitive rows must be loaded before the recent file is read, because its records are looked up
 * among them.
 */
#include "editor/ToolboxModel.h"

#include "catalogue/ComponentFactory.h"
#include "editor/CGOToolboxItem.h"
#include "editor/CModule.h"
#include "editor/CToolboxItemsWnd.h"
#include "engine/CInst.h"
#include "engine/CPrimitiveSymbol.h"
#include "platform/app/AppFolders.h"
#include "platform/app/CAppSettings.h"
#include "platform/app/RunMode.h"
#include "platform/files/PathUtils.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "platform/mfc/CObject.h"
#include "platform/text/Win1252.h"
#include "schematic/CInstCustom.h"
#include "schematic/CSchematicItem.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <system_error>

namespace
{
// Caps the recent rows both in memory and when the file is read, whatever the setting says.
constexpr int kMaxRecentRows = 100;
constexpr int kPrimitiveTypeIdLimit = 1200;

// Paths are held as Windows-1252 text, while the filesystem calls here are given UTF-8.
// LoadModuleFolder converts the paths it finds back the other way.
std::string Native(const CString& path)
{
    return kestrune::Win1252ToUtf8(path.Str());
}

CString Lower(CString text)
{
    text.MakeLower();
    return text;
}

// Erases one occurrence only, which matters for the recent list, where a row can stand several
// times. A row that is not there is no error.
template <class List> void RemoveFirst(List& list, CGOToolboxItem* row)
{
    auto it = std::find(list.begin(), list.end(), row);
    if (it != list.end())
        list.erase(it);
}
} // namespace

// ---- search ----

std::vector<CString> SplitToolboxSearchWords(const CString& text)
{
    // Trimming the whole text first means the first and last words are never empty. A blank text
    // gives no words at all, which Refilter takes as no search.
    CString trimmed = text;
    trimmed.Trim();
    std::vector<CString> words;
    if (trimmed.IsEmpty())
        return words;
    const std::string& s = trimmed.Str();
    size_t start = 0;
    for (;;)
    {
        const size_t space = s.find(' ', start);
        CString word(
            s.substr(start, space == std::string::npos ? std::string::npos : space - start));
        word.Trim();
        words.push_back(word);
        if (space == std::string::npos)
            break;
        start = space + 1;
    }
    return words;
}

namespace
{
// The score of the lowercased name `name` and search name `a` (see ScoreToolboxName).
int ScoreLowered(std::string s, const std::string& a, const std::vector<CString>& words)
{
    // Earlier words weigh more: with two words the first is multiplied by 4 * 3 = 12 and the
    // second by 4 * 2 = 8.
    const int k = static_cast<int>(words.size());
    int score = 0;
    for (int j = 0; j < k; ++j)
    {
        const std::string& w = words[static_cast<size_t>(j)].Str();
        // Once a word has been found only in the search name, s stays the search name, so the
        // words after it are sought there and no longer in the name.
        const bool tryBoth = !a.empty() && a != s;
        bool firstString = true;
        size_t p = s.find(w);
        if (p == std::string::npos && tryBoth)
        {
            s = a;
            firstString = false;
            p = s.find(w);
        }
        // A missing first word gives 0, which sends Refilter to the help text; a missing later
        // word gives -1, which drops the row.
        if (p == std::string::npos)
            return j == 0 ? 0 : -1;
        const size_t length = s.size();
        const size_t m = w.size();
        int wordScore = 0;
        // For the single word "npn", the name "npn fast" gets 1 for the start, 1 for the space
        // after it and 81 for position 0, so 83 * 8 = 664. "fast npn" gets 1 + 1 + 31 = 33, so
        // 264. The name "npn" itself gets 100083 * 8 and comes far ahead of both.
        if (p == 0)
        {
            wordScore = 1;
            if (length == m)
                wordScore += firstString ? 100000 : 10;
        }
        else
            wordScore = s[p - 1] == ' ' ? 1 : 0;
        if (p + m == length || s[p + m] == ' ')
            wordScore += 1;
        if (p == 0)
            wordScore += 81;
        else
        {
            // The bonus for a later position falls with the spaces before the match: 41 with none,
            // 31 with one, down to 1 from four on, where counting stops.
            int spaces = 0;
            for (size_t i = 1; i < p && spaces < 4; ++i)
                spaces += s[i] == ' ' ? 1 : 0;
            wordScore += 1 + 10 * (4 - spaces);
        }
        score += wordScore * 4 * (k - j + 1);
    }
    return score;
}
} // namespace

int ScoreToolboxName(const CString& name, const CString& searchName,
                     const std::vector<CString>& words)
{
    // When both names are equal the lowered name is passed twice, which makes ScoreLowered skip
    // its second lookup.
    const CString lower = Lower(name);
    return ScoreLowered(lower.Str(), searchName == name ? lower.Str() : Lower(searchName).Str(),
                        words);
}

// ---- the model ----

ToolboxModel::ToolboxModel() : m_list(new CToolboxItemsWnd(this)) {}

ToolboxModel::~ToolboxModel()
{
    // The editor is told first, so that it lets go of the model, and the list is emptied before
    // the rows it was given are deleted. The recent and shown rows need no delete of their own,
    // being borrowed from the two owning lists.
    AttachEditor(nullptr);
    m_list->SetRows({}, false);
    for (CGOToolboxItem* row : m_transientRows)
        delete row;
    for (CGOToolboxItem* row : m_allRows)
        delete row;
    delete m_list;
}

void ToolboxModel::AttachEditor(IToolboxEditor* editor)
{
    // The former editor must still be alive here, since it is told that it has no toolbox any
    // more. Passing null only detaches.
    if (m_pEditor)
        m_pEditor->SetToolbox(nullptr);
    m_pEditor = editor;
    if (m_pEditor)
        m_pEditor->SetToolbox(this);
}

int ToolboxModel::PlaceLimit(CGOToolboxItem* row) const
{
    if (!m_pEditor || !row)
        return 0;
    return m_pEditor->CanPlaceToolboxItem(row->MakeToolboxEntry());
}

bool ToolboxModel::CanPlace(CGOToolboxItem* row) const
{
    // No limit is -1, so it has to be tested apart from the positive counts.
    const int limit = PlaceLimit(row);
    return m_pEditor && (limit == -1 || limit > 0);
}

void ToolboxModel::InsertRow(CGOToolboxItem* row, int count)
{
    if (!m_pEditor || !row)
        return;
    // A count below 1 is taken as 1, then the editor's limit applies: 5 copies under a limit of 3
    // become 3, and a limit of 0 places nothing. The row is repeated once per copy, in the recent
    // rows as well.
    int n = std::max(count, 1);
    const int limit = PlaceLimit(row);
    if (limit != -1)
        n = std::min(n, limit);
    if (n <= 0)
        return;
    const std::vector<CGOToolboxItem*> rows(static_cast<size_t>(n), row);
    m_pEditor->DropToolboxItems(rows);
    AddToRecent(rows);
}

void ToolboxModel::InsertFavourite(int index, int count)
{
    // The index counts the favourites in the order of all rows, not in the order of the list on
    // screen.
    std::vector<CGOToolboxItem*> favourites;
    GetFavourites(&favourites);
    if (index >= 0 && index < static_cast<int>(favourites.size()))
        InsertRow(favourites[static_cast<size_t>(index)], count);
}

void ToolboxModel::InsertRecent(int index, int count)
{
    // A copy, because InsertRow changes m_recentRows through AddToRecent.
    const std::vector<CGOToolboxItem*> recent = m_recentRows;
    if (index >= 0 && index < static_cast<int>(recent.size()))
        InsertRow(recent[static_cast<size_t>(index)], count);
}

void ToolboxModel::GetFavourites(std::vector<CGOToolboxItem*>* out) const
{
    // Appends to the caller's vector without clearing it.
    for (CGOToolboxItem* row : m_allRows)
        if (row->m_favouriteBtn.IsSelected())
            out->push_back(row);
}

CGOToolboxItem* ToolboxModel::FindRowByName(const CString& name) const
{
    for (CGOToolboxItem* row : m_allRows)
        if (row->GetName() == name)
            return row;
    return nullptr;
}

int ToolboxModel::FindPrimitiveRowIndex(int typeId) const
{
    // Module rows have no sample and are passed over before their type id is asked for. The result
    // is a position in m_allRows and holds only as long as that list keeps its order.
    for (size_t i = 0; i < m_allRows.size(); ++i)
        if (m_allRows[i]->m_pSample && m_allRows[i]->GetTypeId() == typeId)
            return static_cast<int>(i);
    return -1;
}

int ToolboxModel::FindModuleRowIndex(const CString& path) const
{
    for (size_t i = 0; i < m_allRows.size(); ++i)
        if (m_allRows[i]->m_pModuleEntry && m_allRows[i]->m_pModuleEntry->m_path == path)
            return static_cast<int>(i);
    return -1;
}

void ToolboxModel::AddRow(CGOToolboxItem* row)
{
    if (!row)
        return;
    // The model takes the row over in either case: a row without a module is deleted here, so the
    // caller must not use it afterwards.
    if (!row->m_pModuleEntry)
    {
        delete row;
        return;
    }
    if (!m_filter.m_tags.empty())
        row->AddTags(m_filter.m_tags);
    m_allRows.push_back(row);
    // Saved first: the list drops the module of a row out of view and reads it back from its
    // file, and a new row has none until this.
    SaveRowToUserFolder(row);
    // Text, connector types and kinds could hide the new row, so they are cleared. The selected
    // tags can stay, because the row has just been given them.
    m_filter.m_text.Empty();
    m_filter.m_types.clear();
    m_filter.m_kindMask = 0;
    if (m_pFrame)
    {
        m_pFrame->ResetSearch();
        m_pFrame->ReleaseFilterButtons();
    }
    Refilter();
    // Has to follow Refilter, which selects the first shown row itself.
    m_list->SelectRow(row, false);
}

void ToolboxModel::AddPrimitiveRow(CGOToolboxItem* row)
{
    if (row)
        m_allRows.push_back(row);
}

void ToolboxModel::AddModulesFromSelection(const std::vector<CSchematicItem>& items)
{
    // A nested "Add to Toolbox" (from a message dispatched while this one runs) would save the
    // same modules twice.
    if (m_addingModules)
        return;
    m_addingModules = true;
    for (const CSchematicItem& item : items)
    {
        if (!item.HasRules())
            continue;
        CString name = item.GetName();
        if (name.IsEmpty())
            name = "New Module";
        AddRow(new CGOToolboxItem(this, new CModule(name, "Other", item.AsModule())));
    }
    // AddRow does not touch the tag files, so they are written once for the whole selection
    // instead of once per module.
    WriteTagFiles();
    if (m_pFrame)
        m_pFrame->TagsChanged();
    m_list->Redraw();
    m_addingModules = false;
}

void ToolboxModel::SetTransientRows(const std::vector<CSchematicItem>& items)
{
    // The new rows are not shown by this method: the list stays empty until a Refilter, such as
    // the one SyncTagBar reaches through ClearFilters.
    ClearTransientRows();
    for (const CSchematicItem& item : items)
    {
        if (item.HasRules())
        {
            auto* entry = new CModule(item.GetName(), CString(), item.AsModule());
            // This module comes from the selection and has not been saved, so there is no file
            // from which the list could read it back after dropping it.
            entry->m_bKeepLoaded = 1;
            m_transientRows.push_back(new CGOToolboxItem(this, entry));
            continue;
        }
        CInst* component = item.GetInst();
        if (!component || !component->m_pSymbol)
            continue;
        if (CInst* sample = CreatePrimitiveIfAllowed(static_cast<int16_t>(item.GetTypeId())))
            m_transientRows.push_back(new CGOToolboxItem(this, sample));
    }
}

void ToolboxModel::ClearTransientRows()
{
    // The list and m_shown may both hold transient rows, so both are emptied along with the
    // deletes. The permanent rows come back with the next Refilter.
    m_list->SetRows({}, false);
    for (CGOToolboxItem* row : m_transientRows)
    {
        RemoveFirst(m_recentRows, row);
        delete row;
    }
    m_transientRows.clear();
    m_shown.clear();
}

void ToolboxModel::ClearFilters()
{
    // The mode is left alone, so a view of favourites or recent rows stays in place with its other
    // filters gone.
    m_filter.m_text.Empty();
    m_filter.m_types.clear();
    m_filter.m_tags.clear();
    m_filter.m_kindMask = 0;
    if (m_pFrame)
    {
        m_pFrame->ResetSearch();
        m_pFrame->ReleaseFilterButtons();
        m_pFrame->ReleaseTagButtons();
    }
    Refilter();
}

void ToolboxModel::ShowTagBar(bool show)
{
    if (m_pFrame)
        m_pFrame->SetShowTagBar(show);
    else
        GetAppSettings()->m_showTagBar = show;
    // With the bar hidden, a tag still selected would go on filtering rows with no button to show
    // why or to release it.
    m_filter.m_tags.clear();
    Refilter();
    if (m_pFrame)
        m_pFrame->ReleaseTagButtons();
}

void ToolboxModel::SyncTagBar()
{
    // Call this after the transient rows were set or cleared, since it decides by whether there
    // are some. The flag records that the bar was hidden here and not by the user: only then is it
    // shown again once the transient rows are gone. A second call with transient rows still
    // present finds the setting off and leaves the flag as it is.
    ClearFilters();
    CAppSettings* settings = GetAppSettings();
    if (m_transientRows.empty())
    {
        if (m_tagBarHiddenForTransient && !settings->m_showTagBar)
            ShowTagBar(true);
        m_tagBarHiddenForTransient = false;
    }
    else if (settings->m_showTagBar)
    {
        m_tagBarHiddenForTransient = true;
        ShowTagBar(false);
    }
}

void ToolboxModel::AddToRecent(const std::vector<CGOToolboxItem*>& rows)
{
    // Inserting B twice into A, B, C gives B, B, A, C: one old entry goes for each new copy, as
    // far as there are any. The argument must not be m_recentRows itself, which changes while it
    // is read.
    for (CGOToolboxItem* row : rows)
        RemoveFirst(m_recentRows, row);
    m_recentRows.insert(m_recentRows.begin(), rows.begin(), rows.end());
    // The setting is held within 0..100: 250 keeps 100 rows, and a negative value keeps none.
    const int limit = std::min(GetAppSettings()->m_recentToolboxItemsSize, kMaxRecentRows);
    if (static_cast<int>(m_recentRows.size()) > std::max(limit, 0))
        m_recentRows.resize(static_cast<size_t>(std::max(limit, 0)));
    WriteRecentFile();
    if (m_filter.m_mode == 2)
        Refilter();
}

void ToolboxModel::AddPrimitiveToRecent(int typeId)
{
    const int index = FindPrimitiveRowIndex(typeId);
    if (index >= 0)
        AddToRecent({m_allRows[static_cast<size_t>(index)]});
}

bool ToolboxModel::Passes(CGOToolboxItem* row) const
{
    // Run modes 3 and 4 hide the rows of the second variant, all other modes those of the first.
    const int mode = GetRunMode();
    if ((mode == 3 || mode == 4) ? row->IsVariant2() : row->IsVariant1())
        return false;
    if (!GetAppSettings()->m_showBetaComponents && row->IsBeta())
        return false;
    if (m_filter.m_mode == 1 && !row->m_favouriteBtn.IsSelected())
        return false;
    // One shared bit is enough: a mask of 3 lets through primitives and modules without a GUI.
    if (m_filter.m_kindMask != 0 && (m_filter.m_kindMask & row->GetKindBits()) == 0)
        return false;
    if (!row->m_pModuleEntry && !row->m_pSample)
        return false;
    if (!row->HasConnectorTypes(m_filter.m_types))
        return false;
    if (m_filter.m_tags.empty())
        return true;
    // Selected tags widen the result: a row needs one of them, not all.
    return std::any_of(m_filter.m_tags.begin(), m_filter.m_tags.end(),
                       [&](const CString& tag) { return row->HasTag(tag); });
}

void ToolboxModel::Refilter()
{
    std::vector<CString> words = SplitToolboxSearchWords(m_filter.m_text);
    for (CString& word : words)
        word.MakeLower();
    // Recent mode wins over the transient rows, while favourites mode picks its rows from the
    // transient ones whenever there are some.
    const std::vector<CGOToolboxItem*>& source =
        m_filter.m_mode == 2 ? m_recentRows
                             : (!m_transientRows.empty() ? m_transientRows : m_allRows);
    // The kept rows with their names, fetched once for the score and the sort.
    std::vector<std::pair<CGOToolboxItem*, CString>> keyed;
    for (CGOToolboxItem* row : source)
    {
        if (!Passes(row))
            continue;
        row->m_score = 0;
        // The lowercased name scores the row and is its sort key (CompareNoCase's order).
        CString lower = Lower(row->GetName());
        if (!words.empty())
        {
            // For a module row the name is passed twice, so only a primitive's separate search
            // name is looked at.
            const int score = ScoreLowered(
                lower.Str(), row->m_pModuleEntry ? lower.Str() : Lower(row->GetSearchName()).Str(),
                words);
            if (score < 0)
                continue;
            if (score == 0)
            {
                // The first word is in neither name: the help text decides.
                CString help = row->GetModuleHelp();
                if (help.IsEmpty() && row->m_pSample)
                    help = row->GetPrimitiveHelp();
                help.MakeLower();
                const bool all = std::all_of(words.begin(), words.end(),
                                             [&](const CString& w)
                                             { return help.Find(Lower(w).GetString()) >= 0; });
                if (!all)
                    continue;
                // Each word of a name match adds at least 1 * 8, so a help match, scored 1 per
                // word, ranks below every name match for the same search.
                row->m_score = static_cast<int>(words.size());
            }
            else
                row->m_score = score;
        }
        keyed.emplace_back(row, std::move(lower));
    }
    const bool byScore = !words.empty();
    // The source's order is not kept, for recent rows either: without a search the lowered name
    // alone decides, with one it breaks ties between equal scores.
    std::sort(keyed.begin(), keyed.end(),
              [byScore](const auto& a, const auto& b)
              {
                  if (byScore && a.first->m_score != b.first->m_score)
                      return a.first->m_score > b.first->m_score;
                  return a.second.Str() < b.second.Str();
              });
    m_shown.clear();
    for (const auto& k : keyed)
        m_shown.push_back(k.first);
    m_list->SetRows(m_shown, true);
    if (!m_shown.empty())
        m_list->SelectRow(m_shown.front(), false);
}

void ToolboxModel::SaveRowToUserFolder(CGOToolboxItem* row)
{
    if (!row || !row->m_pModuleEntry)
        return;
    row->m_pModuleEntry->Save(MakeToolboxModulePath(row->GetName(), "User"));
}

bool ToolboxModel::WriteRecentFile()
{
    return WriteArchiveFileReplacing(
        GetAppDataFolder() + "/recent.dat",
        [&](CArchive& ar)
        {
            ar << kSchematicFileVersion;
            for (CGOToolboxItem* row : m_recentRows)
            {
                const bool module = row->m_pModuleEntry != nullptr;
                // Rows are looked up again by path or type id, so a transient primitive is written
                // as the permanent row of its type. A row with no counterpart in m_allRows is left
                // out.
                const int index = module ? FindModuleRowIndex(row->m_pModuleEntry->m_path)
                                         : FindPrimitiveRowIndex(row->GetTypeId());
                if (index < 0)
                    continue;
                const CGOToolboxItem* at = m_allRows[static_cast<size_t>(index)];
                ar << static_cast<int32_t>(index) << static_cast<int32_t>(module ? 0 : 1);
                if (module)
                    ar << at->m_pModuleEntry->m_path;
                else
                    ar << static_cast<int32_t>(at->GetTypeId());
            }
            // ReadRecentFile stops at the first negative index, so this ends the records.
            ar << int32_t{-1};
        });
}

CString ToolboxModel::TagFileName(const CString& tag)
{
    // The nine characters a file name may not hold, and every control byte.
    static const std::string kRemoved = "\\/:*?\"<>|";
    std::string cleaned;
    // The cast matters where char is signed: accented Windows-1252 letters would be negative there
    // and be dropped as control bytes. As an example, "A/B: C" becomes "AB C".
    for (char c : tag.Str())
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F &&
            kRemoved.find(c) == std::string::npos)
            cleaned += c;
    if (cleaned == "." || cleaned == "..")
        return CString();
    return CString(cleaned);
}

void ToolboxModel::WriteTagFiles()
{
    const CString folder = GetAppDataFolder() + "/Tags";
    std::error_code ec;
    // Old tag files go first, so a tag that no longer exists leaves none behind; files with other
    // extensions stay. If the folder cannot be read, the error code ends the loop without an
    // exception.
    for (std::filesystem::directory_iterator it(Native(folder), ec), end; !ec && it != end;
         it.increment(ec))
    {
        if (it->is_regular_file(ec) && it->path().extension() == ".tag")
            std::filesystem::remove(it->path(), ec);
    }
    std::vector<CString> names, primitiveNames;
    CollectTagNames(&names, &primitiveNames);
    names.insert(names.end(), primitiveNames.begin(), primitiveNames.end());
    for (const CString& name : names)
    {
        const CString file = TagFileName(name);
        if (file.IsEmpty())
            continue;
        WriteArchiveFileReplacing(folder + "/" + file + ".tag",
                                  [&](CArchive& ar)
                                  {
                                      ar << kSchematicFileVersion;
                                      // A name can be both a module's tag and a primitive
                                      // category, so both kinds of record are gathered for each
                                      // file, whichever list the name came from.
                                      for (CGOToolboxItem* row : m_allRows)
                                          if (row->m_pModuleEntry && row->HasTag(name))
                                              ar << uint8_t{2} << row->m_pModuleEntry->m_path;
                                      for (int id = 0; id < kPrimitiveTypeIdLimit; ++id)
                                      {
                                          const CPrimitiveSymbol* symbol = GetPrimitiveSymbol(id);
                                          if (symbol && symbol->HasCategory(name))
                                              ar << uint8_t{1} << static_cast<int16_t>(id);
                                      }
                                      ar << uint8_t{0};
                                  });
    }
}

void ToolboxModel::CollectTagNames(std::vector<CString>* moduleTags,
                                   std::vector<CString>* primitiveTags) const
{
    // Looks in both lists, so a category that a module also uses as a tag appears only among the
    // module tags. Names already in the caller's vectors count as seen too.
    auto seen = [&](const CString& name)
    {
        return name == "Beta" ||
               std::find(moduleTags->begin(), moduleTags->end(), name) != moduleTags->end() ||
               std::find(primitiveTags->begin(), primitiveTags->end(), name) !=
                   primitiveTags->end();
    };
    for (CGOToolboxItem* row : m_allRows)
        if (row->m_pModuleEntry)
            for (const CString& tag : row->GetTags())
                if (!seen(tag))
                    moduleTags->push_back(tag);
    // Walks the catalogue's symbols and not the rows, so categories of types without a row are
    // collected as well.
    for (int id = 0; id < kPrimitiveTypeIdLimit; ++id)
        if (const CPrimitiveSymbol* symbol = GetPrimitiveSymbol(id))
            for (const CString& category : symbol->GetCategories())
                if (!seen(category))
                    primitiveTags->push_back(category);
}

bool ToolboxModel::AddTagToRow(CGOToolboxItem* row, const CString& text)
{
    CString tag = text;
    tag.Trim();
    if (!row || tag.IsEmpty() || row->HasTag(tag))
        return false;
    // A primitive's tags are replaced whole, a module's added one by one.
    std::vector<CString> tags = row->m_pModuleEntry ? std::vector<CString>() : row->GetTags();
    tags.push_back(tag);
    row->AddTags(tags);
    // A module that has no path yet has no file to rewrite, so its new tag stays in memory only.
    if (row->m_pModuleEntry && !row->m_pModuleEntry->m_path.IsEmpty())
        row->m_pModuleEntry->Save(row->m_pModuleEntry->m_path);
    WriteTagFiles();
    if (m_pFrame)
        m_pFrame->TagsChanged();
    m_list->Relayout();
    m_list->Redraw();
    return true;
}

// ---- loading ----

void ToolboxModel::LoadModuleFolder(const CString& folder)
{
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(Native(folder), ec), end;
         !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec) && it->path().extension() == ".hom")
            files.push_back(it->path());
    // Directory order is unspecified, so sorting gives the rows the same order at each start for
    // the same files.
    std::sort(files.begin(), files.end());
    for (const std::filesystem::path& file : files)
    {
        auto* entry = new CModule(CString(), CString(), nullptr);
        int16_t version = 0;
        const CString path(kestrune::Utf8ToWin1252(file.string()));
        // Setting the path even after a failed load lets FindModuleRowIndex still find the row,
        // and with it the recent rows that name this file.
        if (!entry->Load(path, true, version))
            entry->m_path = path; // refused: the row stays with the name read
        m_allRows.push_back(new CGOToolboxItem(this, entry));
    }
}

void ToolboxModel::LoadPrimitiveRows()
{
    // Type id 0 gets no row. Rows already present are not checked for, so a second call would add
    // each primitive again.
    for (int id = 1; id < kPrimitiveTypeIdLimit; ++id)
        if (GetPrimitiveSymbol(id))
            if (CInst* sample = CreatePrimitiveIfAllowed(static_cast<int16_t>(id)))
                m_allRows.push_back(new CGOToolboxItem(this, sample));
}

void ToolboxModel::ReadRecentFile()
{
    CFile file;
    const CString path = GetAppDataFolder() + "/recent.dat";
    // When the file is missing or cannot be opened, the recent rows stay as they are.
    if (!FileExists(path) || !CanOpenFileDenyWrite(path) || !file.Open(path, CFile::modeRead))
        return;
    std::vector<CGOToolboxItem*> rows;
    try
    {
        CArchive ar(&file, CArchive::load);
        ar.ReadValue<int16_t>();
        for (int n = 0; n < kMaxRecentRows; ++n)
        {
            // Only the sign of the stored index is used. The row is found by path or type id, so
            // the file remains valid when modules are added or removed and the positions shift.
            const int32_t index = ar.ReadValue<int32_t>();
            if (index < 0)
                break;
            const int32_t kind = ar.ReadValue<int32_t>();
            // The path or type id is read even when no row matches it, which keeps the archive in
            // step for the next record.
            int found = -1;
            if (kind == 0)
                found = FindModuleRowIndex(ar.ReadValue<CString>());
            else
                found = FindPrimitiveRowIndex(ar.ReadValue<int32_t>());
            if (found >= 0)
                rows.push_back(m_allRows[static_cast<size_t>(found)]);
        }
    }
    catch (const CArchiveException&)
    {
        // A file cut short gives the rows read before the cut.
    }
    // Reached after a cut-short file too, with the rows gathered so far. The user's size setting
    // is not applied here but at the next AddToRecent.
    m_recentRows = rows;
}

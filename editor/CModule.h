// CModule: the toolbox's entry for a saved module. It knows the module's file and the header
// facts the toolbox shows, searches and filters by (name, category, help text, connector
// types, size, tags) without loading the module, and loads the module (a CInstCustom with no
// engine and no parent) only to draw its preview, to learn facts an old file lacks, or to place
// a copy in a schematic.
//
// The saved-module file, little-endian, archive strings: version (int16), name, preview length
// (int32) and bytes (from 9), connector type count and ids (int32, from 77; ids above 5 lowered
// by one before 146), high-level flag (uint8), two reserved bytes (77 to 155), help text,
// category (from 91), variant (uint8 from 100 to 114, int16 from 115), GUI flag (uint8, from
// 122), width and height (float32, from 123), tag count and tags (from 130), then the module's
// component record. The writer writes version 156, a preview length of 0 and no reserved bytes.
//
// Writes go to a temporary file beside the target that is renamed over it, so a failed save
// keeps the old file and answers false. A file that ends before its fields, or whose module
// record does not read, makes Load answer false with nothing loaded.
#pragma once

#include "editor/ToolboxEntry.h"
#include "platform/gdiplus/GdiPlusTypes.h"
#include "platform/mfc/CString.h"

#include <cstdint>
#include <functional>
#include <vector>

class CInst;
class CInstCustom;
class CArchive;

namespace Gdiplus
{
class Bitmap;
class Graphics;
} // namespace Gdiplus

class CModule
{
  public:
    // With a source, the entry holds a copy of it at (0, 0), its wireless links resolved.
    CModule(const CString& name, const CString& category, CInstCustom* source);
    virtual ~CModule();
    CModule(const CModule&) = delete;
    CModule& operator=(const CModule&) = delete;

    // Appends the tag unless an equal one (case-sensitive) is there.
    void AddTag(const CString& tag);
    // A copy of the module placed in `parent` at (x, y) pixels at `zoom`: (int(x / zoom + 0.5),
    // int(y / zoom + 0.5)) grid units. Loads the module when needed; null without one or
    // without a parent.
    CInst* CreateInstance(CInstCustom* parent, int x, int y, float zoom);
    // What the view model needs to place this entry: its name and CreateInstance.
    ToolboxEntry MakeToolboxEntry();
    // Deletes the loaded module unless m_bKeepLoaded.
    void Unload();
    void DrawPreview(Gdiplus::Graphics* graphics, Gdiplus::RectF rect);
    // Makes the preview picture for a size (grid units at the row's scale): (int(w + 0.5) + 10)
    // x (int(h + 0.5) + 10) pixels. True when a new picture was drawn; a picture of that size
    // already there is kept.
    bool EnsurePreview(Gdiplus::SizeF size);
    void UpdateInfo(bool force);
    float GetScaledWidth(float scale);
    float GetScaledHeight(float scale);
    bool HasConnectorType(int typeId);

    // The file reader and writer (see above). Load sets `version` to the file's version.
    bool Load(const CString& path, bool headerOnly, int16_t& version);
    bool Save(const CString& path);

    CInstCustom* m_pModule = nullptr;
    Gdiplus::Bitmap* m_pPreview = nullptr;
    float m_width = -1.0f;
    float m_height = -1.0f;
    CString m_name;
    CString m_category;
    CString m_path;
    uint8_t m_bBadFile = 0;
    std::vector<int> m_ioTypes;
    uint8_t m_bHighLevel = 0;
    int16_t m_variant = 0;
    CString m_helpText;
    uint8_t m_bInfoValid = 0;
    uint8_t m_bHasGui = 0;
    std::vector<CString> m_tags;
    std::vector<CString> m_fileTags;
    uint8_t m_bKeepLoaded = 0;

  private:
    // Loads the module from m_path when none is loaded; answers whether one is loaded now.
    bool EnsureLoaded();
    void ReadHeader(CArchive& ar, int16_t version, bool tagListsWereEmpty);
    void AfterModuleLoaded();
};

// Writes what `write` stores into a file beside `path` and renames it over the path, making
// the folder first: the path keeps its old contents when anything fails (the answer is false).
bool WriteArchiveFileReplacing(const CString& path, const std::function<void(CArchive&)>& write);

// The largest saved-module file Load reads whole (a header-only read reads only its header).
inline constexpr uint64_t kMaxSavedModuleFileBytes = 256u << 20;

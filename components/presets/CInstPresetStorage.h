// CInstPresetStorage: the base of the components that reach the preset items through their
// output 0 (the preset manager, the load, save, text and show-order components). It collects
// the items and writes and reads the preset chunk and the plain-text preset table.
//
// The preset chunk (little-endian): magic "KtCc" (current program) or "KtCa" (all programs),
// int32 chunk version (written 2, read 1 and 2), int32 program count, int32 current program
// (version 2 only), the program names, int32 item count, then per item its int32 type and its
// data. Items follow their order value alone; the host parameters put automatable items first.
// A host chunk may start with the tag "/C/" and the int32 version of the plugin that wrote it.
#pragma once

#include "components/presets/CInstPresetBase.h"
#include "engine/CInst.h"

#include <vector>

class CArchive;

using PresetItemList = std::vector<CInstPresetBase*>;
using PresetNameList = std::vector<CString>;

void WriteChunkVersionTag(CArchive& ar, int32_t version);
// False (and the position restored) when the next three bytes are not "/C/".
bool ReadChunkVersionTag(CArchive& ar, int32_t& version);

// The version the plugin reports to its host; chunks and files carry it (0 outside the
// plugin's run mode, never negative).
void SetPluginVendorVersion(int32_t version);
int32_t GetOwnChunkVersion();

// The default name of a program in the chunk and the table ("Program %d", zero-based).
CString DefaultChunkProgramName(int index);

class CInstPresetStorage : public CInst
{
  public:
    using CInst::CInst;

    void CollectPresetItems(PresetItemList& items);
    // Automatable items first, each group by ascending order value, ties in link order.
    void CollectItemsByParameterOrder(PresetItemList& items);
    // By ascending order value alone, ties in link order.
    void CollectItemsByOrder(PresetItemList& items);

    // Writes the chunk of the items and answers the first item's program count. The names
    // become the ones written: the one used (current only) or exactly one per program.
    int WritePresetChunk(CArchive& ar, PresetNameList& names, bool currentOnly, bool liveCurrent);
    // Reads a chunk into the items, appends its names and answers the program to select, or
    // -1 when the chunk is refused. A refused chunk changes nothing: every item gets back the
    // programs it held before the read began.
    int ReadPresetChunk(CArchive& ar, PresetNameList& names, bool currentOnly);

    int WritePresetTable(CString& text, PresetNameList& names, bool currentOnly);
    // False when the text is not a table; the items read so far keep their new values.
    bool ReadPresetTable(CString text, PresetNameList& names, bool currentOnly);

  protected:
    // The name list as the chunk and the table write it (see WritePresetChunk).
    static void FitNames(PresetNameList& names, bool currentOnly, int programs, int current);
    void TriggerOutput(int outIndex, uint32_t stamp);
};

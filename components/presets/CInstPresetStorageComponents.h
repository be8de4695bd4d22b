// The components that give the user access to the items' programs beside the preset manager:
// the item list (CInstPresetShowOrder, 1161), the plain-text table out and in
// (CInstPresetToPlainText, 1160; CInstPresetFromPlainText, 1159), and VST program and bank
// files (CInstPresetLoad, 1163; CInstPresetSave, 1164). Each acts on its trigger input alone
// and reaches the items through its output 0.
//
// Program ("FPCh") and bank ("FBCh") files: "CcnK", byte size, kind, format version 1, the
// plugin's unique ID, its version, the program count, the program name (28 bytes; a bank
// has 128 zero bytes), the chunk length - all big-endian - then the chunk: the version tag
// and the preset chunk (little-endian).
#pragma once

#include "components/presets/CInstPresetStorage.h"

class CInstPresetStorageComponent : public CInstPresetStorage
{
  public:
    using CInstPresetStorage::CInstPresetStorage;
    CString R2L_GetString(uint32_t stamp, int outIndex) override;

  protected:
    // The program the items show: the first item's (in link order), 0 without items.
    int FirstItemProgram();
    // Sends the program to the items inside a batch preset change of the flags' kind.
    void ShowProgram(int program);
    int PullInt(int inIndex);
    bool PullBoolean(int inIndex);
    CString PullString(int inIndex);
    bool IsLinked(int inIndex);

    CString m_result;
};

#define KESTRUNE_PRESET_STORAGE_COMPONENT(Class, Id)                                               \
    class Class final : public CInstPresetStorageComponent                                         \
    {                                                                                              \
      public:                                                                                      \
        static constexpr int kTypeId = Id;                                                         \
        using CInstPresetStorageComponent::CInstPresetStorageComponent;                            \
        const char* GetRuntimeClassName() const override { return #Class; }                        \
        CString GetName() override;                                                                \
        CString GetHelp() override;                                                                \
        void L2R_TriggerId(uint32_t stamp, int inIndex) override;                                  \
        int R2L_GetInt(uint32_t stamp, int outIndex) override;                                     \
                                                                                                   \
      private:                                                                                     \
        int32_t m_lastStamp = -1;                                                                  \
        int32_t m_versionRead = 0;                                                                 \
    };

KESTRUNE_PRESET_STORAGE_COMPONENT(CInstPresetShowOrder, 1161)
KESTRUNE_PRESET_STORAGE_COMPONENT(CInstPresetToPlainText, 1160)
KESTRUNE_PRESET_STORAGE_COMPONENT(CInstPresetFromPlainText, 1159)
KESTRUNE_PRESET_STORAGE_COMPONENT(CInstPresetLoad, 1163)
KESTRUNE_PRESET_STORAGE_COMPONENT(CInstPresetSave, 1164)
#undef KESTRUNE_PRESET_STORAGE_COMPONENT

// The plugin unique ID as the files compare and write it: padded with blanks to four
// characters at least.
CString PadPluginUniqueId(const CString& id);

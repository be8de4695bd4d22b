// CInstGuiDropList (237): a front panel's drop-down menu. Input 3's list text (see
// components/gui/DropListMenu.h for its tokens) becomes a popup menu that a trigger at input 4
// opens at the point (input 1, input 2) of the view on input 0, through that view's control
// parent. Input 5 is the selected index (ticked in the menu when linked), input 6 the style:
// "Scroll" lets a long menu scroll, a positive leading number breaks it into columns of that
// many items, anything else ("AutoCol") breaks it where it would leave the screen. A pick sends
// the item's text (output 0) and its command index (output 1); output 2 is the number of items,
// headers and separators included. The selected index persists.
#pragma once

#include "components/gui/DropListMenu.h"
#include "engine/CInst.h"
#include "engine/ISchematicControlParent.h"

class CInstGuiDropList : public CInst, public ITrackPopupMenu
{
  public:
    static constexpr int kTypeId = 237;

    CInstGuiDropList(int typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstGuiDropList"; }
    CString GetName() override;
    CString GetHelp() override;
    void LoadBinData(CArchive& ar, int16_t version) override;
    void SaveBinData(CArchive& ar) override;
    void ReLinkStreamInputs() override;

    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    CString R2L_GetString(uint32_t stamp, int outIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;

    // ITrackPopupMenu: the picked command's index.
    void OnPopupMenuCommand(int index) override;

    int GetSelected() const { return m_selected; }
    const droplist::DropListItems& GetItems() const { return m_list; }

  private:
    void BuildItems(bool takeSelection);
    void OpenMenu();
    bool InputLinked(int index);

    int32_t m_selected = 0;
    droplist::DropListItems m_list; // m_items, m_levels and m_headerOffsets
};

// The drop-down menu list (see CInstGuiDropList.h).
#include "components/gui/CInstGuiDropList.h"

#include "components/strings/StringComponent.h"
#include "engine/CInstInput.h"
#include "engine/CSynth.h"
#include "engine/ISchematicWnd.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/mfc/CArchive.h"
#include "platform/x11/PopupMenu.h"
#include "resources/StringResources.h"
#include "schematic/CInstModuleGui.h"

namespace
{
enum Inputs
{
    kViewInput = 0,
    kXInput = 1,
    kYInput = 2,
    kItemsInput = 3,
    kOpenInput = 4,
    kSelectedInput = 5,
    kStyleInput = 6,
};
enum Outputs
{
    kTextOutput = 0,
    kIndexOutput = 1,
    kCountOutput = 2,
};
} // namespace

KESTRUNE_STRING_TEXTS(CInstGuiDropList, 22395, 22394)

CInstGuiDropList::CInstGuiDropList(int typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInst(static_cast<int16_t>(typeId), engine, parent, x, y)
{
    // Queued at construction; the selection is otherwise taken from the inputs by
    // ReLinkStreamInputs and the triggers.
    QueueForAfterLoad();
}

void CInstGuiDropList::SaveBinData(CArchive& ar)
{
    // Only the index is stored. The items are not, so they have to be parsed again from input 3
    // after a load.
    ar << m_selected;
}

void CInstGuiDropList::LoadBinData(CArchive& ar, int16_t)
{
    ar >> m_selected;
}

void CInstGuiDropList::ReLinkStreamInputs()
{
    BuildItems(true);
}

bool CInstGuiDropList::InputLinked(int index)
{
    CInstInput* in = GetInput(index);
    return in && in->GetLinkCount() > 0;
}

// Parses input 3 again. With takeSelection false, m_selected stays as it was, so a plain read of
// an output can fill the list without moving the selection.
void CInstGuiDropList::BuildItems(bool takeSelection)
{
    m_list = droplist::ParseDropList(kestrune::PullString(this, kItemsInput, NewStamp()));
    if (!takeSelection)
        return;
    const int value = kestrune::PullInt(this, kSelectedInput, NewStamp());
    // An index outside the list becomes 0. With three items, 2 is kept while 3 and -1 both give 0.
    // The sign is tested before the cast because -1 as size_t would be a huge number.
    m_selected = value >= 0 && static_cast<size_t>(value) < m_list.items.size() ? value : 0;
}

int CInstGuiDropList::R2L_GetInt(uint32_t, int outIndex)
{
    // The list is parsed on first use. A text that yields no items leaves it empty, so it is
    // parsed again at the next read.
    if (m_list.items.empty())
        BuildItems(false);
    if (outIndex == kIndexOutput)
        return m_selected;
    if (outIndex == kCountOutput)
        return static_cast<int>(m_list.items.size());
    return 0;
}

CString CInstGuiDropList::R2L_GetString(uint32_t, int outIndex)
{
    if (outIndex != kTextOutput)
        return CString();
    if (m_list.items.empty())
        BuildItems(false);
    return m_list.SelectedText(m_selected);
}

// The items and selection cases only update state. The outputs are triggered in
// OnPopupMenuCommand, after a pick.
void CInstGuiDropList::L2R_TriggerId(uint32_t, int inIndex)
{
    switch (inIndex)
    {
    case kItemsInput:
        BuildItems(true);
        break;
    case kOpenInput:
        OpenMenu();
        break;
    case kSelectedInput:
        if (InputLinked(kSelectedInput))
        {
            const int value = kestrune::PullInt(this, kSelectedInput, NewStamp());
            // Unlike BuildItems, an index out of range is ignored here and the previous selection
            // stays.
            if (value >= 0 && static_cast<size_t>(value) < m_list.items.size())
                m_selected = value;
        }
        break;
    default:
        break;
    }
}

void CInstGuiDropList::OpenMenu()
{
    if (!GetSynth())
        return;
    CInstInput* view = GetInput(kViewInput);
    if (!view)
        return;
    const float x = kestrune::PullFloat(this, kXInput, NewStamp());
    const float y = kestrune::PullFloat(this, kYInput, NewStamp());
    // The window area is asked for a rectangle, so the point is passed as one of size 1 by 1.
    Gdiplus::RectF area(x, y, 1, 1);
    // Every window-area answer is a control area (the module GUI's, a view window's).
    auto* wndArea =
        static_cast<CSchematicControlArea*>(view->R2L_GetWndArea(NewStamp(), &area, 1.0f));
    if (!wndArea)
        return;
    // -1 matches no item index; it stays when input 5 is unlinked.
    int tick = -1;
    if (InputLinked(kSelectedInput))
        tick = kestrune::PullInt(this, kSelectedInput, NewStamp());
    // Parsed just before the menu is built, so that the item count, the menu and the index checked
    // in OnPopupMenuCommand all refer to the same list.
    BuildItems(true);
    const CString style = kestrune::PullString(this, kStyleInput, NewStamp());
    const droplist::DropListLayout layout =
        droplist::ChooseDropListLayoutForScreen(style, static_cast<int>(m_list.items.size()));
    const std::unique_ptr<CPopupMenu> menu = droplist::BuildDropListMenu(m_list, layout, tick);
    droplist::ShowDropListMenu(*wndArea, *menu, this);
}

void CInstGuiDropList::OnPopupMenuCommand(int index)
{
    if (index < 0 || static_cast<size_t>(index) >= m_list.items.size())
        return;
    // Stored before the triggers, because whatever they reach may read the text or index back and
    // must get the new choice.
    m_selected = index;
    kestrune::TriggerOutput(this, kTextOutput, NewStamp());
    kestrune::TriggerOutput(this, kIndexOutput, NewStamp());
    CSynth* engine = GetSynth();
    if (engine && engine->GetEditorWindow())
        engine->RedrawItem(nullptr, false, nullptr, false, false);
}

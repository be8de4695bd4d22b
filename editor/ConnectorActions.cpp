/*
 * Carries out connector and component edits as undoable actions. A popup command text is turned
 * into an action; DoEdit applies it and UndoEdit reverses it, both through a stored
 * CSchematicItem. A removed connector lives in a DetachedConnector until it is put back or the
 * action dies, while the rename and type actions keep just the old and new values. Connector
 * indices hold only for the state they were taken in, so undo has to run in reverse order. Each
 * CloneForModule builds a fresh action on the matching item in a module's copy.
 */
#include "editor/ConnectorActions.h"

#include "editor/LinkActions.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"

std::unique_ptr<CAction> BuildConnectorCommandAction(CSchematicModifier* modifier,
                                                     const CSchematicItem& item, int connector,
                                                     const CString& command)
{
    const bool join = command.Find('$') >= 0;
    // Find gives a position or -1, so a command counts wherever it stands in the text, and the
    // first match in this order wins.
    if (command.Find("*Delete") >= 0)
        return std::make_unique<CActionDeleteConnector>(modifier, item, connector, join);
    if (command.Find("*Add") >= 0)
        return std::make_unique<CActionAddConnector>(modifier, item, connector, join);
    for (const bool up : {true, false})
    {
        if (command.Find(up ? "*MoveUp" : "*MoveDn") < 0)
            continue;
        // A connector that cannot move yields null instead of an action that would change nothing.
        // A "$" has no effect here, since moves are built unjoined.
        if (!item.CanMoveConnector(connector, up))
            return nullptr;
        return std::make_unique<CActionMoveConnector>(modifier, item, connector, up);
    }
    return nullptr;
}

// ---- DetachedConnector ----

void DetachedConnector::Take(const CSchematicItem& item, int connector)
{
    // A connector still held would leak once its pointer is overwritten. Freeing first also leaves
    // at most one of the two pointers set.
    Free();
    if (item.IsValidInputIndex(connector))
        m_input = item.RemoveInput(connector);
    else
        m_output = item.RemoveOutput(connector);
}

void DetachedConnector::PutBack(const CSchematicItem& item)
{
    if (m_input)
        item.RestoreInput(m_input);
    if (m_output)
        item.RestoreOutput(m_output);
    // The item has the connector again, so the pointers are cleared without deleting; otherwise
    // the destructor would free an object the schematic still uses.
    m_input = nullptr;
    m_output = nullptr;
}

void DetachedConnector::Free()
{
    delete m_input;
    delete m_output;
    m_input = nullptr;
    m_output = nullptr;
}

// ---- CActionAddConnector ----

CActionAddConnector::CActionAddConnector(CSchematicModifier* modifier, const CSchematicItem& item,
                                         int index, bool join)
    : CAction(modifier, join), m_item(item), m_index(index)
{
}

void CActionAddConnector::DoEdit()
{
    // A redo puts back the very connector the undo took out, with its links. On the first run
    // nothing is held: with two inputs, index 1 adds an input after it, while index 2, the first
    // output, adds an output.
    if (m_taken.IsHeld())
        m_taken.PutBack(m_item);
    else if (m_index == -1 || m_item.IsValidInputIndex(m_index))
        m_item.AddInput(m_index);
    else
        m_item.AddOutput(m_index);
}

void CActionAddConnector::UndoEdit()
{
    // The new connector sits one place after the index it was added behind: index 1 put it at 2,
    // index -1 at 0.
    m_taken.Take(m_item, m_index + 1);
}

std::unique_ptr<CAction> CActionAddConnector::CloneForModule(const CSchematicItem& source,
                                                             const CSchematicItem& target) const
{
    return std::make_unique<CActionAddConnector>(
        m_pModifier, m_item.MapToModuleCopy(source, target), m_index, m_bJoin != 0);
}

// ---- CActionDeleteConnector ----

CActionDeleteConnector::CActionDeleteConnector(CSchematicModifier* modifier,
                                               const CSchematicItem& item, int index, bool join)
    : CAction(modifier, join), m_item(item), m_index(index)
{
}

void CActionDeleteConnector::DoEdit()
{
    // The link order has to be recorded while the links are still there, because Take removes them
    // along with the connector.
    m_order.RecordBefore(LinkModuleOf(m_item));
    m_taken.Take(m_item, m_index);
    m_order.RecordAfter();
}

void CActionDeleteConnector::UndoEdit()
{
    // The connector and its links must be back before the earlier order can be applied to them.
    m_taken.PutBack(m_item);
    m_order.RestoreBefore();
}

std::unique_ptr<CAction> CActionDeleteConnector::CloneForModule(const CSchematicItem& source,
                                                                const CSchematicItem& target) const
{
    return std::make_unique<CActionDeleteConnector>(
        m_pModifier, m_item.MapToModuleCopy(source, target), m_index, m_bJoin != 0);
}

// ---- CActionMoveConnector ----

CActionMoveConnector::CActionMoveConnector(CSchematicModifier* modifier, const CSchematicItem& item,
                                           int index, bool up)
    : CAction(modifier, false), m_item(item), m_index(index), m_up(up)
{
}

void CActionMoveConnector::DoEdit()
{
    if (!m_item.CanMoveConnector(m_index, m_up))
        return;
    m_item.MoveConnector(m_index, m_up);
    // The index follows the connector so that the undo finds it: moving 2 up leaves 1 here, and
    // the undo moves 1 down to 2 again.
    m_index += m_up ? -1 : 1;
}

void CActionMoveConnector::UndoEdit()
{
    if (!m_item.CanMoveConnector(m_index, !m_up))
        return;
    m_item.MoveConnector(m_index, !m_up);
    m_index += m_up ? 1 : -1;
}

std::unique_ptr<CAction> CActionMoveConnector::CloneForModule(const CSchematicItem& source,
                                                              const CSchematicItem& target) const
{
    return std::make_unique<CActionMoveConnector>(
        m_pModifier, m_item.MapToModuleCopy(source, target), m_index, m_up);
}

// ---- CActionRenameConnector ----

CActionRenameConnector::CActionRenameConnector(CSchematicModifier* modifier,
                                               const CSchematicItem& item, int index,
                                               const CString& label)
    : CAction(modifier, false), m_item(item), m_index(index), m_old(item.GetConnectorLabel(index)),
      m_new(label)
{
}

// The old label was read in the constructor, so the action must be built before the label changes.
void CActionRenameConnector::DoEdit()
{
    m_item.SetConnectorLabel(m_index, m_new);
}

void CActionRenameConnector::UndoEdit()
{
    m_item.SetConnectorLabel(m_index, m_old);
}

// The clone reads its old label from the target's item, so its undo brings back that label and not
// the one held here.
std::unique_ptr<CAction> CActionRenameConnector::CloneForModule(const CSchematicItem& source,
                                                                const CSchematicItem& target) const
{
    return std::make_unique<CActionRenameConnector>(
        m_pModifier, m_item.MapToModuleCopy(source, target), m_index, m_new);
}

// ---- CActionChangeConnectorType ----

CActionChangeConnectorType::CActionChangeConnectorType(CSchematicModifier* modifier,
                                                       const CSchematicItem& item, int index,
                                                       int type)
    : CAction(modifier, false), m_item(item), m_index(index), m_old(item.GetConnectorType(index)),
      m_new(type)
{
}

void CActionChangeConnectorType::DoEdit()
{
    m_item.SetConnectorType(m_index, m_new);
}

void CActionChangeConnectorType::UndoEdit()
{
    m_item.SetConnectorType(m_index, m_old);
}

std::unique_ptr<CAction>
CActionChangeConnectorType::CloneForModule(const CSchematicItem& source,
                                           const CSchematicItem& target) const
{
    return std::make_unique<CActionChangeConnectorType>(
        m_pModifier, m_item.MapToModuleCopy(source, target), m_index, m_new);
}

bool CActionChangeConnectorType::AffectsStreams() const
{
    // Both types count, because the edit can run either way and leaving a stream or bus type
    // matters as much as entering one.
    return IsStreamOrBusType(m_old) || IsStreamOrBusType(m_new);
}

void CActionChangeConnectorType::ReLinkStreams(bool, bool, bool)
{
    if (m_item.GetWirelessType())
        m_item.ReLinkStreamInputs();
}

// Going from float (2) to int (3), a do or redo passes 2 and an undo passes 3. The name is read
// live because this action leaves it alone.
bool CActionChangeConnectorType::UpdateWirelessNames(bool, bool, bool afterUndo)
{
    // The type the connector had before the step that just ran names what it reached.
    if (m_item.GetWirelessType())
        m_item.RelinkWirelessAs(afterUndo ? m_new : m_old, m_item.GetEditName());
    return true;
}

// ---- CActionRenameComponent ----

CActionRenameComponent::CActionRenameComponent(CSchematicModifier* modifier,
                                               const CSchematicItem& item, const CString& name)
    : CAction(modifier, false), m_item(item), m_old(item.GetEditName()), m_new(name)
{
}

void CActionRenameComponent::DoEdit()
{
    m_item.SetEditName(m_new);
}

void CActionRenameComponent::UndoEdit()
{
    m_item.SetEditName(m_old);
}

std::unique_ptr<CAction> CActionRenameComponent::CloneForModule(const CSchematicItem& source,
                                                                const CSchematicItem& target) const
{
    return std::make_unique<CActionRenameComponent>(m_pModifier,
                                                    m_item.MapToModuleCopy(source, target), m_new);
}

void CActionRenameComponent::ReLinkStreams(bool, bool, bool)
{
    if (m_item.GetWirelessType())
        m_item.ReLinkStreamInputs();
}

// Renaming "A" to "B" passes "A" after a do or redo and "B" after an undo. The type is read live
// from connector 0, as a rename does not change it.
bool CActionRenameComponent::UpdateWirelessNames(bool, bool, bool afterUndo)
{
    // The name before the step that just ran names the partners it had.
    if (m_item.GetWirelessType())
        m_item.RelinkWirelessAs(m_item.GetConnectorType(0), afterUndo ? m_new : m_old);
    return true;
}

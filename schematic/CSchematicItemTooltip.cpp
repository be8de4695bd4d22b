// The tooltip text of an item: its title and help, with the module, beta, superseded and
// error rules. The texts are the program's own and stay as they are (misspelling included).
#include "schematic/CSchematicItem.h"

#include "engine/CInst.h"
#include "engine/CPrimitiveSymbol.h"
#include "schematic/CInstCustom.h"
#include "schematic/CModuleContents.h"

namespace
{
const char* const kModuleHelp = "Module component - these are built from low-level primitives "
                                "and other modules. Double-click to go inside";
const char* const kSupersededHelp =
    "SUPERCEDED\nThis component is either no longer supported or has been replaced by an "
    "updated version.";
const char* const kModuleErrorWarning =
    "\nWARNING: module contains one or more errors. Navigate inside and look for any Ruby "
    "components with errors, infinite loops (dotted red links) or sub modules which themselves "
    "show an error";
} // namespace

CString CSchematicItem::GetTooltip() const
{
    if (!m_pInst)
        return CString();
    CString title = m_pInst->GetName();
    CString help = GetHelp();
    CInstCustom* module = AsModule();
    if (module)
    {
        if (module->FindHelpComponent())
        {
            title = module->GetHelpText();
            help = CString();
        }
        else
        {
            if (!m_pInst->m_caption.IsEmpty())
                title = m_pInst->m_caption;
            if (module->m_pContents->GetComponentCount() > 0)
                help = kModuleHelp;
        }
    }
    else if (m_pInst->GetSymbol() && m_pInst->GetSymbol()->HasTag("beta"))
        title += " (R&D)";
    if (m_pInst->HasTag("sup"))
        help = kSupersededHelp;
    // A module marks its border when it, or something inside it, reports an error.
    if (module && m_pInst->DrawsTexturedBorder())
        help += kModuleErrorWarning;
    return help.IsEmpty() ? title : title + "\n" + help;
}

#include "plugin/DllWarning.h"

#include "platform/app/CAppSettings.h"
#include "schematic/CInstCustom.h"
#include "schematic/CModuleContents.h"

namespace
{
struct Kind
{
    int bit, templateId;
};
constexpr Kind kKinds[] = {
#define DLL_WARNING_KIND(bit, templateId) {bit, templateId},
#include "plugin/DllWarningKinds.def"
#undef DLL_WARNING_KIND
};
constexpr int kAllKinds = 0x1FF;

void Walk(CInstCustom* module, int& shown, int& silenced, const DllWarningDialog& show)
{
    if (!module->m_pContents)
        return;
    for (CInst* component : module->m_pContents->m_components)
    {
        if ((shown & kAllKinds) == kAllKinds)
            return;
        if (!component)
            continue;
        if (component->IsModule())
        {
            Walk(static_cast<CInstCustom*>(component), shown, silenced, show);
            continue;
        }
        const int need = component->GetRequiredLibraries() & ~shown;
        for (const Kind& kind : kKinds)
            if (need & kind.bit)
            {
                if (show(kind.templateId, kind.bit) > 0)
                    silenced |= kind.bit;
                shown |= kind.bit;
            }
    }
}
} // namespace

bool ShowDllWarnings(CInstCustom* module, const DllWarningDialog& show,
                     const DllWarningStore& store)
{
    CAppSettings* settings = GetAppSettings();
    const int hidden = settings ? settings->m_hideDllWarning : 0;
    int shown = hidden, silenced = hidden;
    Walk(module, shown, silenced, show);
    if (silenced != hidden)
    {
        if (settings)
            settings->m_hideDllWarning = silenced;
        if (store)
            store(silenced);
        else if (settings)
            settings->SaveToRegistry();
    }
    return shown > 0;
}

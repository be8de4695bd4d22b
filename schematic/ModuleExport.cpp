/*
 * Both export calls go through one process-wide handler, tagged with their kind.
 */
#include "schematic/ModuleExport.h"

#include <utility>

namespace
{
ModuleExportHandler& Handler()
{
    // Built on the first call, so installing from another file's static initialiser works too.
    static ModuleExportHandler handler;
    return handler;
}

void RunExport(CInstCustom* module, ModuleExportKind kind)
{
    // Calling an empty std::function would throw std::bad_function_call.
    if (const ModuleExportHandler& handler = Handler())
        handler(module, kind);
}
} // namespace

ModuleExportHandler SetModuleExportHandler(ModuleExportHandler handler)
{
    return std::exchange(Handler(), std::move(handler));
}

void ExportVstPlugin(CInstCustom* module)
{
    RunExport(module, ModuleExportKind::VstPlugin);
}

void ExportExecutable(CInstCustom* module)
{
    RunExport(module, ModuleExportKind::Executable);
}

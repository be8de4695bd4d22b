// The seam through which a module's "Create VST" and "Create Standalone" reach the export
// flows (dialog and writing), which live above the schematic layer: the application installs
// a handler; without one, ExportVstPlugin and ExportExecutable do nothing.
#pragma once

#include <functional>

class CInstCustom;

enum class ModuleExportKind
{
    VstPlugin,
    Executable,
};

using ModuleExportHandler = std::function<void(CInstCustom* module, ModuleExportKind kind)>;

// Installs the handler (an empty one removes it) and answers the previous one.
ModuleExportHandler SetModuleExportHandler(ModuleExportHandler handler);

// Runs the export of the module as a plugin / as a standalone application.
void ExportVstPlugin(CInstCustom* module);
void ExportExecutable(CInstCustom* module);

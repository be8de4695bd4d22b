// The export as `kestrune export` runs it, for tests of what a module file becomes: the DLL
// warnings asked (none silenced), the export records filled from the module, the plugin built
// on a stand-in template in the test's folder. Answers the memory files of the plugin's
// archive (the schematic first).
#pragma once

#include "platform/app/CAppSettings.h"
#include "platform/mfc/CFile.h"
#include "plugin/DllWarning.h"
#include "plugin/EmbeddedFileArchive.h"
#include "plugin/ExportDialogs.h"
#include "plugin/PluginExport.h"
#include "tests/support/UtilsTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace exporttest
{
inline std::vector<std::unique_ptr<CMemFile>>
ExportAsTheCommandDoes(CInstCustom* module, const utilstest::TempFolder& dir)
{
    const CAppSettings* settings = GetAppSettings();
    ShowDllWarnings(
        module, [](int, int) { return 0; }, [](int) {});
    VstExportSettings records[2] = {settings->m_vstExport[0], settings->m_vstExport[1]};
    FillVstExportRecords(module, records);
    const std::string templatePath = dir / "template.so", plugin = dir / "plugin.so";
    utilstest::WriteFile(templatePath, std::string(4096, '\x7f'));
    EXPECT_EQ(BuildVstPlugin(module, CString(plugin.c_str()), CString(templatePath.c_str()),
                             records[1], settings->m_fileCompression),
              0);
    EmbeddedFileArchiveReader reader{CString(plugin.c_str())};
    return reader.TakeMemoryFiles();
}
} // namespace exporttest

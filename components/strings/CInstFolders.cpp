#include "components/strings/CInstFolders.h"

#include "engine/CSynth.h"
#include "platform/app/AppFolders.h"
#include "platform/files/PathUtils.h"
#include "resources/StringResources.h"

KESTRUNE_STRING_TEXTS(CInstSchematicFolder, 25202, 25201)
KESTRUNE_STRING_TEXTS(CInstSystemFolders, 25635, 25634)

void CInstSchematicFolder::ReLinkStreamInputs()
{
    kestrune::TriggerOutputs(this, NewStamp());
}

CString CInstSchematicFolder::R2L_GetString(uint32_t, int outIndex)
{
    CSynth* engine = GetSynth();
    if (!engine)
        return CString();
    const CString& path = engine->GetSchematicPath();
    return outIndex == 0 ? GetFolderOfPath(path) : GetFileNameOfPath(path);
}

void CInstSystemFolders::ReLinkStreamInputs()
{
    kestrune::TriggerOutputs(this, NewStamp());
}

void CInstSystemFolders::L2R_TriggerId(uint32_t stamp, int)
{
    kestrune::TriggerOutput(this, 2, stamp);
}

CString CInstSystemFolders::R2L_GetString(uint32_t stamp, int outIndex)
{
    switch (outIndex)
    {
    case 0:
        return GetDocumentsFolder();
    case 1:
        return GetFolderOfPath(GetAppDataFolder());
    case 2:
    {
        const int n = kestrune::PullInt(this, 0, stamp);
        return n == -1 ? GetInstallFolder() : GetSpecialFolder(n | CSIDL_FLAG_CREATE);
    }
    default:
        return CString();
    }
}

// Folder names as strings: the loaded schematic's folder and file name, and the user's
// documents, application-data and any shell folder chosen by number (platform/app/
// AppFolders.h maps the numbers onto the XDG places). Both announce their values once a
// schematic has loaded; every pull computes its answer afresh.
#pragma once

#include "components/strings/StringComponent.h"

class CInstSchematicFolder : public CInst
{
    KESTRUNE_STRING_COMPONENT_CREATED_AFTER_LOAD(CInstSchematicFolder, CInst)
    void ReLinkStreamInputs() override;
    CString R2L_GetString(uint32_t stamp, int outIndex) override;
};

class CInstSystemFolders : public CInst
{
    KESTRUNE_STRING_COMPONENT_CREATED_AFTER_LOAD(CInstSystemFolders, CInst)
    void ReLinkStreamInputs() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    CString R2L_GetString(uint32_t stamp, int outIndex) override;
};

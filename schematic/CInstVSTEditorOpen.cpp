// The editor-open component: on its engine's editor-open list from construction (or a later
// RegisterWithSynth) until UnregisterFromSynth or its destruction.
#include "schematic/CInstVSTEditorOpen.h"

#include "engine/CSynth.h"
#include "engine/ComponentFactory.h"
#include "platform/app/RunMode.h"
#include "resources/StringResources.h"

CInstVSTEditorOpen::CInstVSTEditorOpen(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                       int y)
    : CInst(typeId, engine, parent, x, y)
{
    RegisterWithSynth();
    RegisterWithParentModule();
}

CInstVSTEditorOpen::~CInstVSTEditorOpen()
{
    if (CSynth* engine = GetSynth())
        engine->RemoveEditorOpenComponent(this);
    UnregisterFromParentModule();
}

// The texts of these string resources are not among the library's resources.
CString CInstVSTEditorOpen::GetName()
{
    return LoadResourceString(IsFLStudioMode() ? 26014 : 26015);
}
CString CInstVSTEditorOpen::GetHelp()
{
    return LoadResourceString(IsFLStudioMode() ? 26012 : 26013);
}

void CInstVSTEditorOpen::UnregisterFromSynth()
{
    if (CSynth* engine = GetSynth())
        engine->RemoveEditorOpenComponent(this);
}

void CInstVSTEditorOpen::RegisterWithSynth()
{
    if (CSynth* engine = GetSynth())
        engine->AddEditorOpenComponent(this);
}

bool CInstVSTEditorOpen::R2L_GetBoolean(uint32_t, int)
{
    CSynth* engine = GetSynth();
    return engine && engine->IsEditorOpen();
}

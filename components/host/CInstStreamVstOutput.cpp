// The plugin's audio output (see CInstStreamVstOutput.h).
#include "components/host/CInstStreamVstOutput.h"

#include "engine/CInOutSymbol.h"
#include "engine/CInstInput.h"
#include "engine/CSynth.h"
#include "resources/StringResources.h"

CInstStreamVstOutput::CInstStreamVstOutput(int16_t typeId, CSynth* engine, CInstCustom* parent,
                                           int x, int y)
    : CInst(typeId, engine, parent, x, y)
{
    if (CSynth* synth = GetSynth())
        synth->AddVstOutput(this);
}

CInstStreamVstOutput::~CInstStreamVstOutput()
{
    if (CSynth* engine = GetSynth())
        engine->RemoveVstOutput(this);
}

// The product's own texts of this component are not among the library's resources: both
// answer the catalogue's name.
CString CInstStreamVstOutput::GetName()
{
    return LoadResourceString(31305);
}
CString CInstStreamVstOutput::GetHelp()
{
    return LoadResourceString(31305);
}

void CInstStreamVstOutput::Detach()
{
    if (CSynth* engine = GetSynth())
        engine->RemoveVstOutput(this);
    CInst::Detach();
}

void CInstStreamVstOutput::Reattach()
{
    CInst::Reattach();
    if (CSynth* engine = GetSynth())
        engine->AddVstOutput(this);
}

void CInstStreamVstOutput::L2R_ReLink(uint32_t stamp, int)
{
    if (CSynth* engine = GetSynth())
        engine->ReLinkOutputs(stamp);
}

void CInstStreamVstOutput::L2R_UpdateStreamType(uint32_t, int)
{
    if (CInstInput* input = GetInput(0))
        input->R2L_SetInOutType(NewStamp(), kConnectorTypeMono);
}

int CInstStreamVstOutput::GetDataOffset()
{
    CInstInput* input = GetInput(0);
    return input ? input->GetStreamOffset() : -1;
}

void CInstStreamVstOutput::AllocateOffsets(uint32_t stamp, int* offset)
{
    if (CInstInput* input = GetInput(0))
        input->R2L_AllocateOffsets(stamp, offset);
}

void CInstStreamVstOutput::CompileInput(uint32_t stamp, uint8_t* data, int section,
                                        StreamCodeBuffer* code, int* position)
{
    if (CInstInput* input = GetInput(0))
        input->R2L_Compile(stamp, code, section, data, position);
}

void CInstStreamVstOutput::InitInputData(uint32_t stamp, CSoundProcess* process, int lane)
{
    if (CInstInput* input = GetInput(0))
        input->R2L_InitDataForProcess(stamp, process, lane);
}

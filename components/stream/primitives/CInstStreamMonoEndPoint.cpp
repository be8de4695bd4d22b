// The shared end-point work of the stream-to-event primitives (see the header).
#include "components/stream/primitives/CInstStreamMonoEndPoint.h"

#include "engine/CSynth.h"

CInstStreamMonoEndPoint::CInstStreamMonoEndPoint(int16_t typeId, CSynth* engine,
                                                 CInstCustom* parent, int x, int y,
                                                 PrimitiveTexts texts)
    : CInstStreamPrimitive(typeId, engine, parent, x, y, texts), IStreamEndPoint(engine)
{
}

CInstStreamMonoEndPoint::~CInstStreamMonoEndPoint()
{
    IStreamEndPoint::Unregister();
}

void CInstStreamMonoEndPoint::RegisterEndPoint()
{
    if (IStreamEndPoint::m_pSynth)
    {
        EngineLock lock;
        IStreamEndPoint::Register();
    }
    RegisterWithParentModule();
}

void CInstStreamMonoEndPoint::Compile(uint32_t stamp, uint8_t* data, int section,
                                      StreamCodeBuffer* code, int* position)
{
    R2L_Compile(stamp, code, section, data, position, -1);
}

void CInstStreamMonoEndPoint::AllocateOffsets(uint32_t stamp, int* offset)
{
    R2L_AllocateOffsets(stamp, offset, -1);
}

void CInstStreamMonoEndPoint::InitData(uint32_t stamp, CSoundProcess* process, int lane)
{
    R2L_InitDataForProcess(stamp, process, lane, -1);
}

void CInstStreamMonoEndPoint::RegisterWithSynth()
{
    CInstStreamPrimitive::RegisterWithSynth();
    IStreamEndPoint::Register();
}

void CInstStreamMonoEndPoint::UnregisterFromSynth()
{
    IStreamEndPoint::Unregister();
    CInstStreamPrimitive::UnregisterFromSynth();
}

void CInstStreamMonoEndPoint::L2R_ReLink(uint32_t stamp, int)
{
    if (CSynth* engine = GetSynth())
        engine->ReLinkOutputs(stamp);
}

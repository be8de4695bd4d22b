// The SFZ instrument component (see CInstSFZ.h).
#include "components/samples/CInstSFZ.h"

#include "platform/files/CParsePath.h"
#include "platform/mfc/CArchive.h"

void CInstSFZ::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (inIndex != 1)
        return;
    m_path = PullString(0, stamp);
    m_folder = CParsePath(m_path).GetFolder();
    m_samples.clear();
    m_indices.clear();
#define SFZ_INT(field, opcode, kind, def, bus) m_##field.clear();
#define SFZ_FLOAT(field, opcode, def, bus) m_##field.clear();
#include "components/samples/SfzOpcodes.def"
#undef SFZ_INT
#undef SFZ_FLOAT
    std::vector<sfz::Region> regions;
    m_status = static_cast<int32_t>(sfz::Load(m_path, regions));
    for (size_t i = 0; i < regions.size(); ++i)
    {
        const sfz::Region& r = regions[i];
        m_indices.push_back(static_cast<int32_t>(i));
        m_samples.push_back(r.sample);
#define SFZ_INT(field, opcode, kind, def, bus) m_##field.push_back(r.field);
#define SFZ_FLOAT(field, opcode, def, bus) m_##field.push_back(r.field);
#include "components/samples/SfzOpcodes.def"
#undef SFZ_INT
#undef SFZ_FLOAT
    }
    for (int i = 0; i < GetOutputCount(); ++i)
        Fire(i, NewStamp());
}

int CInstSFZ::R2L_GetInt(uint32_t, int)
{
    return m_status;
}

std::vector<CString>* CInstSFZ::R2L_BusGetStringArray(CString name, uint32_t, int)
{
    return name == "sample" ? &m_samples : nullptr;
}

std::vector<int32_t>* CInstSFZ::R2L_BusGetIntArray(CString name, uint32_t, int)
{
#define SFZ_INT(field, opcode, kind, def, bus)                                                     \
    if (*bus && name == bus)                                                                       \
        return &m_##field;
#define SFZ_FLOAT(field, opcode, def, bus)
#include "components/samples/SfzOpcodes.def"
#undef SFZ_INT
#undef SFZ_FLOAT
    return nullptr;
}

std::vector<float>* CInstSFZ::R2L_BusGetFloatArray(CString name, uint32_t, int)
{
#define SFZ_INT(field, opcode, kind, def, bus)
#define SFZ_FLOAT(field, opcode, def, bus)                                                         \
    if (*bus && name == bus)                                                                       \
        return &m_##field;
#include "components/samples/SfzOpcodes.def"
#undef SFZ_INT
#undef SFZ_FLOAT
    return nullptr;
}

void CInstSFZ::SaveBinData(CArchive& ar)
{
    ar << int32_t(1897);
}

void CInstSFZ::LoadBinData(CArchive& ar, int16_t version)
{
    if (version > 110)
    {
        int32_t ignored = 0;
        ar >> ignored;
    }
}

// CInstSFZ (489): reads an SFZ instrument when input 1 fires and offers one array per opcode
// (element i belongs to region i) on its bus output, and the load's status on output 0:
// 0 loaded (or nothing loaded yet), 1 the file did not open (or is larger than an instrument
// can be, see SfzLoader.h), 2 a sample value never reached ".wav". Nothing of the instrument
// is saved with the schematic.
#pragma once

#include "components/samples/MemBlocks.h"
#include "components/samples/SfzLoader.h"

#include <vector>

class CInstSFZ : public samples::CInstSampleBase
{
  public:
    static constexpr int kTypeId = 489;
    using CInstSampleBase::CInstSampleBase;
    const char* GetRuntimeClassName() const override { return "CInstSFZ"; }
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    std::vector<CString>* R2L_BusGetStringArray(CString name, uint32_t stamp,
                                                int outIndex) override;
    std::vector<int32_t>* R2L_BusGetIntArray(CString name, uint32_t stamp, int outIndex) override;
    std::vector<float>* R2L_BusGetFloatArray(CString name, uint32_t stamp, int outIndex) override;
    void SaveBinData(CArchive& ar) override;
    void LoadBinData(CArchive& ar, int16_t version) override;

  private:
    CString m_path;
    CString m_folder;
    int32_t m_status = 0;
    std::vector<CString> m_samples;
    std::vector<int32_t> m_indices;
#define SFZ_INT(field, opcode, kind, def, bus) std::vector<int32_t> m_##field;
#define SFZ_FLOAT(field, opcode, def, bus) std::vector<float> m_##field;
#include "components/samples/SfzOpcodes.def"
#undef SFZ_INT
#undef SFZ_FLOAT
};

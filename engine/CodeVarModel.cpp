#include "engine/CodeVarModel.h"

#include "code/asm/CVar.h"
#include "engine/CInst.h"
#include "engine/CInstInput.h"

namespace
{
class EngineCodeVarModel final : public ICodeVarModel
{
  public:
    uint32_t NewStamp(CInst* component) override { return component->NewStamp(); }
    int GetInputType(CInstInput* input) override { return input->GetType(); }
    MemoryBlock* GetMem(CInstInput* input, uint32_t stamp) override
    {
        return input->R2L_GetMem(stamp);
    }
    MemoryBlockArray* GetMemArray(CInstInput* input, uint32_t stamp) override
    {
        return input->R2L_GetMemArray(stamp);
    }
    std::vector<float>* GetFloatArray(CInstInput* input, uint32_t stamp) override
    {
        return input->R2L_GetFloatArray(stamp);
    }
    std::vector<int32_t>* GetIntArray(CInstInput* input, uint32_t stamp) override
    {
        return input->R2L_GetIntArray(stamp);
    }
};
} // namespace

bool InstallCodeVarModel()
{
    static EngineCodeVarModel model;
    SetCodeVarModel(&model);
    return true;
}

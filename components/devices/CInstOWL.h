// CInstOWL (type 1032): reads an OWL device through its bridge library (libtheowl.so, probed
// by CheckOwlLibraries; its three calls owl_init, owl_available and owl_query stand for the
// bridge's methods "init", "available" and "query"). Input 0 starts the bridge, inputs 1 and
// 2 read it; a reading is the text "n,id1,value1,...,idn,valuen". Outputs: 0 started, 1 status
// text, 2 identifiers, 3 values, 4 the value of the identifier at input 2 (0: the first).
// Window thread only; nothing of its own is saved.
#pragma once

#include "components/devices/CSyncInst.h"

#include <vector>

class CInstOWL : public CSyncInst
{
  public:
    static constexpr int kTypeId = 1032;
    CInstOWL(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstOWL"; }
    CString GetName() override;
    CString GetHelp() override;
    void Detach() override;
    void Reattach() override;
    void ReLinkStreamInputs() override;
    int GetRequiredLibraries() override;
    bool R2L_GetBoolean(uint32_t stamp, int outIndex) override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;
    CString R2L_GetString(uint32_t stamp, int outIndex) override;
    std::vector<int32_t>* R2L_GetIntArray(uint32_t stamp, int outIndex) override;
    std::vector<float>* R2L_GetFloatArray(uint32_t stamp, int outIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;

    void Init();
    bool IsAvailable();
    void Query();
    // Parses a reading into the arrays and the selected value.
    void ParseReading(const CString& reading);

  private:
    void TriggerOutput(int outIndex, uint32_t stamp);

    bool m_connected = false;
    bool m_started = false;
    CString m_status = "Not Started";
    float m_selected = 0;
    std::vector<float> m_values;
    std::vector<int32_t> m_ids;
};

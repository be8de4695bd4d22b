// CInstStreamPolyImpulse (type 36): the smallest voice source. A trigger starts one voice, in
// lane 0 of a process of its own, already released; the voice's code gives 1.0 on its first
// sample and 0 afterwards. The voice ends in the engine's end check once its envelopes (if
// any) have finished; then a trigger starts the next one. The end points its output reaches
// are collected at every rebuild and compiled for it.
#pragma once

#include "engine/CInstStreamBase.h"
#include "engine/EngineListeners.h"

#include <vector>

class IPolyStreamEndPoint;

class CInstStreamPolyImpulse : public CInstStreamBase, public IPolyStreamStartPoint
{
  public:
    CInstStreamPolyImpulse(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstStreamPolyImpulse() override;
    const char* GetRuntimeClassName() const override { return "CInstStreamPolyImpulse"; }
    CString GetName() override;
    CString GetHelp() override;
    void RegisterWithSynth() override;
    void UnregisterFromSynth() override;

    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void RemoveVoice(CSoundProcess* process) override;

    void RebuildEndPoints(uint32_t stamp) override;
    void RefreshEndPoints(uint32_t) override {}
    void ReleaseVoices() override {}
    void SetVoiceFloat(int, float) override {}
    bool HasVoiceProcess(CSoundProcess*) override { return false; }
    void ForgetEndPoint(IPolyStreamEndPoint* endPoint) override;

    bool IsVoiceStarted() const { return m_voiceStarted; }
    // Starts the voice unless one lives (the trigger's body).
    void StartVoice();

  private:
    bool m_voiceStarted = false;
    std::vector<IPolyStreamEndPoint*> m_endPoints;
    std::vector<CSoundProcess*> m_voiceProcesses;
};

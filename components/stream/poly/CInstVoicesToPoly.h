// CInstVoicesToPoly (type 366): turns the voice messages of a voices link into poly streams.
// It keeps the voice processes of its voices: a new voice takes the lowest free lane of the
// first process that has one, else a new process is made (channel ids from the smallest
// multiple of 4 no live process of this source uses). Every poly end point downstream is told
// to prepare, start and update the voice's lane. Its outputs, in voice data memory, carry the
// voice's frequency ratio (frequency / half the sample rate), note, velocity / 127, gate mask,
// trigger count, tag, voice value, channel id and global id; the trigger count and the global
// id are the process's own fields (KT_CHANNEL_TRIGGER_OFFSET, KT_CHANNEL_GLOBAL_ID_OFFSET),
// and the gate output is copied from KT_CHANNEL_GATE_OFFSET every sample by two SSE moves
// emitted per link.
//
// A voice is named by its voice id (the int32 every voice message carries). Every message
// runs under the engine lock. A new process is the one allocation of a voice start: its data
// memory (a copy of the prepared voice data image, with the event values already in place)
// and its release records, reserved for every lane; a voice started in a free lane of an
// existing process allocates nothing.
#pragma once

#include "engine/CInst.h"
#include "engine/EngineListeners.h"
#include "engine/StreamInitContext.h"

#include <cstdint>
#include <vector>

class IPolyStreamEndPoint;

class CInstVoicesToPoly : public CInst, public IPolyStreamStartPoint, public IValueReceiver
{
  public:
    static constexpr int kTypeId = 366;

    CInstVoicesToPoly(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstVoicesToPoly() override;
    const char* GetRuntimeClassName() const override { return "CInstVoicesToPoly"; }
    CString GetName() override;
    CString GetHelp() override;

    // ---- CInst slots ----
    void UnregisterFromSynth() override;
    void RegisterWithSynth() override;
    void RemoveVoice(CSoundProcess* process) override;
    void R2L_AllocateOffsets(uint32_t stamp, int* next, int outIndex) override;
    void R2L_Compile(uint32_t stamp, StreamCodeBuffer* code, int section, uint8_t* data, int* pos,
                     int outIndex) override;
    void R2L_InitData(uint32_t stamp, StreamInitContext* context, int outIndex) override;
    int R2L_GetOffset(int outIndex) override;
    CString R2L_GetString(uint32_t stamp, int outIndex) override;
    void L2R_VoiceNew(uint32_t stamp, int32_t voiceId, int note, int velocity, int tag,
                      CInst* source, int inIndex) override;
    void L2R_VoiceAttack(uint32_t stamp, int32_t voiceId, int note, int velocity, int tag,
                         int inIndex) override;
    void L2R_VoiceUpdate(uint32_t stamp, int32_t voiceId, int note, int velocity, int tag,
                         int inIndex) override;
    void L2R_VoiceRelease(uint32_t stamp, int32_t voiceId, int note, int velocity, int tag,
                          int inIndex) override;
    void L2R_VoiceNewFiltered(uint32_t stamp, int32_t voiceId, float pitch, float voiceValue,
                              int tag, int velocity, CInst* source, int inIndex) override;
    void L2R_VoiceEndFiltered(uint32_t stamp, int32_t voiceId, int inIndex) override;
    void L2R_VoiceRetrigger(uint32_t stamp, int32_t voiceId, float pitch, float voiceValue, int tag,
                            int velocity, int inIndex) override;
    void L2R_VoiceLegato(uint32_t stamp, int32_t voiceId, float pitch, float voiceValue, int tag,
                         int velocity, int inIndex) override;

    // ---- IPolyStreamStartPoint ----
    void RebuildEndPoints(uint32_t stamp) override;
    void RefreshEndPoints(uint32_t stamp) override;
    void ReleaseVoices() override;
    // Writes `value` into the four lanes at `offset` of every voice process and of the image;
    // an offset below 1, or one whose slot does not lie inside a memory, writes nothing there.
    void SetVoiceFloat(int offset, float value) override;
    bool HasVoiceProcess(CSoundProcess* process) override;
    void ForgetEndPoint(IPolyStreamEndPoint* endPoint) override;

    // ---- IValueReceiver: a value output upstream of the poly code changed ----
    void SetValue(int32_t offset, float value) override { SetVoiceFloat(offset, value); }

    const std::vector<CSoundProcess*>& GetVoiceProcesses() const { return m_voiceProcesses; }
    const std::vector<IPolyStreamEndPoint*>& GetEndPoints() const { return m_endPoints; }

  private:
    struct VoiceStart
    {
        int32_t voiceId;
        int note;
        int velocity;
        int tag;
        float pitch;
        float voiceValue;
        bool filtered;
        CInst* source;
    };
    void StartVoice(const VoiceStart& voice);
    void TakeVoice(CSoundProcess* process, int lane, const VoiceStart& voice);
    void TellHostVoices(const VoiceStart& voice, CSoundProcess* process, int lane);
    int FreeChannelBase() const;
    void CollectEndPoints(uint32_t stamp);
    void ClearEndPoints();
    void FreeImage();
    template <class Each> void ForEachVoiceLane(int32_t voiceId, Each each);
    // An attack (retrigger) or update of the voice's lane, told to the end points when asked.
    void ChangeVoice(int32_t voiceId, bool attack, int note, int velocity, int tag, float pitch,
                     float voiceValue, bool tellEndPoints);

    uint8_t* m_pImageBlock = nullptr;
    uint8_t* m_pImage = nullptr;
    int32_t m_imageSize = 0;
    int32_t m_allocationStamp = -1;
    int32_t m_refreshStamp = -1;
    std::vector<CSoundProcess*> m_voiceProcesses;
    std::vector<IPolyStreamEndPoint*> m_endPoints;
    std::vector<int32_t> m_outOffsets;
};

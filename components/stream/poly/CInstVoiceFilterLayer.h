// CInstVoiceFilterLayer (488): sits on a voices link and replaces each voice's tag by the number
// of the note and velocity layer the voice falls into. Layer rows come from four integer lists
// (low and high notes, low and high velocities, inputs 1 to 4): a voice matches row i when
// every list that has an entry i holds it (key >= low note, key <= high note, velocity >= low
// velocity, velocity <= high velocity, compared as floats); the first matching row wins, and
// the layer map (input 5) renames rows. No lists, or no match, give -1.
//
// New, attack, update and release messages, and the filtered new-voice message (whose key is
// its pitch), pass on through output 0 with the layer as tag; the filtered voice end passes on
// unchanged.
#pragma once

#include "components/midi/VoiceAllocator.h"
#include "engine/CInst.h"

#include <cstdint>
#include <vector>

class CInstVoiceFilterLayer final : public CInst
{
  public:
    CInstVoiceFilterLayer(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstVoiceFilterLayer() override;
    const char* GetRuntimeClassName() const override { return "CInstVoiceFilterLayer"; }

    // Inputs 1 to 4 replace their list (empty when the pull gives none) and recount the layers;
    // input 5 replaces the layer map.
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    // Inputs 1 to 5 read again under one new stamp.
    void ReLinkStreamInputs() override;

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

    // The layer of a key (note or pitch) and a velocity.
    int Layer(float key, int velocity) const;
    // The length of the longest of the four range lists.
    int32_t GetLayerCount() const { return m_layerCount; }

  private:
    void ReadList(uint32_t stamp, int inIndex);

    // Low and high notes, low and high velocities: inputs 1 to 4.
    VoiceLayerRanges m_ranges;
    std::vector<int32_t> m_layerMap;
    int32_t m_layerCount = 0;
};

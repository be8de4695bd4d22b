// The MIDI voice sources: CInstMidiToVoices (365) gives each note one voice; its layered twin
// CInstMidiToMultiVoice (492) gives a note one voice per layer whose key and velocity ranges
// (inputs 2-5, int arrays) hold it, and every voice command carries that layer. Both keep
// their voices in a VoiceAllocator and send the commands on output 0 (Voices) with a fresh
// stamp each; a string pull on output 0 answers the status text, which fires output 0 when it
// changes. Every step runs under the engine lock. A voice stays listed until the stream engine
// reports it finished (InvalidateVoice); a recompile starts the lists afresh.
//
// An unlinked voice limit is 1000000 for both (the layered source would otherwise read 0 and
// never sound).
#pragma once

#include "components/midi/CInstMidiBase.h"
#include "components/midi/VoiceAllocator.h"
#include "engine/EngineListeners.h"

#include <atomic>
#include <vector>

class CInstMidiVoiceSource : public CInstMidiBase,
                             public IPreCompileListener,
                             public IVoiceCommandSink
{
  public:
    static constexpr int kUnlinkedLimit = 1000000;

    CInstMidiVoiceSource(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y,
                         std::atomic<int32_t>* idCounter);
    ~CInstMidiVoiceSource() override;

    void L2R_MidiEvent(uint32_t stamp, MidiMessage* message, int inIndex) override;
    void L2R_MidiAllNotesOff(uint32_t stamp, int inIndex) override;
    void InvalidateVoice(int32_t voiceId) override;
    CString R2L_GetString(uint32_t stamp, int outIndex) override;
    void RegisterWithSynth() override;
    void UnregisterFromSynth() override;
    void Detach() override;
    void Reattach() override;
    void OnPreCompile() override;

    void VoiceNew(int32_t voiceId, int note, int velocity, int layer) override;
    void VoiceAttack(int32_t voiceId, int note, int velocity, int layer) override;
    void VoiceUpdate(int32_t voiceId, int note, int velocity, int layer) override;
    void VoiceRelease(int32_t voiceId, int note, int velocity, int layer) override;

    const VoiceAllocator& Allocator() const { return m_allocator; }
    const CString& StatusText() const { return m_statusText; }

  protected:
    virtual VoiceRules ReadRules() = 0;
    virtual void LayersOf(int note, int velocity, std::vector<int>* layers) = 0;
    virtual void BeforeNote() {}
    void RefreshStatus();

    VoiceAllocator m_allocator;
    CString m_statusText;
    bool m_listening = false;
};

class CInstMidiToVoices : public CInstMidiVoiceSource
{
  public:
    static constexpr int kTypeId = 365;
    CInstMidiToVoices(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstMidiToVoices"; }

  protected:
    VoiceRules ReadRules() override;
    void LayersOf(int note, int velocity, std::vector<int>* layers) override;
};

class CInstMidiToMultiVoice : public CInstMidiVoiceSource
{
  public:
    static constexpr int kTypeId = 492;
    static constexpr int32_t kPayload = 2063;
    CInstMidiToMultiVoice(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstMidiToMultiVoice"; }
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void ReLinkStreamInputs() override;
    void SaveBinData(CArchive& ar) override;
    void LoadBinData(CArchive& ar, int16_t version) override;

    // Inputs 2-5: lowest and highest note, lowest and highest velocity of each layer.
    VoiceLayerRanges m_ranges;

  protected:
    VoiceRules ReadRules() override;
    void LayersOf(int note, int velocity, std::vector<int>* layers) override;
    void BeforeNote() override;

  private:
    void CopyRange(int inIndex);
};

// VoiceAllocator: the note-to-voice bookkeeping of the MIDI voice sources (365, the plain one,
// and 492, the layered one). It decides which voice plays which note, takes a voice over when
// the limit is reached (and remembers the held note that lost it), resumes remembered notes
// when a voice frees, and holds note offs back while the sustain pedal is down. It knows
// nothing of connectors: the voice commands go to an IVoiceCommandSink, and the component reads
// its inputs into VoiceRules once per note. Voice ids come from a counter the caller owns (one
// per component class, process-wide), start at 1 and are never reused.
//
// The two sources share every step but a few, which VoiceRules::layered selects: the layered
// source collects a note's voices from the back of the list, counts the layers a note needs
// against the limit, matches a take-over by note and layer, gives a taken-over voice the new
// velocity, and releases every voice on all notes off.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

struct MidiMessage;

class IVoiceCommandSink
{
  public:
    virtual ~IVoiceCommandSink() = default;
    virtual void VoiceNew(int32_t voiceId, int note, int velocity, int layer) = 0;
    virtual void VoiceAttack(int32_t voiceId, int note, int velocity, int layer) = 0;
    virtual void VoiceUpdate(int32_t voiceId, int note, int velocity, int layer) = 0;
    virtual void VoiceRelease(int32_t voiceId, int note, int velocity, int layer) = 0;
};

struct VoiceEntry
{
    int32_t m_id = 0;
    int32_t m_note = 0;
    float m_velocity = 0;
    float m_unused = 0;
    int32_t m_layer = 0;
    int32_t m_active = 1;
};

// The key and velocity ranges of a layered voice source's layers: lowest note, highest note,
// lowest velocity and highest velocity, one int array each (the sources' four IntArray
// inputs). There are as many layers as the longest array has elements; a missing element does
// not restrict. The MIDI source (492), FL Studio's layered host voices (1019) and the voice
// layer filter (488) share it.
struct VoiceLayerRanges
{
    static constexpr int kRangeCount = 4;
    std::array<std::vector<int32_t>, kRangeCount> ranges;

    // Copies the array an input gives (empties the range when it gives none).
    void Set(int range, const std::vector<int32_t>* given);
    void Clear(int range);
    size_t LayerCount() const;
    // The layers that hold the note (a MIDI note, or a host's fractional one) and the velocity,
    // ascending; {0} when no range is given.
    void Select(double note, int velocity, std::vector<int>* layers) const;
    // Whether layer `layer` holds the key and the velocity, the bounds compared as T: the voice
    // sources compare in double (every bound and note exact), the voice layer filter (488) in
    // float.
    template <class T> bool Holds(size_t layer, T key, T velocity) const
    {
        const auto within = [&](int r, T value, bool low)
        {
            const std::vector<int32_t>& range = ranges[static_cast<size_t>(r)];
            if (layer >= range.size())
                return true;
            const T bound = static_cast<T>(range[layer]);
            return low ? value >= bound : value <= bound;
        };
        return within(0, key, true) && within(1, key, false) && within(2, velocity, true) &&
               within(3, velocity, false);
    }
};

// What the component's inputs say, read when a note arrives.
struct VoiceRules
{
    int limit = 1000000;
    bool keepStolen = false;
    bool retriggerTaken = false;
    bool retriggerResumed = false;
    bool repeatOwnVoices = false;
    bool sustainRestrike = false;
    bool layered = false;
};

class VoiceAllocator
{
  public:
    struct Stolen
    {
        int note;
        int velocity;
        int layer;
    };
    struct PendingOff
    {
        int channel;
        int note;
        int velocity;
    };

    VoiceAllocator(IVoiceCommandSink* sink, std::atomic<int32_t>* idCounter);

    // A note on, note off, pedal or all-notes-off message; anything else is ignored. Layers
    // are the layer numbers the note sounds in, in order (the plain source passes {0}); a
    // layered source's layers are asked of `layersOf` (note, velocity, std::vector<int>* out)
    // per note. The lists a step needs are members, reused from note to note.
    template <class LayersOf>
    void HandleMessage(const MidiMessage& message, const VoiceRules& rules, LayersOf layersOf);
    void NoteOn(int note, int velocity, const VoiceRules& rules, const std::vector<int>& layers);
    void NoteOff(int note, int velocity, const VoiceRules& rules);
    void AllNotesOff(const VoiceRules& rules);
    // The stream engine finished the voice: its entry goes (an unknown id is ignored).
    void VoiceFinished(int32_t voiceId);
    // Before a recompile: voices, stolen notes and held flags go; pedal and pending offs stay.
    void Reset();

    // The status text: the stolen notes (when any) and the voices, one line each.
    std::string StatusText() const;

    const std::vector<VoiceEntry>& Voices() const { return m_voices; }
    const std::vector<Stolen>& StolenNotes() const { return m_stolen; }
    const std::vector<PendingOff>& PendingNoteOffs() const { return m_pendingNoteOffs; }
    bool IsHeld(int note) const { return note >= 0 && note < 128 && m_held[note]; }
    bool IsSustainDown() const { return m_sustain; }

  private:
    void HandleNote(int status, int channel, int note, int velocity, const VoiceRules& rules,
                    const std::vector<int>& layers);
    void SustainPedal(int value, const VoiceRules& rules);
    // The indices of the note's voices: list order, or back to front for the layered rules.
    void VoicesOfNote(int note, bool backToFront, std::vector<size_t>* found) const;
    size_t ChooseTakeOver(int note, int layer, bool layered) const;

    IVoiceCommandSink* m_pSink;
    std::atomic<int32_t>* m_pIdCounter;
    std::vector<VoiceEntry> m_voices;
    std::array<bool, 128> m_held{};
    std::vector<Stolen> m_stolen;
    std::vector<PendingOff> m_pendingNoteOffs;
    bool m_sustain = false;
    std::vector<int> m_layers;
    std::vector<size_t> m_sameNote;
    std::vector<size_t> m_offVoices;
    std::vector<int32_t> m_offIds;
    std::vector<PendingOff> m_handled;
};

#include "platform/midi/MidiMessage.h"

template <class LayersOf>
void VoiceAllocator::HandleMessage(const MidiMessage& message, const VoiceRules& rules,
                                   LayersOf layersOf)
{
    const int status = message.m_status;
    if (status == 0x80 || status == 0x90)
    {
        m_layers.clear();
        if (status == 0x90 && message.m_data2 > 0)
            layersOf(message.m_data1 & 0x7F, message.m_data2, &m_layers);
        HandleNote(status, message.m_channel, message.m_data1 & 0x7F, message.m_data2, rules,
                   m_layers);
    }
    else if (status == 0xB0 && message.m_data1 == 64)
        SustainPedal(message.m_data2, rules);
    else if (status == 0xB0 && message.m_data1 == 123)
        AllNotesOff(rules);
}

// The voice sources' note-to-voice bookkeeping (see VoiceAllocator.h).
#include "components/midi/VoiceAllocator.h"

#include <algorithm>
#include <cstdio>

namespace
{
int Byte(int value)
{
    return value & 0xFF;
}
} // namespace

void VoiceLayerRanges::Set(int range, const std::vector<int32_t>* given)
{
    if (range < 0 || range >= kRangeCount)
        return;
    if (given)
        ranges[static_cast<size_t>(range)] = *given;
    else
        ranges[static_cast<size_t>(range)].clear();
}

void VoiceLayerRanges::Clear(int range)
{
    Set(range, nullptr);
}

size_t VoiceLayerRanges::LayerCount() const
{
    size_t count = 0;
    for (const std::vector<int32_t>& range : ranges)
        count = std::max(count, range.size());
    return count;
}

void VoiceLayerRanges::Select(double note, int velocity, std::vector<int>* layers) const
{
    layers->clear();
    const size_t count = LayerCount();
    if (count == 0)
    {
        layers->push_back(0);
        return;
    }
    // Doubles hold every int32 bound and every float note exactly.
    for (size_t i = 0; i < count; ++i)
        if (Holds<double>(i, note, velocity))
            layers->push_back(static_cast<int>(i));
}

VoiceAllocator::VoiceAllocator(IVoiceCommandSink* sink, std::atomic<int32_t>* idCounter)
    : m_pSink(sink), m_pIdCounter(idCounter)
{
}

void VoiceAllocator::HandleNote(int status, int channel, int note, int velocity,
                                const VoiceRules& rules, const std::vector<int>& layers)
{
    const bool noteOff = status == 0x80 || velocity == 0;
    if (noteOff)
    {
        if (m_sustain)
            m_pendingNoteOffs.push_back({channel, note, status == 0x80 ? velocity : 0});
        else
            NoteOff(note, status == 0x80 ? velocity : 0, rules);
        return;
    }
    if (m_sustain && rules.sustainRestrike)
    {
        auto keep = std::stable_partition(m_pendingNoteOffs.begin(), m_pendingNoteOffs.end(),
                                          [note](const PendingOff& p) { return p.note != note; });
        m_handled.assign(keep, m_pendingNoteOffs.end());
        m_pendingNoteOffs.erase(keep, m_pendingNoteOffs.end());
        for (const PendingOff& p : m_handled)
            NoteOff(p.note, p.velocity, rules);
    }
    NoteOn(note, velocity, rules, layers);
}

void VoiceAllocator::SustainPedal(int value, const VoiceRules& rules)
{
    if (value >= 64)
    {
        m_sustain = true;
        return;
    }
    if (!m_sustain)
        return;
    m_sustain = false;
    m_handled.swap(m_pendingNoteOffs);
    m_pendingNoteOffs.clear();
    for (const PendingOff& p : m_handled)
        NoteOff(p.note, p.velocity, rules);
}

void VoiceAllocator::VoicesOfNote(int note, bool backToFront, std::vector<size_t>* found) const
{
    found->clear();
    for (size_t i = 0; i < m_voices.size(); ++i)
        if (m_voices[i].m_note == note)
            found->push_back(i);
    if (backToFront)
        std::reverse(found->begin(), found->end());
}

size_t VoiceAllocator::ChooseTakeOver(int note, int layer, bool layered) const
{
    for (size_t i = 0; i < m_voices.size(); ++i)
    {
        const VoiceEntry& v = m_voices[i];
        if (!IsHeld(v.m_note))
            return i;
        if (v.m_note == note && (!layered || v.m_layer == layer))
            return i;
    }
    return 0;
}

void VoiceAllocator::NoteOn(int note, int velocity, const VoiceRules& rules,
                            const std::vector<int>& layers)
{
    m_held[static_cast<size_t>(note)] = true;
    int64_t limit = rules.limit;
    const bool ownVoices = rules.repeatOwnVoices || (m_sustain && rules.sustainRestrike);
    std::vector<size_t>& same = m_sameNote;
    VoicesOfNote(note, rules.layered, &same);
    if (ownVoices && !same.empty())
    {
        const int64_t size = static_cast<int64_t>(m_voices.size());
        bool raise = false;
        if (rules.layered)
        {
            const int64_t count = static_cast<int64_t>(layers.size());
            raise = count <= limit - size || m_voices.empty();
            const int64_t first = std::min<int64_t>(size - limit + count, size);
            for (int64_t i = 0; !raise && i < first; ++i)
                raise = m_voices[static_cast<size_t>(i)].m_note != note;
        }
        else
            raise = size < limit || m_voices.empty() || m_voices.front().m_note != note;
        if (raise)
            for (size_t i : same)
            {
                const VoiceEntry& v = m_voices[i];
                m_pSink->VoiceUpdate(v.m_id, Byte(note), 0, v.m_layer);
                ++limit;
            }
    }
    size_t next = 0;
    while (static_cast<int64_t>(m_voices.size()) < limit && next < layers.size())
    {
        VoiceEntry entry;
        entry.m_id = m_pIdCounter->fetch_add(1, std::memory_order_relaxed);
        entry.m_note = note;
        entry.m_velocity = static_cast<float>(velocity);
        entry.m_layer = layers[next++];
        m_voices.push_back(entry);
        m_pSink->VoiceNew(entry.m_id, Byte(note), Byte(velocity), entry.m_layer);
    }
    while (next < layers.size() && !m_voices.empty())
    {
        const int layer = layers[next++];
        const size_t chosen = ChooseTakeOver(note, layer, rules.layered);
        VoiceEntry entry = m_voices[chosen];
        m_voices.erase(m_voices.begin() + static_cast<std::ptrdiff_t>(chosen));
        const Stolen old{entry.m_note, static_cast<int>(entry.m_velocity), entry.m_layer};
        entry.m_note = note;
        if (rules.layered)
        {
            entry.m_velocity = static_cast<float>(velocity);
            entry.m_layer = layer;
        }
        m_voices.push_back(entry);
        if (IsHeld(old.note) && rules.keepStolen)
            m_stolen.push_back(old);
        if (rules.retriggerTaken)
            m_pSink->VoiceAttack(entry.m_id, Byte(note), Byte(velocity), entry.m_layer);
        else
            m_pSink->VoiceUpdate(entry.m_id, Byte(note), Byte(velocity), entry.m_layer);
    }
}

void VoiceAllocator::NoteOff(int note, int velocity, const VoiceRules& rules)
{
    m_held[static_cast<size_t>(note & 0x7F)] = false;
    m_stolen.erase(std::remove_if(m_stolen.begin(), m_stolen.end(),
                                  [note](const Stolen& s) { return s.note == note; }),
                   m_stolen.end());
    VoicesOfNote(note, rules.layered, &m_offVoices);
    m_offIds.clear();
    for (size_t i : m_offVoices)
        m_offIds.push_back(m_voices[i].m_id);
    for (int32_t id : m_offIds)
    {
        auto it = std::find_if(m_voices.begin(), m_voices.end(),
                               [id](const VoiceEntry& v) { return v.m_id == id; });
        if (it == m_voices.end())
            continue;
        if (m_stolen.empty())
        {
            m_pSink->VoiceRelease(id, Byte(note), Byte(velocity), it->m_layer);
            continue;
        }
        const Stolen resumed = m_stolen.back();
        m_stolen.pop_back();
        VoiceEntry entry = *it;
        m_voices.erase(it);
        entry.m_note = resumed.note;
        if (rules.layered)
        {
            entry.m_velocity = static_cast<float>(resumed.velocity);
            entry.m_layer = resumed.layer;
        }
        m_voices.insert(m_voices.begin(), entry);
        if (rules.retriggerResumed)
            m_pSink->VoiceAttack(id, Byte(resumed.note), Byte(resumed.velocity), entry.m_layer);
        else
            m_pSink->VoiceUpdate(id, Byte(resumed.note), Byte(resumed.velocity), entry.m_layer);
    }
}

void VoiceAllocator::AllNotesOff(const VoiceRules& rules)
{
    for (const VoiceEntry& v : m_voices)
    {
        if (rules.layered)
            m_pSink->VoiceRelease(v.m_id, Byte(v.m_note), 0, 0);
        else if (IsHeld(v.m_note))
            m_pSink->VoiceRelease(v.m_id, Byte(v.m_note), 0, v.m_layer);
        else
            m_pSink->VoiceUpdate(v.m_id, Byte(v.m_note), 0, v.m_layer);
    }
    m_stolen.clear();
    m_held.fill(false);
}

void VoiceAllocator::VoiceFinished(int32_t voiceId)
{
    auto it = std::find_if(m_voices.begin(), m_voices.end(),
                           [voiceId](const VoiceEntry& v) { return v.m_id == voiceId; });
    if (it != m_voices.end())
        m_voices.erase(it);
}

void VoiceAllocator::Reset()
{
    m_voices.clear();
    m_stolen.clear();
    m_held.fill(false);
}

std::string VoiceAllocator::StatusText() const
{
    std::string text;
    char line[64];
    if (!m_stolen.empty())
    {
        text += "***** Stolen ***** \r\n";
        for (const Stolen& s : m_stolen)
        {
            std::snprintf(line, sizeof line, "note=%d\r\n", s.note);
            text += line;
        }
    }
    text += "***** Voices ***** \r\n";
    for (const VoiceEntry& v : m_voices)
    {
        std::snprintf(line, sizeof line, "id=%d note=%d\r\n", v.m_id, v.m_note);
        text += line;
    }
    return text;
}

// The small MIDI primitives: a message builder (199), a timed note (263), extractors of a
// controller (166), pitch bend (228), channel pressure (234) and raw values (235), the
// last-note tracker (239), port and channel filters (516, 518, 517, 367, 212) and a message
// buffer (339). None keeps a payload. The extractors and the tracker defer: a message that
// reaches them through a timed event is queued once more and handled on its own event, and
// the messages they do not handle are dropped before that.
//
// The timed note sends its note on at once and posts its note off as a timed MIDI event due
// the duration later, aimed at its output: no thread per note, and the note off is delivered
// under the engine lock like every other event.
#pragma once

#include "components/midi/CInstMidiBase.h"

#include <array>
#include <vector>

class CInstMidiEvent : public CInstMidiBase
{
  public:
    static constexpr int kTypeId = 199;
    using CInstMidiBase::CInstMidiBase;
    const char* GetRuntimeClassName() const override { return "CInstMidiEvent"; }
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
};

class CInstMidiNoteEvent : public CInstMidiBase
{
  public:
    static constexpr int kTypeId = 263;
    CInstMidiNoteEvent(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstMidiNoteEvent"; }
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void ReLinkStreamInputs() override;

    int32_t m_noteChannel = 1;
    int32_t m_note = 64;
    int32_t m_velocity = 127;
    int32_t m_durationMs = 500;

  private:
    void ReadInputs();
};

class CInstMidiCC : public CInstMidiBase
{
  public:
    static constexpr int kTypeId = 166;
    CInstMidiCC(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstMidiCC"; }
    bool DefersMidi(MidiMessage* message, int inIndex) override;
    void ReceiveMidi(MidiMessage* message, int inIndex) override;
    void L2R_MidiEvent(uint32_t stamp, MidiMessage* message, int inIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void ReLinkStreamInputs() override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;

    int32_t m_controller = 0;
    int32_t m_value = 0;
};

class CInstMidiPitchBend : public CInstMidiBase
{
  public:
    static constexpr int kTypeId = 228;
    using CInstMidiBase::CInstMidiBase;
    const char* GetRuntimeClassName() const override { return "CInstMidiPitchBend"; }
    bool DefersMidi(MidiMessage* message, int inIndex) override;
    void ReceiveMidi(MidiMessage* message, int inIndex) override;
    void L2R_MidiEvent(uint32_t stamp, MidiMessage* message, int inIndex) override;
    void InputUnlinked(int inIndex) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;

    int32_t m_bend = 8192;
};

class CInstMidiAftertouch : public CInstMidiBase
{
  public:
    static constexpr int kTypeId = 234;
    using CInstMidiBase::CInstMidiBase;
    const char* GetRuntimeClassName() const override { return "CInstMidiAftertouch"; }
    bool DefersMidi(MidiMessage* message, int inIndex) override;
    void ReceiveMidi(MidiMessage* message, int inIndex) override;
    void L2R_MidiEvent(uint32_t stamp, MidiMessage* message, int inIndex) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;

    int32_t m_pressure = 0;
};

class CInstMidiToInt : public CInstMidiBase
{
  public:
    static constexpr int kTypeId = 235;
    using CInstMidiBase::CInstMidiBase;
    const char* GetRuntimeClassName() const override { return "CInstMidiToInt"; }
    bool DefersMidi(MidiMessage* message, int inIndex) override;
    void ReceiveMidi(MidiMessage* message, int inIndex) override;
    void L2R_MidiEvent(uint32_t stamp, MidiMessage* message, int inIndex) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;

    std::array<int16_t, 4> m_values{};
};

class CInstMidiMono : public CInstMidiBase
{
  public:
    static constexpr int kTypeId = 239;
    using CInstMidiBase::CInstMidiBase;
    const char* GetRuntimeClassName() const override { return "CInstMidiMono"; }
    bool DefersMidi(MidiMessage* message, int inIndex) override;
    void ReceiveMidi(MidiMessage* message, int inIndex) override;
    void L2R_MidiEvent(uint32_t stamp, MidiMessage* message, int inIndex) override;
    bool TriggersOnInput(int inIndex) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;

    int32_t m_current = 0;
    std::vector<int32_t> m_heldNotes;
};

class CInstMidiPort : public CInstMidiBase
{
  public:
    static constexpr int kTypeId = 516;
    using CInstMidiBase::CInstMidiBase;
    const char* GetRuntimeClassName() const override { return "CInstMidiPort"; }
    void L2R_MidiEvent(uint32_t stamp, MidiMessage* message, int inIndex) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;

    int32_t m_port = -1;
};

class CInstMidiSetPort : public CInstMidiBase
{
  public:
    static constexpr int kTypeId = 518;
    using CInstMidiBase::CInstMidiBase;
    const char* GetRuntimeClassName() const override { return "CInstMidiSetPort"; }
    void L2R_MidiEvent(uint32_t stamp, MidiMessage* message, int inIndex) override;
};

class CInstMidiFilterPort : public CInstMidiBase
{
  public:
    static constexpr int kTypeId = 517;
    using CInstMidiBase::CInstMidiBase;
    const char* GetRuntimeClassName() const override { return "CInstMidiFilterPort"; }
    void L2R_MidiEvent(uint32_t stamp, MidiMessage* message, int inIndex) override;
};

class CInstMidiChannelFilter : public CInstMidiBase
{
  public:
    static constexpr int kTypeId = 367;
    using CInstMidiBase::CInstMidiBase;
    const char* GetRuntimeClassName() const override { return "CInstMidiChannelFilter"; }
    void L2R_MidiEvent(uint32_t stamp, MidiMessage* message, int inIndex) override;
};

class CInstMidiNoteEqual : public CInstMidiBase
{
  public:
    static constexpr int kTypeId = 212;
    using CInstMidiBase::CInstMidiBase;
    const char* GetRuntimeClassName() const override { return "CInstMidiNoteEqual"; }
    void L2R_MidiEvent(uint32_t stamp, MidiMessage* message, int inIndex) override;
};

class CInstMidiBuffer : public CInstMidiBase
{
  public:
    static constexpr int kTypeId = 339;
    using CInstMidiBase::CInstMidiBase;
    const char* GetRuntimeClassName() const override { return "CInstMidiBuffer"; }
    void L2R_MidiEvent(uint32_t stamp, MidiMessage* message, int inIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;

    std::vector<std::array<int32_t, 4>> m_stored;
};

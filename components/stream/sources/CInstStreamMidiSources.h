// The MIDI stream sources: channel pressure (1187), one control change (1186) and pitch bend
// (1188). A message of the accepted kind arriving at the Midi input (on any channel) writes
// its scaled value into all four lanes of the component's cell; every sample the template
// copies the cell into output 0, which holds the last value between messages. Values: channel
// pressure / 127, the selected controller's value / 127 (the Int input picks the controller,
// 0 while unlinked), pitch bend (byte 2 x 128 + byte 1) / 8192 - 1.
#pragma once

#include "components/stream/primitives/CInstStreamPrimitive.h"

class CInstStreamMidiValue : public CInstStreamPrimitive
{
  public:
    CString TemplateKey() const override { return GetRuntimeClassName(); }
    void L2R_MidiEvent(uint32_t stamp, MidiMessage* message, int inIndex) override;
    const float* GetCell() const { return m_cell; }

  protected:
    CInstStreamMidiValue(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y,
                         PrimitiveTexts texts);
    CString TemplateText() const override;
    void ResolveExternals(CompiledCode& code) override;
    // The value of a message this source takes; false for any other message.
    virtual bool ValueOf(const MidiMessage& message, float* value) const = 0;

  private:
    alignas(16) float m_cell[4] = {0, 0, 0, 0};
};

class CInstStreamMidiAftertouch final : public CInstStreamMidiValue
{
  public:
    CInstStreamMidiAftertouch(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstStreamMidiAftertouch"; }

  protected:
    bool ValueOf(const MidiMessage& message, float* value) const override;
};

class CInstStreamMidiPitchBend final : public CInstStreamMidiValue
{
  public:
    CInstStreamMidiPitchBend(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstStreamMidiPitchBend"; }

  protected:
    bool ValueOf(const MidiMessage& message, float* value) const override;
};

class CInstStreamMidiCC final : public CInstStreamMidiValue
{
  public:
    CInstStreamMidiCC(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstStreamMidiCC"; }
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void ReLinkStreamInputs() override;
    int GetController() const { return m_controller; }

  protected:
    bool ValueOf(const MidiMessage& message, float* value) const override;

  private:
    int32_t m_controller = 0;
};

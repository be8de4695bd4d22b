// Float operators: negation (Inv), reciprocal (Invert), base-10 logarithm, the nine
// trigonometric and hyperbolic functions (one class, the operation chosen by the type id),
// power, a random number source and a ramp that moves its output towards a target on a window
// timer. All work in single precision.
#pragma once

#include "engine/CInst.h"
#include "engine/EngineListeners.h"
#include "engine/WindowsTimer.h"

#include <cstdint>

// Passes triggers on once per stamp and computes at every pull.
class CInstFloatUnary : public CInst
{
  public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstFloatUnary"; }
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    // Holds for the derived operators as well: they keep no result, so a trigger changes nothing
    // here but the stamp.
    bool OnlyPassesTriggers() const override { return true; }

    // The stamp last seen, kept even when the trigger was not passed on because the component is
    // quiet.
    int32_t m_lastStamp = -1;
};

class CInstFloatInv final : public CInstFloatUnary
{
  public:
    static constexpr int kTypeId = 305;
    using CInstFloatUnary::CInstFloatUnary;
    const char* GetRuntimeClassName() const override { return "CInstFloatInv"; }
    CString GetName() override;
    CString GetHelp() override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;
};

class CInstFloatInvert final : public CInstFloatUnary
{
  public:
    static constexpr int kTypeId = 306;
    using CInstFloatUnary::CInstFloatUnary;
    const char* GetRuntimeClassName() const override { return "CInstFloatInvert"; }
    CString GetName() override;
    CString GetHelp() override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;
};

// A function of x, cached per stamp (-2: never computed).
class CInstFloatCached : public CInst
{
  public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstFloatCached"; }
    // A new stamp computes the value and passes the trigger on.
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    // Acts only when input 0 has lost its last link.
    void InputUnlinked(int inIndex) override;

    // Set by a trigger or by the first pull. Both derived classes test for -2, so another start
    // value would make them answer 0 before anything was computed.
    int32_t m_stamp = -2;
    float m_value = 0.0f;

  protected:
    // Maps one pulled input to the result. Pulling and storing belong to Compute, so an override
    // needs neither the stamp nor the links.
    virtual float Apply(float x) = 0;
    float Compute(uint32_t stamp);
};

// Differs from CInstFloatMaths in its pulls: once a value exists, a pull with a new stamp does not
// refresh it.
class CInstFloatLog final : public CInstFloatCached
{
  public:
    static constexpr int kTypeId = 240;
    using CInstFloatCached::CInstFloatCached;
    const char* GetRuntimeClassName() const override { return "CInstFloatLog"; }
    CString GetName() override;
    CString GetHelp() override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;

  protected:
    float Apply(float x) override;
};

class CInstFloatMaths final : public CInstFloatCached
{
  public:
    // The first of nine consecutive ids, 410 to 418. The id selects an entry of the function
    // table, so the order of that table must follow the ids.
    static constexpr int kTypeId = 410;
    CInstFloatMaths(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstFloatMaths"; }
    CString GetName() override;
    CString GetHelp() override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;

  protected:
    float Apply(float x) override;
};

// Keeps separate stamps for triggers and pulls, because a pull may refresh the value without
// counting as a trigger.
class CInstFloatPow final : public CInst
{
  public:
    static constexpr int kTypeId = 99;
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstFloatPow"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;

    // While this is -2 nothing has been computed by a trigger or a pull; the first pull sets it
    // too.
    int32_t m_triggerStamp = -2;
    // The last pull stamp answered; a repeated pull with it gets the stored value.
    int32_t m_pullStamp = -1;
    float m_value = 0.0f;

  private:
    float Compute(uint32_t stamp);
};

// The random generator of the calling thread: state * 214013 + 2531011, answering bits 16-30.
void SeedThreadRandom(uint32_t seed);
// Advances the state of the calling thread and answers 0 to 32767.
int32_t NextThreadRandom();

// Answers an int, not a float, and draws a new one at a trigger on input 0; input 1 reseeds the
// generator.
class CInstFloatRand final : public CInst
{
  public:
    static constexpr int kTypeId = 483;
    CInstFloatRand(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstFloatRand"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    void LoadBinData(CArchive& ar, int16_t version) override;
    void SaveBinData(CArchive& ar) override;

    int32_t m_lastStamp = -1;
    // The constructor replaces this 0 with a first draw, and the number is saved with the
    // component.
    int32_t m_value = 0;
};

// Input 0 gives the target, 1 the period, 2 the step and 3 the current value. It is its own timer
// receiver, and it listens for the closing of the engine to stop that timer in time.
class CInstFloatSlide final : public CInst, public IWindowsTimer, public IAboutToCloseListener
{
  public:
    static constexpr int kTypeId = 328;
    CInstFloatSlide(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstFloatSlide() override;
    const char* GetRuntimeClassName() const override { return "CInstFloatSlide"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;
    void InputUnlinked(int inIndex) override;
    void ReLinkStreamInputs() override;
    void Detach() override;
    void Reattach() override;
    void UnregisterFromSynth() override;
    void OnWindowsTimer(WindowsTimerEntry* entry) override;
    void OnAboutToClose() override;

    // False until a first target or the end of a load has set the value; until then a target is
    // taken over without a ramp.
    bool m_hasValue = false;
    float m_value = 0.0f;
    float m_target = 0.0f;
    // The amount moved per tick; its sign does not matter, and 0 ends a running ramp at the next
    // tick.
    float m_step = 0.0f;
    // At least 1, or 0 for no timer.
    int32_t m_periodMs = 0;
    // Owned here and deleted by StopTimer; non-null while a ramp runs.
    WindowsTimerEntry* m_pTimer = nullptr;

  private:
    // Callers change target, period or step first, then call this; it does nothing when the value
    // is already at the target.
    void StartIfNeeded();
    void StopTimer();
};

// The small trigger components:
//
// - CInstButtonTrigger (17): a button in the schematic; a left click on it (grid x 1 to 3,
//   y 2 to 4 of the component) or its properties panel sends a trigger. Its payload is the
//   properties-panel state, read from file version 59 on.
// - CInstFloatToTrigger (37): every arrival at its Float input goes on as a trigger with the
//   same stamp.
// - CInstSleep (261): blocks the delivering thread for input 1's milliseconds, then passes the
//   trigger of input 0 on. A negative duration sleeps 0; kMaxSleepMilliseconds caps the rest, so
//   a wild value cannot hang the thread (and any lock it holds) for days.
#pragma once

#include "components/gui/CInstProperty.h"

class CInstButtonTrigger : public CInstProperty
{
  public:
    static constexpr int kTypeId = 17;
    static constexpr int kPanelResourceId = 4002;
    using CInstProperty::CInstProperty;
    const char* GetRuntimeClassName() const override { return "CInstButtonTrigger"; }
    CString GetName() override;
    CString GetHelp() override;
    void LoadBinData(CArchive& ar, int16_t version) override;
    void OnSchematicMouse(CMouseEventInfo& event) override;
    HitRecord* HitTest(Gdiplus::PointF point) override;
    void OnPropertyChanged(uint32_t stamp, int property, int value) override;
    void CreatePropertiesPanel() override;

    int32_t m_hitWord = -1;
};

class CInstFloatToTrigger : public CInst
{
  public:
    static constexpr int kTypeId = 37;
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstFloatToTrigger"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
};

class CInstSleep : public CInst
{
  public:
    static constexpr int kTypeId = 261;
    static constexpr int32_t kMaxSleepMilliseconds = 10000;
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstSleep"; }
    CString GetName() override;
    CString GetHelp() override;
    bool TriggersOnInput(int) override { return false; }
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;

    // The duration actually slept for a requested one.
    static int32_t BoundedDuration(int32_t milliseconds);
    // The sleep itself (tests install a recorder).
    using Sleeper = void (*)(int32_t milliseconds);
    static void SetSleeper(Sleeper sleeper);
};

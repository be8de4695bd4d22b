// CTriggerLimitDlg: the hidden dialog (Ctrl+Shift+Alt+T in the schematic editor) that switches
// the trigger-limit mode. There is no dialog toolkit yet, so this is the dialog's logic only:
// the state of its one check box, filled from the setting when it opens, and what OK does.
// The window that shows it (template 7300, check box 7301) comes with the editor.
#pragma once

#include <cstdint>
#include <functional>

class CAppSettings;

class CTriggerLimitDlg
{
  public:
    static constexpr int kTemplateId = 7300;
    static constexpr int kLimitCheckBoxId = 7301;

    // Hands a new "Trigger Limit" value to the editor's engine (its engine state applies it).
    using ApplyToEngine = std::function<void(int32_t triggerLimit)>;

    // `applyToEngine` may be empty: the editor may have no engine.
    explicit CTriggerLimitDlg(CAppSettings& settings, ApplyToEngine applyToEngine = {});

    // The box is checked (limited mode) when the setting differs from 1.
    void OnInitDialog();
    bool IsLimitChecked() const { return m_limitChecked; }
    void SetLimitChecked(bool checked) { m_limitChecked = checked; }

    // The setting becomes 1000 when the box is checked, else 1, and goes to the engine at once.
    // The registry is not saved.
    void OnOK();

  private:
    CAppSettings& m_settings;
    ApplyToEngine m_applyToEngine;
    bool m_limitChecked = false;
};

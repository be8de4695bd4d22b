/*
 * Turns the trigger-limit setting into one check box and back, for a dialog.
 */
#include "editor/CTriggerLimitDlg.h"

#include "platform/app/CAppSettings.h"

CTriggerLimitDlg::CTriggerLimitDlg(CAppSettings& settings, ApplyToEngine applyToEngine)
    : m_settings(settings), m_applyToEngine(std::move(applyToEngine))
{
}

void CTriggerLimitDlg::OnInitDialog()
{
    m_limitChecked = m_settings.m_triggerLimit != kTriggerLimitPermissive;
}

void CTriggerLimitDlg::OnOK()
{
    // A setting of 500 opens checked, so OK with nothing touched stores 1000.
    m_settings.m_triggerLimit = m_limitChecked ? kTriggerLimitLimited : kTriggerLimitPermissive;
    if (m_applyToEngine)
        m_applyToEngine(m_settings.m_triggerLimit);
}

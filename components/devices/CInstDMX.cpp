// The DMX-512 output component (see CInstDMX.h).
#include "components/devices/CInstDMX.h"

#include "components/values/ComponentTexts.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "platform/dll/VendorLibrary.h"
#include "platform/text/StringUtils.h"

#include <algorithm>

// Input triggers drive one DmxLink: connecting closes and reopens it, and a frame trigger decodes
// text into slot values for it, open or not. The status text is adjusted when read, since the link
// can stop on its own.
KESTRUNE_COMPONENT_TEXTS(CInstDMX, 21320, 21319)

CInstDMX::CInstDMX(int16_t, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInst(kTypeId, engine, parent, x, y)
{
    QueueForAfterLoad();
}

CInstDMX::~CInstDMX()
{
    m_link.Close();
}

void CInstDMX::UnregisterFromSynth()
{
    CInst::UnregisterFromSynth();
    m_link.Close();
}

void CInstDMX::ReLinkStreamInputs()
{
    GetOutput(0)->L2R_TriggerId(NewStamp());
}

bool CInstDMX::TriggersOnInput(int)
{
    return false;
}

int CInstDMX::GetRequiredLibraries()
{
    return 256;
}

CString CInstDMX::R2L_GetString(uint32_t, int outIndex)
{
    if (outIndex != 0)
        return CString();
    // A link that stopped after opening changes nothing in m_status, so the stored "Connected" is
    // checked against the link on each read.
    if (m_status == "Connected" && !m_link.IsRunning())
        return "Not Connected"; // the line failed while sending
    return m_status;
}

DmxLink::Frame CInstDMX::FrameOfText(const CString& text)
{
    DmxLink::Frame frame{};
    // Two digits make a byte, so "FF8" (length 3) fills 3 / 2 = 1 slot. The cap keeps longer text
    // inside the frame, and untouched slots stay 0.
    HexTextToBytes(text, frame.data(), std::min(text.GetLength() / 2, DmxLink::kSlots));
    return frame;
}

void CInstDMX::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (!CheckFtdiLibrary(true, true))
        return;
    switch (inIndex)
    {
    case 1:
    {
        CInstInput* in = GetInput(0);
        const int index = in ? in->R2L_GetInt(stamp) : 0;
        // Closing first means a failed open leaves no earlier connection running.
        m_link.Close();
        m_status = m_link.Open(index) > 0 ? "Connected" : "Not found or In Use";
        GetOutput(0)->L2R_TriggerId(stamp);
        break;
    }
    case 2:
        m_link.Close();
        m_status = "Not Connected";
        GetOutput(0)->L2R_TriggerId(stamp);
        break;
    case 4:
    {
        CInstInput* in = GetInput(3);
        m_link.SetFrame(FrameOfText(in ? in->R2L_GetString(stamp) : CString()));
        break;
    }
    default:
        break;
    }
}

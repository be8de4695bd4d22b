// The OWL device component (see CInstOWL.h).
#include "components/devices/CInstOWL.h"

#include "components/values/ComponentTexts.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "platform/dll/VendorLibrary.h"
#include "platform/text/StringUtils.h"

#include <cstdlib>
#include <vector>

// Starts a bridge library and turns its comma-separated readings into identifiers, values and one
// selected value. A trigger on input 0 runs Init, and one on input 1 or 2 runs Query, which asks
// IsAvailable and then hands the text to ParseReading. The results stay in members, and the
// outputs are triggered only after these are updated, because the getters just return them. Query
// gives no readings until Init has succeeded.
KESTRUNE_COMPONENT_TEXTS(CInstOWL, 23838, 23837)

namespace
{
using IntCall = int (*)();
using QueryCall = int (*)(char*, int);
// The longest reading taken from the bridge.
constexpr int kReadingCapacity = 4096;
} // namespace

CInstOWL::CInstOWL(int16_t, CSynth* engine, CInstCustom* parent, int x, int y)
    : CSyncInst(kTypeId, engine, parent, x, y)
{
    QueueForAfterLoad();
}

void CInstOWL::Detach()
{
    CInst::Detach();
    UnregisterFromSynth();
    UnregisterFromParentModule();
}

void CInstOWL::Reattach()
{
    CInst::Reattach();
    RegisterWithSynth();
    RegisterWithParentModule();
}

void CInstOWL::TriggerOutput(int outIndex, uint32_t stamp)
{
    if (CInstOutput* out = GetOutput(outIndex))
        out->L2R_TriggerId(stamp);
}

void CInstOWL::ReLinkStreamInputs()
{
    for (int out = 0; out < GetOutputCount(); ++out)
        TriggerOutput(out, NewStamp());
}

int CInstOWL::GetRequiredLibraries()
{
    return 128;
}

bool CInstOWL::R2L_GetBoolean(uint32_t, int)
{
    return m_started;
}

float CInstOWL::R2L_GetFloat(uint32_t, int outIndex)
{
    return outIndex == 4 ? m_selected : 0.0f;
}

CString CInstOWL::R2L_GetString(uint32_t, int outIndex)
{
    return outIndex == 1 ? m_status : CString();
}

// The caller gets a pointer to the member itself, not a copy; the next Init or Query empties and
// refills it. The same holds for the float array below.
std::vector<int32_t>* CInstOWL::R2L_GetIntArray(uint32_t, int outIndex)
{
    return outIndex == 2 ? &m_ids : nullptr;
}

std::vector<float>* CInstOWL::R2L_GetFloatArray(uint32_t, int outIndex)
{
    return outIndex == 3 ? &m_values : nullptr;
}

void CInstOWL::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (!GetSynth())
        return;
    if (inIndex == 0)
    {
        // Without the libraries the state and the outputs stay as they are.
        if (!CheckOwlLibraries(true, true))
            return;
        Init();
        for (int out = 0; out < 5; ++out)
            TriggerOutput(out, stamp);
        return;
    }
    if (inIndex != 1 && inIndex != 2)
        return;
    // Taken before Query, which changes the flag through IsAvailable.
    const bool before = m_connected;
    Query();
    for (int out = 1; out < 5; ++out)
        TriggerOutput(out, stamp);
    if (m_connected != before)
        TriggerOutput(0, stamp);
}

// Clears earlier readings first, so a failed start leaves no old values behind. Only the answer 1
// counts as started; a function that cannot be found counts as a failure.
void CInstOWL::Init()
{
    m_values.clear();
    m_ids.clear();
    m_selected = 0;
    m_connected = false;
    m_started = false;
    const auto init = OwlLibrary().Function<IntCall>("owl_init");
    m_started = init && init() == 1;
    m_status = m_started ? "Started" : "Not Started";
}

bool CInstOWL::IsAvailable()
{
    // The status text is left alone here, so it keeps what Init wrote.
    if (!m_started)
    {
        m_connected = false;
        return false;
    }
    const auto available = OwlLibrary().Function<IntCall>("owl_available");
    const int answer = available ? available() : -1;
    if (answer >= 0) // a negative answer is a failed call: the flag stays as it was
        m_connected = answer == 1;
    // Follows the flag, so after a failed call the text repeats the last known state.
    m_status = m_connected ? "Connected" : "Not Connected";
    return m_connected;
}

void CInstOWL::Query()
{
    // Emptied before the availability test, so the outputs hold no stale reading when the device
    // is gone. ParseReading only appends and relies on this.
    m_values.clear();
    m_ids.clear();
    m_selected = 0;
    if (!IsAvailable())
        return;
    const auto query = OwlLibrary().Function<QueryCall>("owl_query");
    // One zeroed byte more than the bridge may fill, so the text is terminated even at full
    // length.
    std::vector<char> buffer(kReadingCapacity + 1, '\0');
    const int length = query ? query(buffer.data(), kReadingCapacity) : -1;
    if (length < 0)
    {
        m_status = "Not Connected";
        return;
    }
    // The reported length is limited to the capacity, and c_str() ends the text at the first zero
    // byte.
    const CString reading(std::string(buffer.data(), std::min(length, kReadingCapacity)).c_str());
    // A reading of "0" means there is no data yet. It still goes to ParseReading, which returns
    // because it has fewer than two entries.
    m_status = !reading.IsEmpty() && !(reading == "0") ? "Connected - Data read successfully"
                                                       : "Connected - Waiting for OWL data";
    if (!reading.IsEmpty())
        ParseReading(reading);
}

void CInstOWL::ParseReading(const CString& reading)
{
    CStringList list;
    SplitString(reading, list, ",", true, false);
    const std::vector<CString> entries(list.begin(), list.end());
    if (entries.size() < 2)
        return;
    CInstInput* in = GetInput(2);
    const int selected = in ? in->R2L_GetInt(NewStamp()) : 0;
    const int count = std::atoi(entries[0].GetString());
    // Stops at the announced count or at the last complete pair, whichever comes first:
    // "3,7,1.5,9,2.0" has five entries and gives two pairs, since the third would need entry 6.
    for (int i = 0; i < count && static_cast<size_t>(2 + 2 * i) < entries.size(); ++i)
    {
        const int id = std::atoi(entries[static_cast<size_t>(1 + 2 * i)].GetString());
        const float value =
            static_cast<float>(std::atof(entries[static_cast<size_t>(2 + 2 * i)].GetString()));
        m_ids.push_back(id);
        m_values.push_back(value);
        // If an identifier occurs twice, the later value stays. If none matches, the value remains
        // the 0 set by Query.
        if (id == selected || (selected == 0 && i == 0))
            m_selected = value;
    }
}

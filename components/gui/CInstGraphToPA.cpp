// The graph-to-point-array converter: copies both inputs so the answer stays valid until the
// next pull, whatever the producers do with their arrays.
#include "components/gui/CInstGraphToPA.h"

#include "engine/CInstInput.h"
#include "engine/ComponentFactory.h"
#include "resources/StringResources.h"

#include <algorithm>

CInstGraphToPA::CInstGraphToPA(int typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInst(static_cast<int16_t>(typeId), engine, parent, x, y)
{
}

CString CInstGraphToPA::GetName()
{
    return LoadResourceString(22369);
}
CString CInstGraphToPA::GetHelp()
{
    return LoadResourceString(22368);
}
bool CInstGraphToPA::TriggersOnInput(int)
{
    return false;
}

// Pulls both arrays and answers with a point array that refers to this component's own copies. The
// next pull overwrites them, so the answer must be used or copied before that.
PointArrayValue* CInstGraphToPA::R2L_GetPointArray(uint32_t stamp, int)
{
    CInstInput* inX = GetInput(0);
    CInstInput* inY = GetInput(1);
    const std::vector<float>* xs = inX ? inX->R2L_GetFloatArray(stamp) : nullptr;
    const std::vector<float>* ys = inY ? inY->R2L_GetFloatArray(stamp) : nullptr;
    // One missing array is enough to give no answer. The reset keeps m_points from still
    // describing the points of an earlier pull.
    if (!xs || !ys)
    {
        m_points = PointArrayValue{};
        return nullptr;
    }
    m_x = *xs;
    m_y = *ys;
    // With 5 x values and 3 y values the count is 3. The longer copy keeps its full length, so
    // readers must go by the count, not by the vector sizes.
    m_points = PointArrayValue{static_cast<int32_t>(std::min(m_x.size(), m_y.size())), &m_x, &m_y};
    return &m_points;
}

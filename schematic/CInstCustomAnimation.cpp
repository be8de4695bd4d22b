// The animated switch of a module's body (see CInstCustom::AnimateBodySwitch): the module's
// size steps from the old body's to the new one's, the width first, then the height, and the
// editor window repaints the module's place between two steps, at once. While a properties
// panel opens the module moves left and up as far as it must to stay inside the window, and
// it moves back as the panel closes.
#include "schematic/CInstCustom.h"

#include "engine/CSynth.h"
#include "engine/GeometryGeneration.h"
#include "engine/ISchematicWnd.h"
#include "platform/app/CAppSettings.h"
#include "platform/text/IntegerConversion.h"
#include "schematic/CInstModuleGui.h"

#include <algorithm>
#include <cstdint>

namespace
{
// A size from a damaged file or a settings value of 0 must not make the switch step for ever:
// no phase takes more frames than this (a step grows when it would).
constexpr int64_t kMaxFramesPerPhase = 256;

int64_t StepFor(int64_t distance, int64_t step)
{
    step = std::max<int64_t>(step, 1);
    const int64_t length = distance < 0 ? -distance : distance;
    return std::max(step, (length + kMaxFramesPerPhase - 1) / kMaxFramesPerPhase);
}

// The smallest rectangle holding both (an empty one holds nothing), grown by `margin` on
// every side.
Gdiplus::RectF GrownUnion(const Gdiplus::RectF& a, const Gdiplus::RectF& b, float margin)
{
    Gdiplus::RectF u = a.IsEmptyArea() ? b : a;
    if (!a.IsEmptyArea() && !b.IsEmptyArea())
    {
        const float left = std::min(a.X, b.X), top = std::min(a.Y, b.Y);
        u = Gdiplus::RectF(left, top, std::max(a.GetRight(), b.GetRight()) - left,
                           std::max(a.GetBottom(), b.GetBottom()) - top);
    }
    return Gdiplus::RectF(u.X - margin, u.Y - margin, u.Width + 2 * margin, u.Height + 2 * margin);
}
} // namespace

void CInstCustom::AnimateBodySwitch(CInstModuleGui* target, bool followsPanel)
{
    GeometryGeneration::Note();
    ISchematicWnd* window = m_pSynth ? m_pSynth->GetEditorWindow() : nullptr;
    if (!window || !GetAppSettings()->m_animateModules)
    {
        m_guiComponent = target;
        return;
    }
    const int64_t oldWidth = GetGridWidth(), oldHeight = GetGridHeight();
    const int64_t newWidth = target ? TruncateToInt32(target->m_moduleWidth) : m_width;
    const int64_t newHeight = target ? TruncateToInt32(target->m_moduleHeight) : m_height;
    const int64_t area = std::max(oldWidth * oldHeight, newWidth * newHeight);
    const int64_t step =
        int64_t{GetAppSettings()->m_moduleAnimationSpeed} * std::max<int64_t>(1, area / 400);
    const bool opensPanel = followsPanel && target && target->IsPropertiesPanel();
    const bool closesPanel = followsPanel && !opensPanel;
    const float zoom = m_pParent ? m_pParent->m_zoom : 1.0f;
    const float scrollX = m_pParent ? m_pParent->m_scrollX : 0.0f;
    const float scrollY = m_pParent ? m_pParent->m_scrollY : 0.0f;
    // The body rectangle the target GUI had: each frame sends it again, so that the rectangle
    // fits the frame's size and is whole again at the last one.
    const Gdiplus::RectF body = target ? target->GetBodyRect() : Gdiplus::RectF();

    // The size goes to the target GUI, or to the module itself for no GUI.
    auto setSize = [&](int64_t w, int64_t h)
    {
        if (target)
        {
            target->m_moduleWidth = static_cast<float>(w);
            target->m_moduleHeight = static_cast<float>(h);
            target->SetBodyRect(body, false);
            target->Refresh();
        }
        else
        {
            m_width = static_cast<int32_t>(w);
            m_height = static_cast<int32_t>(h);
        }
        GeometryGeneration::Note();
        UpdateInOuts();
    };
    // The new body starts at the old body's size, so the first frame grows or shrinks from
    // what the window shows.
    m_guiComponent = target;
    setSize(oldWidth, oldHeight);
    auto frame = [&](int64_t w, int64_t h, bool widthStep, int64_t stepNow)
    {
        const Gdiplus::RectF before = window->GetSelectionClientRect();
        setSize(w, h);
        uint8_t& shift = widthStep ? m_panelShiftX : m_panelShiftY;
        if (opensPanel && zoom > 0)
        {
            // How far the module's right (bottom) edge lies beyond the client area, in whole
            // grid units; the shift records what the module moved, so it moves no further
            // than the shift can hold.
            const Gdiplus::RectF r = GetRect(zoom);
            const PixelRect client = window->GetClientRect();
            const float excess = widthStep ? r.X + r.Width - scrollX - client.right
                                           : r.Y + r.Height - scrollY - client.bottom;
            const int position = widthStep ? m_x : m_y;
            if (excess > 0)
            {
                const int units = TruncateToInt32(excess / zoom);
                const int move = std::min(units + 1, 255 - shift);
                if (position - units - 1 > 0 && move > 0)
                {
                    MoveBy(widthStep ? -move : 0, widthStep ? 0 : -move);
                    shift = static_cast<uint8_t>(shift + move);
                }
            }
        }
        else if (closesPanel && shift > 0)
        {
            const int back = static_cast<int>(std::min<int64_t>(stepNow, shift));
            MoveBy(widthStep ? back : 0, widthStep ? 0 : back);
            shift = static_cast<uint8_t>(shift - back);
        }
        const Gdiplus::RectF after = window->GetSelectionClientRect();
        window->RedrawRect(GrownUnion(before, after, zoom / 2));
    };

    const int64_t widthStep = StepFor(newWidth - oldWidth, step);
    for (int64_t w = oldWidth; w != newWidth;)
    {
        w = w < newWidth ? std::min(w + widthStep, newWidth) : std::max(w - widthStep, newWidth);
        frame(w, oldHeight, true, widthStep);
    }
    const int64_t heightStep = StepFor(newHeight - oldHeight, step);
    for (int64_t h = oldHeight; h != newHeight;)
    {
        h = h < newHeight ? std::min(h + heightStep, newHeight)
                          : std::max(h - heightStep, newHeight);
        frame(newWidth, h, false, heightStep);
    }
}

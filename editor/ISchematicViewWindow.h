// What the schematic view model (CSchematicModifier) asks of the window that shows it, and of
// the module navigator and the info pane beside it. The view model holds each as a pointer
// (not owned) and calls only these operations; the editor window implements the first, the
// navigator and the info pane the others, and tests hand in recording fakes.
#pragma once

#include "platform/gdiplus/GdiPlusTypes.h"

namespace Gdiplus
{
class Graphics;
}

class CSchematicModifier;

class ISchematicViewWindow
{
  public:
    virtual ~ISchematicViewWindow() = default;
    // Repaint everything; repaint a rectangle of schematic pixels.
    virtual void Redraw() = 0;
    virtual void RedrawSelection(const Gdiplus::RectF& schematicRect) = 0;
    // Paint the module in view into the back buffer again.
    virtual void RenderBackBuffer() = 0;
    // The zoom changed from oldZoom to the requested zoom: move the view origin so that the
    // centre of the client area (or of the selection) stays in place, and repaint.
    virtual void RecentreAfterZoom(float oldZoom, float requestedZoom) = 0;
    virtual void ResetPanelEditArea() = 0;
    virtual void RefreshToolboxList() = 0;
    // A Graphics to measure text with (the window's); null measures without a surface.
    virtual Gdiplus::Graphics* GetMeasuringGraphics() = 0;
};

// The navigator's thumbnail of one module of the path; deleting it makes the navigator render
// the module again.
class NavigatorThumbnail
{
  public:
    virtual ~NavigatorThumbnail() = default;
};

class ISchematicNavigator
{
  public:
    virtual ~ISchematicNavigator() = default;
    // The navigator shows this view model's path (null: none any more).
    virtual void AttachViewModel(CSchematicModifier* model) = 0;
    // Scrolls path entry `index` into sight, animated or at once.
    virtual void EnsureVisible(int index, bool animate) = 0;
    // Mode 0 renders every thumbnail again, mode 1 the current entry's.
    virtual void Refresh(int mode) = 0;
    virtual void SetSuspended(bool suspended) = 0;
};

class ISchematicInfoPane
{
  public:
    virtual ~ISchematicInfoPane() = default;
    virtual void AttachViewModel(CSchematicModifier* model) = 0;
    virtual void ShowZoom(float zoom) = 0;
};

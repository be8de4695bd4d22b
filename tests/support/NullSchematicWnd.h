// An editor window for the engine that does nothing: every request is taken and dropped, it
// has no selection and a client area of 0 x 0. Test doubles derive from it and record what
// their test looks at.
#pragma once

#include "engine/ISchematicWnd.h"

struct NullSchematicWnd : ISchematicWnd
{
    bool IsVisible() override { return true; }
    void Redraw() override {}
    void RedrawItem(CInst*) override {}
    void RedrawItemRect(CInst*, const PixelRect&) override {}
    void RedrawItemConnectors(CInst*, bool) override {}
    void Invalidate() override {}
    void SetCapture() override {}
    void ReleaseCapture() override {}
    void RefreshNavigator(int) override {}
    Gdiplus::RectF GetSelectionClientRect() override { return Gdiplus::RectF(); }
    void RedrawRect(const Gdiplus::RectF&) override {}
    PixelRect GetClientRect() override { return PixelRect(); }
};

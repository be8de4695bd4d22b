// A holding module with a properties view, for the properties-panel tests: its module GUI and
// the "Properties" sender that the parts of open panels below it join. It adds components,
// draws the view at zoom 8 and presses on it.
#pragma once

#include "engine/CMouseEventInfo.h"
#include "engine/ComponentFactory.h"
#include "schematic/CInstModuleGui.h"
#include "schematic/CInstWirelessOut.h"
#include "tests/gdiplus/PictureRig.h"
#include "tests/support/ModelTestComponents.h"

#include <gtest/gtest.h>

#include <memory>

namespace paneltest
{
struct Holder
{
    static constexpr float kZoom = 8.0f;

    Holder()
    {
        using modeltest::Place;
        module =
            static_cast<CInstCustom*>(Place(t.root, CreateComponent(t.root, 1, &t.engine, 0, 0)));
        Place(module, CreateComponent(module, CInstModuleGui::kPropertiesTypeId, &t.engine, 2, 2));
        sender = static_cast<CInstWirelessOut*>(
            Place(module, CreateComponent(module, CInstWirelessOut::kTypeId, &t.engine, 8, 2)));
        sender->m_caption = "Properties";
        sender->SetInputType(0, kConnectorTypeView);
    }
    template <class T> T* Add(int typeId)
    {
        CInst* c = CreateComponent(module, typeId, &t.engine, 10, 10);
        EXPECT_NE(c, nullptr) << typeId;
        return dynamic_cast<T*>(modeltest::Place(module, c));
    }
    // The properties view drawn at zoom 8 with its top left at the canvas origin.
    std::unique_ptr<rig::Canvas> Draw(int w = 200, int h = 100)
    {
        auto canvas = std::make_unique<rig::Canvas>(w, h);
        sender->L2R_Draw(t.engine.NewStamp(), &canvas->g, 0, 0, kZoom, 0, nullptr);
        return canvas;
    }
    // A left press at a point of the properties view (grid units).
    void Press(float x, float y)
    {
        CMouseEventInfo event(kMouseLeftDown, x, y, kZoom);
        sender->L2R_MouseEvent(t.engine.NewStamp(), &event, 0);
    }
    modeltest::TestEngine t;
    CInstCustom* module;
    CInstWirelessOut* sender;
};
} // namespace paneltest

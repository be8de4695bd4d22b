// The schematic view's whole paint (the module in view without its selection, then the
// selection over it) of a fixed schematic: catalogue components with their symbols, names and
// connector dots, text components, links that share connectors (their order ticks), a curved
// link through bend points and a link flagged at the trigger limit, at two zooms and origins.
// The pictures are goldens stored from the paint as it was before its drawing was made
// cheaper: any change of what the paint draws, however small, shows here.
#include "tests/gdiplus/PictureRig.h"
#include "tests/support/SchematicViewSupport.h"

#include "catalogue/ComponentFactory.h"
#include "editor/CSchematicModifier.h"
#include "engine/CSynth.h"
#include "schematic/CInstCustom.h"
#include "schematic/CLink.h"
#include "schematic/CLinkPoints.h"
#include "schematic/CSchematicLink.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace
{
using Gdiplus::PointF;
using Gdiplus::RectF;

constexpr int kFloatInv = 305; // one Float input, one Float output

struct Scene
{
    Scene()
    {
        t.engine.SetViewedModule(t.root);
        std::mt19937 random(64);
        std::uniform_int_distribution<int> x(0, 70), y(0, 42);
        for (int i = 0; i < 40; ++i)
            components.push_back(modeltest::Place(
                t.root, CreateComponent(t.root, kFloatInv, &t.engine, x(random), y(random))));
        std::uniform_int_distribution<int> pick(0, static_cast<int>(components.size()) - 1);
        for (int i = 0; i < 80; ++i)
        {
            CInst* from = components[static_cast<size_t>(pick(random))];
            CInst* to = components[static_cast<size_t>(pick(random))];
            if (from != to)
                CSchematicItem(from).CreateLink(1, CSchematicItem(to), 0, false);
        }
        // Text components (a multi-line edit and an edit box) among them.
        for (int16_t id : {int16_t(11), int16_t(236)})
            if (CInst* c = CreatePrimitiveIfAllowed(id))
            {
                c->m_x = static_cast<uint16_t>(id == 11 ? 30 : 50);
                c->m_y = 20;
                modeltest::Place(t.root, c);
            }
        CLink* curved =
            CSchematicItem(components[0]).CreateLink(1, CSchematicItem(components[1]), 0, false);
        curved->m_pPoints = new CLinkPoints;
        curved->m_pPoints->AddPoint(20, 44);
        curved->m_pPoints->AddPoint(60, 4);
        CLink* flagged =
            CSchematicItem(components[2]).CreateLink(1, CSchematicItem(components[3]), 0, false);
        flagged->m_flags |= CLink::kFlagTriggerLimit;
        view.AttachSynth(&t.engine);
        view.SetSelected(CSchematicItem(components[4]), true);
    }
    modeltest::TestEngine t;
    viewtest::RecordingViewWindow window;
    CSchematicModifier view{&window};
    std::vector<CInst*> components;
};

TEST(SchematicPaintGolden, TheWholePaintDrawsTheSamePixels)
{
    viewtest::RunModeScope mode(kRunModeEditor);
    Scene s;
    struct Case
    {
        const char* name;
        int16_t zoom;
        PointF origin;
    };
    const Case cases[] = {
        {"schematic_paint_z8", 8, PointF(0, 0)},
        {"schematic_paint_z12_scrolled", 12, PointF(96, 60)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        s.t.root->m_zoom = c.zoom;
        s.view.SetViewOrigin(c.origin);
        rig::Canvas canvas(640, 400);
        const RectF client(0, 0, 640, 400);
        s.view.PaintModule(&canvas.g, client);
        s.view.Paint(&canvas.g, client, true, false, true, false);
        canvas.g.Flush();
        rig::ExpectGolden(canvas, c.name);
    }
}
} // namespace

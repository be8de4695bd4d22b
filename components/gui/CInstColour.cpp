// The colour sources. The colour dialog runs on the UI loop (the click or trigger returns at
// once); its answer is recorded there under the engine lock, while the component still lives.
#include "components/gui/CInstColour.h"

#include "components/strings/StringComponent.h"
#include "engine/CInstInput.h"
#include "engine/CMouseEventInfo.h"
#include "engine/CSynth.h"
#include "gui/DrawingFunctions.h"
#include "platform/dialogs/DialogService.h"
#include "platform/mfc/CArchive.h"
#include "resources/StringResources.h"
#include "schematic/CInstCustom.h"

#include <optional>

namespace
{
// Two sources of a colour: one stores it and changes it through a swatch or a properties panel,
// the other asks for it on a trigger. Both open the dialog through PostColourDialog and pass the
// answer to RecordStateChange as a state object; SetData stores the colour from such an object and
// fires the colour output. The first keeps full ARGB, the second a colour reference to which alpha
// is added on each pull.
constexpr int kAlphaInput = 1;
constexpr int kInitialColourInput = 2;
constexpr int kColourOutput = 0;
constexpr int kOkOutput = 1;
constexpr int kCancelOutput = 2;

// Asks for a colour on the UI loop; `chosen` runs there with the answer, while the component
// lives.
void PostColourDialog(const dialogsupport::LifeToken& life,
                      const kestrune::ColourDialogRequest& request,
                      std::function<void(std::optional<uint32_t>)> chosen)
{
    // Shared by the two callbacks, which run after this function has returned. It stays empty on a
    // cancel, so picking black (reference 0) still counts as an answer.
    auto answer = std::make_shared<std::optional<uint32_t>>();
    dialogsupport::PostDialogFor(
        life,
        [request, answer]
        {
            uint32_t ref = 0;
            if (kestrune::Dialogs().RunColourDialog(request, &ref))
                *answer = ref;
        },
        [chosen = std::move(chosen), answer] { chosen(*answer); });
}
} // namespace

// ---- the colour ----

CInstColour::CInstColour(int16_t typeId, CSynth*, CInstCustom* parent, int x, int y)
    : CInstProperty(typeId, nullptr, parent, x, y)
{
}

CString CInstColour::GetName()
{
    return LoadResourceString(20921);
}

CString CInstColour::GetHelp()
{
    return LoadResourceString(20920);
}

ColourValue* CInstColour::R2L_GetColor(uint32_t, int)
{
    return &m_colour;
}

void CInstColour::DrawAt(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom)
{
    CInstProperty::DrawAt(g, pos, zoom);
    if (!g)
        return;
    Gdiplus::SolidBrush swatch{Gdiplus::Color(m_colour.argb)};
    // Must cover the same area as HitTest. At position (10, 10) and zoom 8 the swatch starts at
    // (90, 96) and is 20 x 16.
    FillRoundedRect(
        g, &swatch,
        Gdiplus::RectF((pos.X + 1.25f) * zoom, (pos.Y + 2.0f) * zoom, 2.5f * zoom, 2.0f * zoom),
        zoom);
}

HitRecord* CInstColour::HitTest(Gdiplus::PointF point)
{
    // The right and bottom edges are outside: x = 1.25 hits, x = 3.75 does not.
    if (point.X >= 1.25f && point.X < 3.75f && point.Y >= 2.0f && point.Y < 4.0f)
    {
        m_hit = -1;
        return reinterpret_cast<HitRecord*>(&m_hit);
    }
    return nullptr;
}

void CInstColour::OnSchematicMouse(CMouseEventInfo& event)
{
    if (event.m_kind != kMouseLeftDown)
        return;
    kestrune::ColourDialogRequest request;
    // For example 0x80FF4000 becomes 0x000040FF, and would come back as 0xFFFF4000.
    request.initial = ColourToColorRef(m_colour.argb);
    // The callback uses this long after the click has returned, so it is tied to m_life.
    PostColourDialog(m_life, request,
                     [this](std::optional<uint32_t> ref)
                     {
                         if (!ref)
                             return;
                         RecordStateChange(new CColorEditStateData(int32_t(*ref)));
                         if (IsInViewedModule())
                             GetSynth()->RedrawItem(nullptr, false, nullptr, false, false);
                     });
}

CStateData* CInstColour::GetData()
{
    return new CColorEditStateData(int32_t(ColourToColorRef(m_colour.argb)));
}

void CInstColour::SetData(CStateData* state)
{
    // A state of another class is ignored, including that of CInstColourDialog, which holds the
    // same kind of field.
    auto* colour = dynamic_cast<CColorEditStateData*>(state);
    if (!colour)
        return;
    // Stored before the panel and the output are triggered, so whatever pulls the colour in
    // response gets the new one.
    m_colour.argb = ColorRefToColour(uint32_t(colour->m_colorRef));
    if (m_bShowProperties && m_pPropertiesPanel && m_pPropertiesPanel->GetModule())
        m_pPropertiesPanel->TriggerModule(NewStamp(), 0);
    kestrune::TriggerOutput(this, kColourOutput, NewStamp());
}

void CInstColour::OnPropertyChanged(uint32_t stamp, int, int)
{
    // The stamp is remembered, so a change that arrives again under the same stamp is handled
    // once.
    if (!m_pPropertiesPanel || !SetIntIfChanged(int32_t(stamp), &m_panelStamp))
        return;
    CInstCustom* panel = m_pPropertiesPanel->GetModule();
    // Takes the panel's colour whole, alpha included. If the panel gives none, the present colour
    // stays but the output still fires.
    if (ColourValue* colour = panel ? panel->R2L_GetColor(stamp, 0) : nullptr)
        m_colour = *colour;
    kestrune::TriggerOutput(this, kColourOutput, stamp);
    if (IsInViewedModule())
        GetSynth()->RedrawItem(this, false, nullptr, false, false);
}

void CInstColour::CreatePropertiesPanel()
{
    FillPanelFromResource(kPanelResourceId);
}

void CInstColour::LoadBinData(CArchive& ar, int16_t version)
{
    // From version 59 the base class reads the panel part ahead of the colour. Older data has only
    // the flag here, and what it holds of a panel comes after the colour.
    if (version >= 59)
        CInstProperty::LoadBinData(ar, version);
    else
        ar >> m_bShowProperties;
    uint8_t a = 0, r = 0, g = 0, b = 0;
    ar >> a >> r >> g >> b;
    // The bytes run from alpha down to blue, so 80 FF 40 00 gives 0x80FF4000. SaveBinData must
    // keep this order.
    m_colour.argb = uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
    if (version < 54)
    {
        // These versions have no panel data to read, so a shown panel gets a fresh record.
        if (m_bShowProperties)
            CreatePanelRecord();
    }
    else if (version < 59)
    {
        // Versions 54 to 58 store a second flag and, if it is set, the panel itself. Both must be
        // read after the colour bytes to stay in step with the archive.
        bool hasPanel = false;
        ar >> hasPanel;
        if (hasPanel)
        {
            CreatePanelRecord()->Load(ar, version);
            RegisterWithParentModule();
        }
    }
}

void CInstColour::SaveBinData(CArchive& ar)
{
    // The base part goes first, as LoadBinData expects from version 59 on.
    CInstProperty::SaveBinData(ar);
    const uint32_t c = m_colour.argb;
    ar << uint8_t(c >> 24) << uint8_t(c >> 16) << uint8_t(c >> 8) << uint8_t(c);
}

// ---- the colour dialog ----

CInstColourDialog::CInstColourDialog(int16_t typeId, CSynth*, CInstCustom* parent, int x, int y)
    : CInst(typeId, nullptr, parent, x, y)
{
}

CString CInstColourDialog::GetName()
{
    return LoadResourceString(20945);
}

CString CInstColourDialog::GetHelp()
{
    return LoadResourceString(20944);
}

void CInstColourDialog::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (inIndex != 0)
        return;
    kestrune::ColourDialogRequest request;
    CInstInput* initial = GetInput(kInitialColourInput);
    if (ColourValue* colour = initial ? initial->R2L_GetColor(stamp) : nullptr)
        request.initial = ColourToColorRef(colour->argb);
    request.owner = dialogsupport::OwnerWindow(this);
    PostColourDialog(m_life, request,
                     [this, stamp](std::optional<uint32_t> ref)
                     {
                         if (!ref)
                         {
                             // A cancel records no state; it goes on with the stamp of the trigger
                             // that opened the dialog.
                             kestrune::TriggerOutput(this, kCancelOutput, stamp);
                             return;
                         }
                         // Applied at once without an editor window, so OK never lies.
                         RecordStateChange(new CColorDialogStateData(int32_t(*ref)));
                         // Fired after the state change, so a chain on the OK output can pull the
                         // chosen colour.
                         kestrune::TriggerOutput(this, kOkOutput, NewStamp());
                         dialogsupport::RedrawEditorWindow(this);
                     });
}

ColourValue* CInstColourDialog::R2L_GetColor(uint32_t, int)
{
    uint32_t alpha = 255;
    // Pulled on every read, so a changed alpha needs no new dialog. Values wrap and are not
    // clamped: 256 gives 0 and -1 gives 255.
    if (dialogsupport::IsLinked(this, kAlphaInput))
        alpha = uint32_t(kestrune::PullInt(this, kAlphaInput, NewStamp())) & 0xFF;
    // ColorRefToColour returns an opaque colour, so its alpha is masked off first. Alpha 128 with
    // reference 0x000040FF gives 0x80FF4000.
    m_colour.argb = alpha << 24 | (ColorRefToColour(m_colorRef) & 0x00FFFFFF);
    return &m_colour;
}

CStateData* CInstColourDialog::GetData()
{
    return new CColorDialogStateData(int32_t(m_colorRef));
}

void CInstColourDialog::SetData(CStateData* state)
{
    auto* colour = dynamic_cast<CColorDialogStateData*>(state);
    if (!colour)
        return;
    m_colorRef = uint32_t(colour->m_colorRef);
    kestrune::TriggerOutput(this, kColourOutput, NewStamp());
}

void CInstColourDialog::LoadBinData(CArchive& ar, int16_t)
{
    uint8_t r = 0, g = 0, b = 0;
    // Only red, green and blue are stored; the alpha belongs to the input.
    ar >> r >> g >> b;
    m_colorRef = r | uint32_t(g) << 8 | uint32_t(b) << 16;
}

void CInstColourDialog::SaveBinData(CArchive& ar)
{
    // Each cast keeps the low byte, so 0x000040FF is written as FF 40 00.
    ar << uint8_t(m_colorRef) << uint8_t(m_colorRef >> 8) << uint8_t(m_colorRef >> 16);
}

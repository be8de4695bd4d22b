// The stand-in for retired component types: which replacement module each old id loads, and
// how each old payload is consumed. A payload that belongs to an inner component is read by
// the first component of that type in the replacement (depth first); while the replacement
// cannot hold it yet (the four transforms have no class), the payload is skipped by its known
// layout, so the components after it still load in step.
#include "components/retired/CInstDeprecated.h"

#include "engine/CInstInput.h"
#include "engine/ComponentFactory.h"
#include "gui/GuiValues.h"
#include "platform/mfc/CArchive.h"
#include "schematic/CInstModuleGui.h"

#include <algorithm>
#include <cstdint>

namespace
{
// Old type id -> replacement MODULE resource; every id not listed loads 4500 ("Dummy").
constexpr int kReplacements[][2] = {
    {7, 4549},   {13, 4517},  {26, 4553},  {28, 4515},  {34, 4552},  {45, 4518},   {46, 4519},
    {47, 4523},  {48, 4553},  {49, 4529},  {50, 4501},  {68, 4530},  {71, 4502},   {79, 4523},
    {120, 4537}, {121, 4537}, {124, 4537}, {146, 4556}, {156, 4527}, {159, 4514},  {163, 4562},
    {175, 4531}, {176, 4532}, {177, 4535}, {178, 4561}, {179, 4520}, {183, 4528},  {184, 4507},
    {185, 4509}, {186, 4508}, {191, 4526}, {192, 4525}, {204, 4550}, {217, 4515},  {260, 4533},
    {279, 4534}, {284, 4524}, {341, 4540}, {342, 4541}, {349, 4542}, {363, 4545},  {368, 4521},
    {377, 4512}, {379, 4543}, {442, 4551}, {452, 4544}, {461, 4516}, {471, 4513},  {479, 4557},
    {480, 4558}, {482, 4511}, {491, 4510}, {503, 4560}, {504, 4559}, {519, 4522},  {527, 4538},
    {528, 4546}, {540, 4536}, {560, 4539}, {581, 4503}, {582, 4504}, {591, 4554},  {608, 4546},
    {621, 4538}, {640, 4505}, {644, 4506}, {657, 4548}, {660, 4547}, {1190, 4555},
};
constexpr int kGenericReplacement = 4500;

constexpr int kModuleGuiType = CInstModuleGui::kFrontPanelTypeId;
constexpr int kFftType = 1195;

// Old id -> the inner component type that reads its payload.
constexpr int kPayloadReaders[][2] = {
    {146, kModuleGuiType}, {479, kFftType}, {480, 1196}, {503, 1197}, {504, 1198}};

// The old GUI component's panel sat inside its box with these margins (grid units): one on
// the left and three on the right, one above and one below.
constexpr float kOldGuiExtraWidth = 4.0f;
constexpr float kOldGuiExtraHeight = 2.0f;

// Reads and drops up to `count` bytes, in pieces of at most 100; stops at the end of the data.
void Skip(CArchive& ar, uint64_t count)
{
    uint8_t buffer[100];
    while (count > 0)
    {
        const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(count, sizeof buffer));
        if (ar.Read(buffer, piece) < piece)
            return;
        count -= piece;
    }
}

// An int32 count n, then n elements of elementSize bytes (none for n <= 0).
void SkipCounted(CArchive& ar, uint64_t elementSize)
{
    const int32_t n = ar.ReadValue<int32_t>();
    if (n > 0)
        Skip(ar, static_cast<uint64_t>(n) * elementSize);
}

} // namespace

CInstDeprecated::CInstDeprecated(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInstCustom(kTypeId, engine, parent, x, y), m_deprecatedType(typeId)
{
    LoadFromResource(GetReplacementModuleId());
    // The resource's record brought a position of its own.
    m_x = static_cast<uint16_t>(x);
    m_y = static_cast<uint16_t>(y);
    if (m_deprecatedType == 146 || m_deprecatedType == 178)
        QueueForAfterLoad();
}

int CInstDeprecated::GetReplacementModuleId(int oldTypeId)
{
    for (const auto& row : kReplacements)
        if (row[0] == oldTypeId)
            return row[1];
    return kGenericReplacement;
}

int CInstDeprecated::GetPayloadReaderType(int oldTypeId)
{
    for (const auto& row : kPayloadReaders)
        if (row[0] == oldTypeId)
            return row[1];
    return 0;
}

void CInstDeprecated::LoadBin(CArchive& ar, int16_t version)
{
    const CString replacementCaption = m_caption;
    CInst::LoadBin(ar, version);
    if (m_caption.IsEmpty())
        m_caption = replacementCaption;
    ConsumeOldPayload(ar, version);
}

void CInstDeprecated::ConsumeOldPayload(CArchive& ar, int16_t version)
{
    if (const int readerType = GetPayloadReaderType(m_deprecatedType))
    {
        if (CInst* reader = FindComponentByType(readerType))
            reader->LoadBinData(ar, version);
        else if (readerType != kModuleGuiType) // its replacement always holds the module GUI
        {
            // The four transforms store their two result arrays.
            SkipCounted(ar, 4);
            SkipCounted(ar, 4);
        }
        return;
    }
    switch (m_deprecatedType)
    {
    case 26:
    case 48:
        Skip(ar, 8);
        break;
    case 50:
        Skip(ar, 24);
        break;
    case 71:
        Skip(ar, 12);
        break;
    case 120:
        SkipCounted(ar, 4);
        SkipCounted(ar, 4);
        break;
    case 156:
        SkipCounted(ar, 8);
        break;
    default:
        break;
    }
}

void CInstDeprecated::ReLinkStreamInputs()
{
    if (m_deprecatedType == 146)
        SizeModuleGuiToArea();
    else if (m_deprecatedType == 178)
        if (CInst* fft = FindComponentByType(kFftType))
            fft->L2R_TriggerId(NewStamp(), 2);
}

void CInstDeprecated::SizeModuleGuiToArea()
{
    auto* gui = dynamic_cast<CInstModuleGui*>(FindComponentByType(kModuleGuiType));
    CInstInput* input = GetInput(1);
    // An unlinked area input answers no area: the GUI keeps the size it loaded with.
    const AreaValue* area = input ? input->R2L_GetArea(NewStamp()) : nullptr;
    if (!gui || !area)
        return;
    gui->m_moduleWidth = area->width + kOldGuiExtraWidth;
    gui->m_moduleHeight = area->height + kOldGuiExtraHeight;
    gui->SetBodyRect(Gdiplus::RectF(area->x, area->y, area->width, area->height), true);
}

void RegisterRetiredFamily(ComponentClassRegistry& registry)
{
    KESTRUNE_REGISTER_CLASS(registry, CInstDeprecated);
}

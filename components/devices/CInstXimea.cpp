// The Ximea camera component (see CInstXimea.h).
#include "components/devices/CInstXimea.h"

#include "components/values/ComponentTexts.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "platform/dll/VendorLibrary.h"
#include "platform/gdiplus/Bitmap.h"

#include <algorithm>
#include <vector>

// Drives one camera through calls looked up by name in the vendor library, and holds at most one
// camera handle and one bitmap. Opening drops the old image and handle, opens the camera and sends
// the linked settings. A grab copies the frame into a new bitmap, which replaces the old one only
// once it is complete. Apart from opening and closing, L2R_TriggerId does nothing without a
// handle, so input 1 has to succeed before settings or grabs have an effect.
KESTRUNE_COMPONENT_TEXTS(CInstXimea, 26325, 26324)

namespace
{
// The camera API's image record: its size (64), the buffer and its size, the format code and
// the frame's width and height, then fields not used here.
struct XimeaImage
{
    uint32_t size;
    void* bp;
    uint32_t bpSize;
    int32_t format;
    uint32_t width;
    uint32_t height;
    uint8_t rest[32];
};
// With 8-byte pointers the sum is 4 + 4 padding + 8 + four fields of 4 + 32 = 64. Any change to
// the fields must keep this layout, as the library writes into the record.
static_assert(sizeof(XimeaImage) == 64);

using OpenCall = int (*)(uint32_t, void**);
using CloseCall = int (*)(void*);
using SetParamCall = int (*)(void*, const char*, void*, uint32_t, int);
using GetImageCall = int (*)(void*, uint32_t, XimeaImage*);

// The longest wait handed to xiGetImage. The grab runs on the window thread, so a larger value can
// hold up the window for longer.
constexpr uint32_t kGrabTimeoutMs = 1000;

const char* ParameterName(int inIndex)
{
    static const char* const kNames[] = {"width",    "height", "imgdataformat", "framerate",
                                         "exposure", "gain",   "downsampling"};
    // Input 4 maps to index 0 and input 10 to index 6. SendSetting passes the name on without a
    // null check, so it must be called for inputs 4 to 10 only.
    return inIndex >= 4 && inIndex <= 10 ? kNames[inIndex - 4] : nullptr;
}
} // namespace

CInstXimea::CInstXimea(int16_t, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInst(kTypeId, engine, parent, x, y)
{
}

CInstXimea::~CInstXimea()
{
    // The image goes without announcing it: the component's links are being taken down.
    delete m_image;
    m_image = nullptr;
    CloseCamera();
}

bool CInstXimea::TriggersOnInput(int inIndex)
{
    return inIndex >= 4 && inIndex <= 10;
}

int CInstXimea::GetRequiredLibraries()
{
    return 32;
}

Gdiplus::Bitmap* CInstXimea::R2L_GetBitmap(uint32_t, int)
{
    // The component keeps ownership. The pointer is null before the first good grab and stops
    // being valid when the next grab succeeds or the camera is closed or opened again.
    return m_image;
}

bool CInstXimea::IsLinked(int inIndex)
{
    CInstInput* in = GetInput(inIndex);
    return in && !in->m_links.empty();
}

int CInstXimea::DownSampling(int value)
{
    if (value < 1)
        return 1;
    if (value > 4)
        return 4;
    // Only 1, 2 and 4 are sent: 3 becomes 2, 0 becomes 1 and 9 becomes 4.
    return value == 3 ? 2 : value;
}

void CInstXimea::DropImage()
{
    if (!m_image)
        return;
    Gdiplus::Bitmap* image = m_image;
    // The field is cleared before the trigger, so a receiver that reads the output gets null. The
    // bitmap is deleted after it, so one still holding the old pointer can let go first.
    m_image = nullptr;
    if (CInstOutput* out = GetOutput(0))
        out->L2R_TriggerId(NewStamp());
    delete image;
}

void CInstXimea::CloseCamera()
{
    if (!m_camera)
        return;
    if (const auto close = XimeaLibrary().Function<CloseCall>("xiCloseDevice"))
        close(m_camera);
    // The handle is forgotten even when the library's close call cannot be found.
    m_camera = nullptr;
}

void CInstXimea::Open(uint32_t stamp)
{
    DropImage();
    CloseCamera();
    CInstInput* in = GetInput(0);
    const int index = in ? in->R2L_GetInt(stamp) : 0;
    const auto open = XimeaLibrary().Function<OpenCall>("xiOpenDevice");
    void* camera = nullptr;
    // On any failure m_camera stays null, which makes L2R_TriggerId stop after Open returns.
    if (!open || open(static_cast<uint32_t>(index), &camera) != 0 || !camera)
        return;
    m_camera = camera;
    // Settings without a link are not sent, so the camera keeps its own values for them. The pixel
    // format, input 6, is sent from here alone.
    for (int setting = 4; setting <= 10; ++setting)
        if (IsLinked(setting))
            SendSetting(setting, stamp);
}

void CInstXimea::SendSetting(int inIndex, uint32_t stamp)
{
    const auto set = XimeaLibrary().Function<SetParamCall>("xiSetParam");
    CInstInput* in = GetInput(inIndex);
    if (!set || !in || !m_camera)
        return;
    const char* name = ParameterName(inIndex);
    // Frame rate and gain go as 4-byte floats with 1 as the last argument, the others as 4-byte
    // integers with 0. The frame rate is read as an integer first, so the type passed must follow
    // the variable sent and not the input.
    if (inIndex == 7 || inIndex == 9)
    {
        float value =
            inIndex == 7 ? static_cast<float>(in->R2L_GetInt(stamp)) : in->R2L_GetFloat(stamp);
        set(m_camera, name, &value, 4, 1);
        return;
    }
    int value = in->R2L_GetInt(stamp);
    if (inIndex == 6)
        value = std::clamp(value, 0, 3);
    else if (inIndex == 10)
        value = DownSampling(value);
    set(m_camera, name, &value, 4, 0);
}

void CInstXimea::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    // A new pixel format re-opens the camera. While it is closed, input 6 does nothing, because
    // Open reads the value later. If the library check fails, a camera that is already open stays
    // as it was.
    if (inIndex == 1 || (inIndex == 6 && m_camera))
    {
        if (!CheckXimeaLibrary(true, true))
            return;
        Open(stamp);
    }
    else if (inIndex == 2)
    {
        DropImage();
        CloseCamera();
    }
    if (!m_camera)
        return;
    if (inIndex == 3)
    {
        GrabImage();
        // The output fires even when the grab failed; receivers then find the earlier image, or
        // null if there was none.
        if (CInstOutput* out = GetOutput(0))
            out->L2R_TriggerId(stamp);
    }
    else if (inIndex >= 4 && inIndex <= 10 && inIndex != 6 && IsLinked(inIndex))
        SendSetting(inIndex, stamp);
}

Gdiplus::Bitmap* CInstXimea::BitmapOfFrame(const uint8_t* pixels, size_t size, int format,
                                           int width, int height)
{
    const int bytes = std::clamp(format, 0, 3) + 1;
    // Dividing the size avoids a product that could overflow, and the tests for zero come first,
    // so no division by zero occurs. For 640 x 480 at 3 bytes, 921600 gives 480 rows and passes;
    // one byte less gives 479 and returns null.
    if (width <= 0 || height <= 0 ||
        size / static_cast<size_t>(bytes) / static_cast<size_t>(width) <
            static_cast<size_t>(height))
        return nullptr;
    std::vector<uint32_t> words(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (size_t i = 0; i < words.size(); ++i)
    {
        // There is no row padding, so the pixel's index alone gives its offset.
        const uint8_t* p = pixels + i * static_cast<size_t>(bytes);
        uint32_t grey;
        switch (bytes)
        {
        case 1: // the grey ramp of the palette
            words[i] = 0xFF000000u + p[0] * 0x010101u;
            break;
        case 2: // 16-bit grey, little-endian: its high byte
            // The low byte is dropped: the value 0x1234 is stored as 34 12 and gives grey 0x12, so
            // the word is 0xFF121212.
            grey = p[1];
            words[i] = 0xFF000000u + grey * 0x010101u;
            break;
        default: // B, G, R (and an unused fourth byte)
            words[i] = 0xFF000000u | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
            break;
        }
    }
    // Indexed by bytes per pixel less one. The pixel words are 32-bit in all four cases; this is
    // the format passed along with them.
    static const Gdiplus::PixelFormat kFormats[] = {
        Gdiplus::PixelFormat8bppIndexed, Gdiplus::PixelFormat16bppGrayScale,
        Gdiplus::PixelFormat24bppRGB, Gdiplus::PixelFormat32bppRGB};
    auto* bitmap = new Gdiplus::Bitmap(1, 1);
    bitmap->Assign(width, height, std::move(words), kFormats[bytes - 1]);
    return bitmap;
}

void CInstXimea::GrabImage()
{
    if (!CheckXimeaLibrary(true, true) || !m_camera)
        return;
    const auto grab = XimeaLibrary().Function<GetImageCall>("xiGetImage");
    if (!grab)
        return;
    XimeaImage image{};
    // The library is told the record's size, so this must be set before the call.
    image.size = sizeof image;
    if (grab(m_camera, kGrabTimeoutMs, &image) != 0 || !image.bp)
        return;
    Gdiplus::Bitmap* copy =
        BitmapOfFrame(static_cast<const uint8_t*>(image.bp), image.bpSize, image.format,
                      static_cast<int>(image.width), static_cast<int>(image.height));
    if (!copy)
        return;
    // The old image goes only now, so a grab that fails at any earlier step leaves it in place.
    // The caller triggers the output.
    delete m_image;
    m_image = copy;
}

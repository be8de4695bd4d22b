// CInstXimea (type 1024): still images from a Ximea camera through its API library
// (libm3api.so.2, else libm3api.so; probed by CheckXimeaLibrary, the calls go to the same
// library). Input 1 opens camera input 0 and sends the linked settings (4 width, 5 height,
// 6 pixel format 0 mono 8, 1 mono 16, 2 RGB 24, 3 RGB 32, 7 frame rate, 8 exposure, 9 gain,
// 10 down-sampling 1, 2 or 4), input 2 closes, input 3 grabs one image onto output 0. A
// change of input 6 while open re-opens the camera. Images are copied out of the camera's
// buffer into a bitmap of their own (the camera reuses its buffer). Window thread only;
// nothing of its own is saved.
#pragma once

#include "engine/CInst.h"

#include <memory>

namespace Gdiplus
{
class Bitmap;
}

class CInstXimea : public CInst
{
  public:
    static constexpr int kTypeId = 1024;
    CInstXimea(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstXimea() override;
    const char* GetRuntimeClassName() const override { return "CInstXimea"; }
    CString GetName() override;
    CString GetHelp() override;
    bool TriggersOnInput(int inIndex) override;
    int GetRequiredLibraries() override;
    Gdiplus::Bitmap* R2L_GetBitmap(uint32_t stamp, int outIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;

    virtual void GrabImage();
    bool IsOpen() const { return m_camera != nullptr; }

    // The value sent for a down-sampling input.
    static int DownSampling(int value);
    // A bitmap of a camera frame (format code 0 to 3, rows packed); null for a bad size.
    static Gdiplus::Bitmap* BitmapOfFrame(const uint8_t* pixels, size_t size, int format, int width,
                                          int height);

  private:
    void Open(uint32_t stamp);
    void CloseCamera();
    void DropImage();
    void SendSetting(int inIndex, uint32_t stamp);
    bool IsLinked(int inIndex);

    void* m_camera = nullptr;
    Gdiplus::Bitmap* m_image = nullptr;
};

// CInstHttpGet (653): a trigger at input 1 downloads the resource at the URL of input 0 in the
// background and, when the download is complete and good, decodes it as an image and outputs
// it as a bitmap (output 0). A trigger while a download runs is ignored.
//
// The download kit is our own: a worker thread runs the libcurl transfer (http and https only,
// redirects too, TLS checks on, a size cap; components/net/HttpTransfer.h) and fills a receive
// buffer under its lock; a 500 ms monitor timer on the UI loop appends what arrived to the
// component's temporary file (mkstemp, prefix "t", in the temporary folder) and, once the
// worker has ended, flushes the rest first and then checks the result: good on status 200 or
// 206 when the body was read to its end without a length, or the file holds the length given.
// A good download is decoded (bytes that are no image give a bitmap that failed to load, output
// all the same); anything else leaves the previous bitmap. No Referer is sent. The temporary
// file goes with the component. Nothing is saved.
#pragma once

#include "engine/CInst.h"
#include "engine/WindowsTimer.h"

#include <memory>
#include <string>
#include <vector>

class CInstHttpGet : public CInst, public IWindowsTimer
{
  public:
    static constexpr int kTypeId = 653;
    static constexpr int kMonitorPeriodMs = 500;
    // The certificate authorities that https peers are checked against: a PEM file, or empty
    // for the system's store.
    static void SetCaFile(const std::string& path);

    CInstHttpGet(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstHttpGet() override;
    const char* GetRuntimeClassName() const override { return "CInstHttpGet"; }
    CString GetName() override;
    CString GetHelp() override;
    bool TriggersOnInput(int) override { return false; }
    Gdiplus::Bitmap* R2L_GetBitmap(uint32_t stamp, int outIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void OnWindowsTimer(WindowsTimerEntry* entry) override;

    void StartDownload();
    bool IsBusy() const { return m_busy; }
    const std::string& GetTempFile() const { return m_tempFile; }

  private:
    struct Download;
    void FlushReceived();
    void OnDownloadFinished();
    void StopMonitor();
    void DropDownload();

    std::string m_tempFile;
    std::unique_ptr<Download> m_download;
    WindowsTimerEntry* m_monitor = nullptr;
    std::unique_ptr<Gdiplus::Bitmap> m_bitmap;
    std::vector<uint8_t> m_fileData;
    bool m_busy = false;
};

// The HID backend over hidapi's hidraw library (the only file that includes its header).
#include "platform/hid/HidBackend.h"

#include <hidapi/hidapi.h>

#include <atomic>
#include <cstdio>
#include <cwchar>
#include <mutex>

namespace kestrune
{
namespace
{
// Wide text of the HID strings to the 8-bit text of the program (characters above 255
// become '?').
std::string Narrow(const wchar_t* text)
{
    std::string out;
    for (; text && *text; ++text)
        out.push_back(*text < 256 ? static_cast<char>(*text) : '?');
    return out;
}

class HidapiDevice final : public IHidDevice
{
  public:
    explicit HidapiDevice(hid_device* device) : m_device(device) {}
    ~HidapiDevice() override { hid_close(m_device); }
    bool Write(const uint8_t* report, size_t count) override
    {
        return hid_write(m_device, report, count) >= 0;
    }
    int Read(uint8_t* report, size_t capacity, int timeoutMs) override
    {
        if (capacity < 2)
            return -1;
        // Unnumbered reports arrive without their id: read behind byte 0 and put it back.
        const int n = hid_read_timeout(m_device, report + 1, capacity - 1, timeoutMs);
        if (n <= 0)
            return n;
        report[0] = 0;
        return n + 1;
    }

  private:
    hid_device* m_device;
};

class HidapiBackend final : public IHidBackend
{
  public:
    std::vector<HidDeviceInfo> Enumerate() override
    {
        std::vector<HidDeviceInfo> devices;
        if (!Init())
            return devices;
        hid_device_info* list = hid_enumerate(0, 0);
        for (hid_device_info* d = list; d; d = d->next)
            devices.push_back({d->path ? d->path : "",
                               MakeHidHardwareId(d->vendor_id, d->product_id, d->release_number),
                               Narrow(d->product_string), Narrow(d->manufacturer_string),
                               Narrow(d->serial_number)});
        hid_free_enumeration(list);
        return devices;
    }
    std::unique_ptr<IHidDevice> Open(const std::string& path) override
    {
        if (!Init())
            return nullptr;
        hid_device* device = hid_open_path(path.c_str());
        return device ? std::make_unique<HidapiDevice>(device) : nullptr;
    }

  private:
    bool Init()
    {
        std::call_once(m_once, [this] { m_ready = hid_init() == 0; });
        return m_ready;
    }
    std::once_flag m_once;
    bool m_ready = false;
};

std::atomic<IHidBackend*> g_backend{nullptr};
} // namespace

IHidBackend& GetHidBackend()
{
    static HidapiBackend system;
    IHidBackend* backend = g_backend.load();
    return backend ? *backend : system;
}

void SetHidBackend(IHidBackend* backend)
{
    g_backend = backend;
}

std::string MakeHidHardwareId(unsigned vendorId, unsigned productId, unsigned release)
{
    char text[64];
    std::snprintf(text, sizeof text, "HID\\VID_%04X&PID_%04X&REV_%04X", vendorId & 0xFFFF,
                  productId & 0xFFFF, release & 0xFFFF);
    return text;
}
} // namespace kestrune

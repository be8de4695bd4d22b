// The U3 bus over libusb-1.0 (the only file that includes its header).
#include "platform/labjack/U3Bus.h"

#include <libusb.h>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace kestrune
{
namespace
{
constexpr uint16_t kVendor = 0x0CD5, kProduct = 0x0003;
constexpr unsigned char kOut = 0x01, kIn = 0x82;
constexpr int kInterface = 0;
// A command answers within milliseconds; a device that says nothing for a second is stuck or
// gone, and the poll on the window thread must not wait longer.
constexpr unsigned kTimeoutMs = 1000;

std::string PathOf(libusb_device* device)
{
    char text[32];
    std::snprintf(text, sizeof text, "%03u-%03u", libusb_get_bus_number(device),
                  libusb_get_device_address(device));
    return text;
}

bool IsU3(libusb_device* device)
{
    libusb_device_descriptor descriptor{};
    return libusb_get_device_descriptor(device, &descriptor) == 0 &&
           descriptor.idVendor == kVendor && descriptor.idProduct == kProduct;
}

class LibusbPipes final : public IU3Pipes
{
  public:
    explicit LibusbPipes(libusb_device_handle* handle) : m_handle(handle) {}
    ~LibusbPipes() override
    {
        libusb_release_interface(m_handle, kInterface);
        libusb_close(m_handle);
    }
    bool Write(const uint8_t* packet, size_t count) override
    {
        int sent = 0;
        return libusb_bulk_transfer(m_handle, kOut, const_cast<uint8_t*>(packet),
                                    static_cast<int>(count), &sent, kTimeoutMs) == 0 &&
               sent == static_cast<int>(count);
    }
    int Read(uint8_t* packet, size_t capacity) override
    {
        int got = 0;
        if (libusb_bulk_transfer(m_handle, kIn, packet, static_cast<int>(capacity), &got,
                                 kTimeoutMs) != 0)
            return -1;
        return got;
    }

  private:
    libusb_device_handle* m_handle;
};

class LibusbBus final : public IU3Bus
{
  public:
    std::vector<std::string> Enumerate() override
    {
        std::vector<std::string> paths;
        ForEachU3(
            [&](libusb_device* device)
            {
                paths.push_back(PathOf(device));
                return false;
            });
        return paths;
    }
    std::unique_ptr<IU3Pipes> Open(const std::string& path) override
    {
        std::unique_ptr<IU3Pipes> pipes;
        ForEachU3(
            [&](libusb_device* device)
            {
                if (PathOf(device) != path)
                    return false;
                libusb_device_handle* handle = nullptr;
                if (libusb_open(device, &handle) != 0)
                    return true;
                libusb_set_auto_detach_kernel_driver(handle, 1);
                if (libusb_claim_interface(handle, kInterface) != 0)
                {
                    libusb_close(handle);
                    return true;
                }
                pipes = std::make_unique<LibusbPipes>(handle);
                return true;
            });
        return pipes;
    }

  private:
    // Calls visit for each U3 until it answers true.
    template <class F> void ForEachU3(F visit)
    {
        if (!Init())
            return;
        libusb_device** list = nullptr;
        const ssize_t count = libusb_get_device_list(m_context, &list);
        for (ssize_t k = 0; k < count; ++k)
            if (IsU3(list[k]) && visit(list[k]))
                break;
        if (list)
            libusb_free_device_list(list, 1);
    }
    // The context lives for the process, as the devices opened in it do.
    bool Init()
    {
        std::call_once(m_once, [this] { m_ready = libusb_init(&m_context) == 0; });
        return m_ready;
    }
    std::once_flag m_once;
    bool m_ready = false;
    libusb_context* m_context = nullptr;
};

std::atomic<IU3Bus*> g_bus{nullptr};
} // namespace

IU3Bus& GetU3Bus()
{
    static LibusbBus& system = *new LibusbBus; // never destroyed: open devices outlive statics
    IU3Bus* bus = g_bus.load();
    return bus ? *bus : system;
}

void SetU3Bus(IU3Bus* bus)
{
    g_bus = bus;
}
} // namespace kestrune

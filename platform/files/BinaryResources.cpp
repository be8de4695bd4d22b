// The process's registered binary resources.
#include "platform/files/BinaryResources.h"

#include <map>
#include <mutex>
#include <utility>

namespace kestrune
{
namespace
{
std::string Key(const std::string& type, const std::string& name)
{
    std::string key = type + '\n' + name;
    for (char& c : key)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return key;
}

struct Registry
{
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<const std::vector<uint8_t>>> blobs;
};

Registry& Resources()
{
    static Registry registry;
    return registry;
}
} // namespace

void RegisterBinaryResource(const std::string& type, const std::string& name,
                            std::vector<uint8_t> bytes)
{
    auto blob = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    std::lock_guard lock(Resources().mutex);
    Resources().blobs[Key(type, name)] = std::move(blob);
}

void UnregisterBinaryResource(const std::string& type, const std::string& name)
{
    std::lock_guard lock(Resources().mutex);
    Resources().blobs.erase(Key(type, name));
}

std::shared_ptr<const std::vector<uint8_t>> FindBinaryResource(const std::string& type,
                                                               const std::string& name)
{
    std::lock_guard lock(Resources().mutex);
    const auto it = Resources().blobs.find(Key(type, name));
    return it == Resources().blobs.end() ? nullptr : it->second;
}
} // namespace kestrune

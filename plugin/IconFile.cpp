#include "plugin/IconFile.h"

#include <cstring>

namespace
{
template <class T> T Get(const std::vector<uint8_t>& b, size_t at)
{
    T v;
    std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}
template <class T> void Put(std::vector<uint8_t>& b, T v)
{
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    b.insert(b.end(), p, p + sizeof v);
}
} // namespace

std::optional<IconDirectory> ParseIconFile(const std::vector<uint8_t>& bytes)
{
    if (bytes.size() < 6 || Get<uint16_t>(bytes, 0) != 0)
        return std::nullopt;
    IconDirectory directory;
    directory.type = Get<uint16_t>(bytes, 2);
    const uint16_t count = Get<uint16_t>(bytes, 4);
    if (directory.type != 1 || count == 0 || 6 + size_t(count) * 16 > bytes.size())
        return std::nullopt;
    for (uint16_t k = 0; k < count; ++k)
    {
        const size_t e = 6 + size_t(k) * 16;
        IconImage image{bytes[e],
                        bytes[e + 1],
                        bytes[e + 2],
                        bytes[e + 3],
                        Get<uint16_t>(bytes, e + 4),
                        Get<uint16_t>(bytes, e + 6),
                        Get<uint32_t>(bytes, e + 8),
                        Get<uint32_t>(bytes, e + 12)};
        if (uint64_t(image.offset) + image.bytes > bytes.size())
            return std::nullopt;
        directory.images.push_back(image);
    }
    return directory;
}

std::vector<uint8_t> BuildGroupIconResource(const IconDirectory& directory)
{
    std::vector<uint8_t> group;
    Put<uint16_t>(group, 0);
    Put<uint16_t>(group, directory.type);
    Put<uint16_t>(group, uint16_t(directory.images.size()));
    uint16_t id = 1;
    for (const IconImage& image : directory.images)
    {
        group.insert(group.end(), {image.width, image.height, image.colourCount, image.reserved});
        Put(group, image.planes);
        Put(group, image.bitCount);
        Put(group, image.bytes);
        Put(group, id++);
    }
    return group;
}

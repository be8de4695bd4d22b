// Sample conversions of the multichannel driver interface (see AsioSamples.h).
#include "platform/audio/AsioSamples.h"

#include "platform/audio/AudioDevices.h"

#include <cmath>
#include <cstring>

// Answers the size of the container, not the number of useful bits: kAsioInt32LSB18 takes 4 bytes.
// An unknown type gives 0, which ConvertFloatToAsio takes as a sign to write nothing.
int AsioSampleBytes(int32_t type)
{
    switch (type)
    {
    case kAsioInt16MSB:
    case kAsioInt16LSB:
        return 2;
    case kAsioInt24MSB:
    case kAsioInt24LSB:
        return 3;
    case kAsioInt32MSB:
    case kAsioFloat32MSB:
    case kAsioInt32MSB16:
    case kAsioInt32MSB18:
    case kAsioInt32MSB20:
    case kAsioInt32MSB24:
    case kAsioInt32LSB:
    case kAsioFloat32LSB:
    case kAsioInt32LSB16:
    case kAsioInt32LSB18:
    case kAsioInt32LSB20:
    case kAsioInt32LSB24:
        return 4;
    case kAsioFloat64MSB:
    case kAsioFloat64LSB:
        return 8;
    default:
        return 0;
    }
}

void ConvertAsioToFloat(int32_t type, const void* source, float* target, int count)
{
    if (!target || count <= 0)
        return;
    const auto* bytes = static_cast<const uint8_t*>(source);
    // No case matches -1, so a null source is never read and the target is filled with zeros.
    if (!bytes)
        type = -1;
    for (int i = 0; i < count; ++i)
    {
        float v = 0.0f;
        switch (type)
        {
        case kAsioInt16LSB:
        {
            int16_t s;
            // memcpy allows a source that is not aligned for the sample type; the bytes are taken
            // in the host's order.
            std::memcpy(&s, bytes + 2 * i, 2);
            v = static_cast<float>(s) / 32768.0f;
            break;
        }
        case kAsioInt24LSB:
        {
            const uint8_t* p = bytes + 3 * i;
            const uint32_t u = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                               (static_cast<uint32_t>(p[2]) << 16);
            // Moves the 24-bit sign into bit 31 and shifts back to extend it: FF FF FF gives
            // 0x00FFFFFF, then 0xFFFFFF00, then -1.
            const int32_t s = static_cast<int32_t>(u << 8) >> 8;
            v = static_cast<float>(s) / 8388608.0f;
            break;
        }
        case kAsioInt32LSB:
        {
            int32_t s;
            std::memcpy(&s, bytes + 4 * i, 4);
            v = static_cast<float>(static_cast<double>(s) / 2147483648.0);
            break;
        }
        case kAsioFloat32LSB:
            std::memcpy(&v, bytes + 4 * i, 4);
            break;
        // Types without a conversion, the MSB ones among them, yield silence.
        default:
            break;
        }
        target[i] = v;
    }
}

void ConvertFloatToAsio(int32_t type, const float* source, void* target, int count)
{
    auto* bytes = static_cast<uint8_t*>(target);
    if (!bytes || !source || count <= 0)
        return;
    const int width = AsioSampleBytes(type);
    switch (type)
    {
    case kAsioInt16LSB:
        for (int i = 0; i < count; ++i)
        {
            // Truncation takes 1.0 to 32767 and -1.0 to -32767. Nothing is clamped here; the mask
            // keeps the low 16 bits of the integer.
            const auto s = static_cast<uint16_t>(
                static_cast<uint32_t>(TruncateToInt32(source[i] * 32767.49999)) & 0xFFFFu);
            std::memcpy(bytes + 2 * i, &s, 2);
        }
        return;
    case kAsioInt24LSB:
        for (int i = 0; i < count; ++i)
        {
            const auto u = static_cast<uint32_t>(TruncateToInt32(source[i] * 8388607.0));
            // Stored lowest byte first: -1.0 becomes -8388607, or 0xFF800001, and is written as 01
            // 00 80.
            bytes[3 * i] = static_cast<uint8_t>(u);
            bytes[3 * i + 1] = static_cast<uint8_t>(u >> 8);
            bytes[3 * i + 2] = static_cast<uint8_t>(u >> 16);
        }
        return;
    case kAsioInt32LSB:
        for (int i = 0; i < count; ++i)
        {
            // The factor is a double because a float would round it up to 2147483648, one more
            // than an int32_t can hold.
            const int32_t s = TruncateToInt32(source[i] * 2147483647.49999);
            std::memcpy(bytes + 4 * i, &s, 4);
        }
        return;
    case kAsioFloat32LSB:
        std::memcpy(bytes, source, 4 * static_cast<size_t>(count));
        return;
    default:
        // A type of known width that has no conversion gets zeros, so the buffer does not keep old
        // contents. With width 0 the buffer's size is unknown and it is left alone.
        if (width > 0)
            std::memset(bytes, 0, static_cast<size_t>(width) * static_cast<size_t>(count));
        return;
    }
}

int AnswerAsioMessage(int selector, int value)
{
    switch (selector)
    {
    case 1:
        // Selector 1 asks whether the selector in value is handled, so this list must match the
        // other cases of the switch: 2, 3, 5 and 6.
        return value == 2 || value == 3 || value == 5 || value == 6 ? 1 : 0;
    case 2:
        return 2;
    case 3:
        PostAsioResetRequest();
        return 1;
    case 5:
    case 6:
        return 1;
    default:
        return 0;
    }
}

// The UD calls over the U3's own USB commands (see LabJackUd.h).
#include "platform/labjack/LabJackUd.h"

#include "platform/labjack/U3Bus.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kestrune::labjackud
{
namespace
{
constexpr size_t kPacket = 64; // the U3's largest packet, either way

// The UD side.
constexpr long kU3 = 3, kUsb = 1;
constexpr long kPinConfigurationReset = 2017, kAnalogEnablePort = 2015;
constexpr long kDifferentialAnalog = 15, kAnalog = 10, kDigitalBit = 30;
constexpr long kVref = 30, kSingleEnded = 31, kSpecialRange = 32, kTemperatureSensor = 30;
constexpr int kLines = 20;
constexpr size_t kMaxRequests = 128; // a GoOne's worth, far more than 20 lines need

// The device side: extended command numbers and Feedback IOTypes.
constexpr uint8_t kFeedback = 0x00, kConfigU3 = 0x08, kConfigTimerClock = 0x0A, kConfigIO = 0x0B,
                  kReadCal = 0x2D;
constexpr uint8_t kAin = 1, kBitStateRead = 10, kBitStateWrite = 11, kBitDirWrite = 13,
                  kPortDirWrite = 29, kDac8 = 34, kDac16 = 38, kTimer = 42, kTimerConfig = 43,
                  kCounter = 54;
constexpr uint8_t kQuadratureMode = 8; // the one timer mode whose value is signed

struct Calibration
{
    double seSlope = 0, seOffset = 0, diffSlope = 0, diffOffset = 0;
    std::array<double, 2> dacSlope{}, dacOffset{};
    double temperatureSlope = 0, vref = 0;
    std::array<double, 4> hvSlope{}, hvOffset{}; // the U3-HV's AIN0-3
};

struct Request
{
    long ioType, channel, x1;
};

struct Result
{
    long ioType, channel, error;
    double value;
};

struct Device
{
    std::string path;
    std::unique_ptr<IU3Pipes> pipes;
    uint32_t serial = 0;
    uint32_t localId = 0;
    int hardware = 0; // version times 100: 130 for 1.30
    bool highVoltage = false;
    Calibration cal;
    uint32_t directionUnknown = (1u << kLines) - 1; // lines not known to be inputs
    std::array<uint8_t, 2> timerModes{};
    std::array<uint16_t, 2> timerValues{};
    uint8_t echo = 0;
    std::vector<Request> requests;
    std::vector<Result> results;
};

// Never destroyed: opened devices stay open for the process.
std::mutex& Lock()
{
    static std::mutex& mutex = *new std::mutex;
    return mutex;
}

std::map<long, std::unique_ptr<Device>>& Devices()
{
    static auto& devices = *new std::map<long, std::unique_ptr<Device>>;
    return devices;
}

long g_nextHandle = 1; // handles are never used twice

// The handle's device (null when it names none), held for one call at a time.
std::pair<std::unique_lock<std::mutex>, Device*> Take(long handle)
{
    std::unique_lock lock(Lock());
    const auto it = Devices().find(handle);
    return {std::move(lock), it == Devices().end() ? nullptr : it->second.get()};
}

std::vector<uint8_t> Command(uint8_t number, size_t length)
{
    std::vector<uint8_t> command(length, 0);
    command[1] = 0xF8;
    command[3] = number;
    return command;
}

// Sends one extended command (its header is sealed here) and takes its response into
// `response` (kPacket bytes). Nothing of a response is believed before its length, command
// bytes and both checksums have been checked; it must then be `expected` bytes long.
long Transact(Device& d, std::vector<uint8_t>& command, size_t expected, uint8_t* response)
{
    if (command.size() % 2)
        command.push_back(0);
    Seal(command.data(), command.size());
    if (!d.pipes->Write(command.data(), command.size()))
        return kErrorCommunication;
    const int got = d.pipes->Read(response, kPacket);
    if (got < 8 || got > static_cast<int>(kPacket))
        return kErrorCommunication;
    const size_t length = 6 + 2 * size_t{response[2]};
    if (length != static_cast<size_t>(got) || response[1] != 0xF8 || response[3] != command[3])
        return kErrorCommunication;
    if (response[0] != Checksum8(response) ||
        Checksum16(response, length) != (response[4] | response[5] << 8))
        return kErrorCommunication;
    if (response[6] != 0)
        return kErrorDevice;
    return length == expected ? kNoError : kErrorCommunication;
}

// One Feedback IOType: its command bytes and the length of its response data.
struct Frame
{
    Frame(std::initializer_list<uint8_t> command, size_t replyLength)
        : size(command.size()), reply(replyLength)
    {
        std::copy(command.begin(), command.end(), bytes.begin());
    }
    std::array<uint8_t, 7> bytes{};
    size_t size;
    size_t reply;
};

struct FrameResult
{
    long error = kNoError;
    std::array<uint8_t, 4> data{};
};

// Runs the frames in order, in as few Feedback packets as fit in 64 bytes each way; a failed
// packet fails each of its frames.
std::vector<FrameResult> Run(Device& d, const std::vector<Frame>& frames)
{
    std::vector<FrameResult> results(frames.size());
    for (size_t first = 0; first < frames.size();)
    {
        size_t out = 7, in = 9, end = first;
        for (; end < frames.size() && out + frames[end].size <= kPacket &&
               in + frames[end].reply <= kPacket;
             ++end)
        {
            out += frames[end].size;
            in += frames[end].reply;
        }
        std::vector<uint8_t> command = Command(kFeedback, 7);
        const uint8_t echo = ++d.echo;
        command[6] = echo;
        for (size_t k = first; k < end; ++k)
            command.insert(command.end(), frames[k].bytes.begin(),
                           frames[k].bytes.begin() + static_cast<long>(frames[k].size));
        uint8_t response[kPacket];
        long error = Transact(d, command, in + in % 2, response);
        if (error == kNoError && response[8] != echo)
            error = kErrorCommunication; // the answer to another packet
        size_t at = 9;
        for (size_t k = first; k < end; ++k)
        {
            results[k].error = error;
            if (error == kNoError)
                std::memcpy(results[k].data.data(), response + at, frames[k].reply);
            at += frames[k].reply;
        }
        first = end;
    }
    return results;
}

long RunOne(Device& d, std::vector<Frame> frames)
{
    for (const FrameResult& result : Run(d, frames))
        if (result.error != kNoError)
            return result.error;
    return kNoError;
}

uint32_t Le32(const uint8_t* bytes)
{
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// The flash's constants are fixed point: a 32-bit fraction, then a signed 32-bit whole part.
double FixedPoint(const uint8_t* bytes)
{
    return static_cast<int32_t>(Le32(bytes + 4)) + Le32(bytes) / 4294967296.0;
}

long ReadCalBlock(Device& d, uint8_t block, std::array<double, 4>* values)
{
    std::vector<uint8_t> command = Command(kReadCal, 8);
    command[7] = block;
    uint8_t response[kPacket];
    if (const long error = Transact(d, command, 40, response))
        return error;
    for (size_t k = 0; k < 4; ++k)
        (*values)[k] = FixedPoint(response + 8 + 8 * k);
    return kNoError;
}

long ReadCalibration(Device& d)
{
    std::array<double, 4> v{};
    Calibration& c = d.cal;
    long error = ReadCalBlock(d, 0, &v);
    c.seSlope = v[0], c.seOffset = v[1], c.diffSlope = v[2], c.diffOffset = v[3];
    error = error ? error : ReadCalBlock(d, 1, &v);
    c.dacSlope = {v[0], v[2]}, c.dacOffset = {v[1], v[3]};
    error = error ? error : ReadCalBlock(d, 2, &v);
    c.temperatureSlope = v[0], c.vref = v[1];
    if (d.highVoltage)
    {
        error = error ? error : ReadCalBlock(d, 3, &c.hvSlope);
        error = error ? error : ReadCalBlock(d, 4, &c.hvOffset);
    }
    return error;
}

// ConfigU3 with nothing to write: who the device is.
long Identify(Device& d)
{
    std::vector<uint8_t> command = Command(kConfigU3, 26);
    uint8_t r[kPacket];
    if (const long error = Transact(d, command, 38, r))
        return error;
    if ((r[19] | r[20] << 8) != kU3)
        return kErrorDeviceNotFound;
    d.hardware = r[14] * 100 + r[13];
    d.serial = Le32(r + 15);
    d.localId = r[21];
    d.highVoltage = (r[37] & 18) == 18;
    return kNoError;
}

long ConfigIO(Device& d, uint8_t writeMask, uint8_t timerCounter, uint32_t analog)
{
    std::vector<uint8_t> command = Command(kConfigIO, 12);
    command[6] = writeMask;
    command[8] = timerCounter;
    command[10] = static_cast<uint8_t>(analog);
    command[11] = static_cast<uint8_t>(analog >> 8);
    uint8_t response[kPacket];
    return Transact(d, command, 12, response);
}

constexpr uint8_t kWriteTimerCounter = 1, kWriteFioAnalog = 4, kWriteEioAnalog = 8;
constexpr uint8_t kDefaultPinOffset = 4;

long ResetPins(Device& d)
{
    if (const long error = ConfigIO(d, kWriteTimerCounter | kWriteFioAnalog | kWriteEioAnalog,
                                    kDefaultPinOffset << 4, d.highVoltage ? 0x0Fu : 0u))
        return error;
    d.directionUnknown = (1u << kLines) - 1;
    // All 20 lines inputs: a write mask of 8 + 8 + 4 bits, then their directions (0).
    const long error = RunOne(d, {Frame({kPortDirWrite, 0xFF, 0xFF, 0x0F, 0, 0, 0}, 0)});
    if (error == kNoError)
        d.directionUnknown = 0;
    return error;
}

// How an analog request reads: the channels sent and how its bits become its value.
enum class Scale
{
    kSingleEnded,
    kDifferential,
    kSpecial,
    kKelvin
};

struct AnalogRead
{
    bool valid;
    uint8_t positive, negative;
    Scale scale;
};

AnalogRead Analog(const Device& d, long ioType, long channel, long negative)
{
    const AnalogRead invalid{false, 0, 0, Scale::kSingleEnded};
    if (ioType == kAnalog && channel == kTemperatureSensor)
        return {true, kTemperatureSensor, kSingleEnded, Scale::kKelvin};
    if (channel < 0 || channel > 15)
        return invalid;
    const auto p = static_cast<uint8_t>(channel);
    if (ioType == kAnalog || negative == kSingleEnded)
        return {true, p, kSingleEnded, Scale::kSingleEnded};
    if (negative == kSpecialRange) // measured against Vref, which is added back
        return {true, p, kVref, Scale::kSpecial};
    const bool line = negative >= 0 && negative <= 15;
    if (!line && negative != kVref)
        return invalid;
    // The U3-HV's AIN0-3 have their own dividers: single-ended or the special range only.
    if (d.highVoltage && (p < 4 || (line && negative < 4)))
        return invalid;
    return {true, p, static_cast<uint8_t>(negative), Scale::kDifferential};
}

double Value(const Device& d, const AnalogRead& a, unsigned bits)
{
    const Calibration& c = d.cal;
    const bool hv = d.highVoltage && a.positive < 4;
    switch (a.scale)
    {
    case Scale::kSingleEnded:
        return hv ? bits * c.hvSlope[a.positive] + c.hvOffset[a.positive]
                  : bits * c.seSlope + c.seOffset;
    case Scale::kDifferential:
        return bits * c.diffSlope + c.diffOffset;
    case Scale::kSpecial:
    {
        const double low = bits * c.diffSlope + c.diffOffset + c.vref;
        return hv ? low * c.hvSlope[a.positive] / c.seSlope + c.hvOffset[a.positive] : low;
    }
    case Scale::kKelvin:
        return bits * c.temperatureSlope;
    }
    return 0;
}

// A number limited to 0..top; not a number gives 0.
double Limit(double x, double top)
{
    return x > 0 ? std::min(x, top) : 0;
}

bool ParseAddress(const char* address, uint32_t* number)
{
    if (!address || !*address)
        return false;
    uint64_t n = 0;
    for (const char* c = address; *c; ++c)
    {
        if (*c < '0' || *c > '9' || c - address >= 10)
            return false;
        n = n * 10 + static_cast<unsigned>(*c - '0');
    }
    if (n > 0xFFFFFFFFu)
        return false;
    *number = static_cast<uint32_t>(n);
    return true;
}
} // namespace

uint8_t Checksum8(const uint8_t* packet)
{
    unsigned sum = 0;
    for (int k = 1; k < 6; ++k)
        sum += packet[k];
    sum = (sum & 0xFF) + (sum >> 8);
    sum = (sum & 0xFF) + (sum >> 8);
    return static_cast<uint8_t>(sum);
}

uint16_t Checksum16(const uint8_t* packet, size_t count)
{
    unsigned sum = 0;
    for (size_t k = 6; k < count; ++k)
        sum += packet[k];
    return static_cast<uint16_t>(sum);
}

void Seal(uint8_t* packet, size_t count)
{
    packet[2] = static_cast<uint8_t>((count - 6) / 2);
    const uint16_t sum = Checksum16(packet, count);
    packet[4] = static_cast<uint8_t>(sum);
    packet[5] = static_cast<uint8_t>(sum >> 8);
    packet[0] = Checksum8(packet);
}

long OpenLabJack(long deviceType, long connectionType, const char* address, long firstFound,
                 long* handle)
{
    if (!handle || deviceType != kU3 || connectionType != kUsb)
        return kErrorInvalidArgument;
    uint32_t wanted = 0;
    if (!firstFound && !ParseAddress(address, &wanted))
        return kErrorDeviceNotFound;
    const auto named = [&](const Device& d)
    { return firstFound || d.serial == wanted || d.localId == wanted; };
    std::lock_guard lock(Lock());
    IU3Bus& bus = GetU3Bus();
    const std::vector<std::string> paths = bus.Enumerate();
    // A device that left the bus is let go; its handle answers "invalid" from now on.
    std::erase_if(
        Devices(), [&](const auto& entry)
        { return std::find(paths.begin(), paths.end(), entry.second->path) == paths.end(); });
    for (const std::string& path : paths)
    {
        const auto open =
            std::find_if(Devices().begin(), Devices().end(),
                         [&](const auto& entry) { return entry.second->path == path; });
        if (open != Devices().end())
        {
            if (!named(*open->second))
                continue;
            *handle = open->first;
            return kNoError;
        }
        auto d = std::make_unique<Device>();
        d->path = path;
        d->pipes = bus.Open(path);
        if (!d->pipes || Identify(*d) != kNoError || !named(*d))
            continue; // let go again
        if (const long error = ReadCalibration(*d))
            return error;
        *handle = g_nextHandle++;
        Devices()[*handle] = std::move(d);
        return kNoError;
    }
    return kErrorDeviceNotFound;
}

long ePut(long handle, long ioType, long channel, double value, long x1)
{
    const auto [lock, d] = Take(handle);
    if (!d)
        return kErrorInvalidHandle;
    if (ioType == kPinConfigurationReset)
        return ResetPins(*d);
    if (ioType != kAnalogEnablePort || channel != 0 || x1 != 16 || !(value >= 0) || value > 0xFFFF)
        return kErrorInvalidArgument;
    return ConfigIO(*d, kWriteFioAnalog | kWriteEioAnalog, 0, static_cast<uint32_t>(value));
}

long AddRequest(long handle, long ioType, long channel, double, long x1, double)
{
    const auto [lock, d] = Take(handle);
    if (!d)
        return kErrorInvalidHandle;
    if (d->requests.size() >= kMaxRequests)
        return kErrorInvalidArgument;
    d->requests.push_back({ioType, channel, x1});
    return kNoError;
}

long GoOne(long handle)
{
    const auto [lock, d] = Take(handle);
    if (!d)
        return kErrorInvalidHandle;
    const std::vector<Request> requests = std::move(d->requests);
    d->requests.clear();
    d->results.clear();
    // Each request's frames: its reply is in its last frame (a digital read first makes its
    // line an input unless it is known to be one).
    std::vector<Frame> frames;
    std::vector<size_t> last(requests.size(), SIZE_MAX);
    std::vector<AnalogRead> reads(requests.size());
    for (size_t k = 0; k < requests.size(); ++k)
    {
        const Request& r = requests[k];
        if (r.ioType == kAnalog || r.ioType == kDifferentialAnalog)
        {
            reads[k] = Analog(*d, r.ioType, r.channel, r.x1);
            if (!reads[k].valid)
                continue;
            frames.push_back(Frame({kAin, reads[k].positive, reads[k].negative}, 2));
        }
        else if (r.ioType == kDigitalBit && r.channel >= 0 && r.channel < kLines)
        {
            const auto line = static_cast<uint8_t>(r.channel);
            if (d->directionUnknown >> line & 1)
                frames.push_back(Frame({kBitDirWrite, line}, 0));
            frames.push_back(Frame({kBitStateRead, line}, 1));
        }
        else
            continue;
        last[k] = frames.size() - 1;
    }
    const std::vector<FrameResult> results = Run(*d, frames);
    long first = kNoError;
    for (size_t k = 0; k < requests.size(); ++k)
    {
        const Request& r = requests[k];
        Result result{r.ioType, r.channel, kErrorInvalidArgument, 0};
        if (last[k] != SIZE_MAX)
        {
            const FrameResult& f = results[last[k]];
            result.error = f.error;
            if (f.error == kNoError && r.ioType == kDigitalBit)
            {
                result.value = f.data[0] & 1;
                d->directionUnknown &= ~(1u << r.channel);
            }
            else if (f.error == kNoError)
                result.value = Value(*d, reads[k], f.data[0] | f.data[1] << 8);
        }
        first = first ? first : result.error;
        d->results.push_back(result);
    }
    return first;
}

long GetResult(long handle, long ioType, long channel, double* value)
{
    const auto [lock, d] = Take(handle);
    if (!d)
        return kErrorInvalidHandle;
    for (const Result& result : d->results)
        if (result.ioType == ioType && result.channel == channel)
        {
            if (result.error == kNoError && value)
                *value = result.value;
            return result.error;
        }
    return kErrorNoResult;
}

long eTCConfig(long handle, long* enableTimers, long* enableCounters, long pinOffset,
               long clockBase, long divisor, long* timerModes, double* timerValues, long, long)
{
    const auto [lock, d] = Take(handle);
    if (!d)
        return kErrorInvalidHandle;
    if (!enableTimers || !enableCounters || !timerModes || !timerValues)
        return kErrorInvalidArgument;
    const bool first = enableTimers[0] != 0, second = enableTimers[1] != 0;
    const int timers = first + second;
    if ((second && !first) || pinOffset < 0 || pinOffset > 8 || clockBase < 20 || clockBase > 26 ||
        divisor < 0 || divisor > 255)
        return kErrorInvalidArgument;
    std::vector<Frame> frames;
    for (int k = 0; k < timers; ++k)
    {
        if (timerModes[k] < 0 || timerModes[k] > 14)
            return kErrorInvalidArgument;
        d->timerModes[k] = static_cast<uint8_t>(timerModes[k]);
        d->timerValues[k] = static_cast<uint16_t>(Limit(timerValues[k], 0xFFFF));
        frames.push_back(Frame({static_cast<uint8_t>(kTimerConfig + 2 * k), d->timerModes[k],
                                static_cast<uint8_t>(d->timerValues[k]),
                                static_cast<uint8_t>(d->timerValues[k] >> 8)},
                               0));
    }
    // The clock first, then the pins, then each timer's mode.
    std::vector<uint8_t> clock = Command(kConfigTimerClock, 10);
    clock[8] = static_cast<uint8_t>(0x80 | (clockBase - 20));
    clock[9] = static_cast<uint8_t>(divisor);
    uint8_t response[kPacket];
    if (const long error = Transact(*d, clock, 10, response))
        return error;
    const auto pins = static_cast<uint8_t>(pinOffset << 4 | (enableCounters[1] ? 8 : 0) |
                                           (enableCounters[0] ? 4 : 0) | timers);
    if (const long error = ConfigIO(*d, kWriteTimerCounter, pins, 0))
        return error;
    return RunOne(*d, frames);
}

long eTCValues(long handle, long* readTimers, long* updateResetTimers, long* readCounters,
               long* resetCounters, double* timerValues, double* counterValues, long, long)
{
    const auto [lock, d] = Take(handle);
    if (!d)
        return kErrorInvalidHandle;
    if (!readTimers || !updateResetTimers || !readCounters || !resetCounters || !timerValues ||
        !counterValues)
        return kErrorInvalidArgument;
    // Timers 0 and 1, then counters 0 and 1; an update of a timer sends its configured value
    // again, so an output mode keeps its setting while a counting mode starts from 0.
    std::vector<Frame> frames;
    std::array<long*, 4> reads{}; // the frame's reader flag
    std::array<double*, 4> outs{};
    std::array<bool, 4> isSigned{};
    for (int k = 0; k < 2; ++k)
        if (readTimers[k] || updateResetTimers[k])
        {
            const uint16_t v = d->timerValues[k];
            reads[frames.size()] = &readTimers[k];
            outs[frames.size()] = &timerValues[k];
            isSigned[frames.size()] = d->timerModes[k] == kQuadratureMode;
            frames.push_back(Frame({static_cast<uint8_t>(kTimer + 2 * k),
                                    static_cast<uint8_t>(updateResetTimers[k] ? 1 : 0),
                                    static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)},
                                   4));
        }
    for (int k = 0; k < 2; ++k)
        if (readCounters[k] || resetCounters[k])
        {
            reads[frames.size()] = &readCounters[k];
            outs[frames.size()] = &counterValues[k];
            frames.push_back(Frame({static_cast<uint8_t>(kCounter + k),
                                    static_cast<uint8_t>(resetCounters[k] ? 1 : 0)},
                                   4));
        }
    const std::vector<FrameResult> results = Run(*d, frames);
    long first = kNoError;
    for (size_t k = 0; k < results.size(); ++k)
    {
        first = first ? first : results[k].error;
        if (results[k].error != kNoError || !*reads[k])
            continue;
        const uint32_t v = Le32(results[k].data.data());
        *outs[k] = isSigned[k] ? static_cast<double>(static_cast<int32_t>(v)) : v;
    }
    return first;
}

long eDAC(long handle, long channel, double volts, long binary, long, long)
{
    const auto [lock, d] = Take(handle);
    if (!d)
        return kErrorInvalidHandle;
    if (channel < 0 || channel > 1 || binary != 0 || !std::isfinite(volts))
        return kErrorInvalidArgument;
    const auto dac = static_cast<size_t>(channel);
    const double bits = volts * d->cal.dacSlope[dac] + d->cal.dacOffset[dac];
    // From hardware 1.30 the DACs take 16 bits on the calibration's 8-bit scale.
    if (d->hardware >= 130)
    {
        const auto v = static_cast<uint16_t>(Limit(bits * 256, 0xFFFF));
        return RunOne(*d, {Frame({static_cast<uint8_t>(kDac16 + channel), static_cast<uint8_t>(v),
                                  static_cast<uint8_t>(v >> 8)},
                                 0)});
    }
    const auto v = static_cast<uint8_t>(Limit(bits, 0xFF));
    return RunOne(*d, {Frame({static_cast<uint8_t>(kDac8 + channel), v}, 0)});
}

long eDO(long handle, long channel, long state)
{
    const auto [lock, d] = Take(handle);
    if (!d)
        return kErrorInvalidHandle;
    if (channel < 0 || channel >= kLines)
        return kErrorInvalidArgument;
    const auto line = static_cast<uint8_t>(channel);
    d->directionUnknown |= 1u << line;
    return RunOne(*d,
                  {Frame({kBitDirWrite, static_cast<uint8_t>(line | 0x80)}, 0),
                   Frame({kBitStateWrite, static_cast<uint8_t>(line | (state ? 0x80 : 0))}, 0)});
}

bool DevicePresent()
{
    std::lock_guard lock(Lock());
    return !GetU3Bus().Enumerate().empty();
}

void ForgetDevices()
{
    std::lock_guard lock(Lock());
    Devices().clear();
}
} // namespace kestrune::labjackud

// libFuzzer target for the telemetry reader: any bytes, as the simulator's shared-memory object,
// are polled as the telemetry component polls them (one reader sizes its buffer from the
// header, a second one copies a buffer and formats the text of every variable); never a crash,
// a read outside the mapping or the buffer, or a hang.
// Build and run: scripts/fuzz (clang only; see the script).
#include "components/net/TelemetryReader.h"
#include "tests/support/TelemetryObject.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const TelemetryObject object(data, size);
    std::vector<uint8_t> buffer;
    {
        // The first poll of the component: new data without a buffer only sizes it. A length
        // a little past the object still goes to the copy, which must refuse it.
        kestrune::TelemetryReader reader;
        kestrune::TelemetryHeader header;
        if (!reader.WaitForData(0, nullptr) || !reader.GetHeader(&header) ||
            header.bufferLength < 0 || size_t(header.bufferLength) > size + 4096)
            return 0;
        buffer.assign(size_t(header.bufferLength), 0);
        reader.IsConnected();
    }
    kestrune::TelemetryReader reader;
    kestrune::TelemetryHeader header;
    if (reader.WaitForData(0, &buffer) && reader.GetHeader(&header) &&
        size_t(header.bufferLength) == buffer.size())
        kestrune::FormatTelemetryText(reader, &header, &buffer);
    return 0;
}

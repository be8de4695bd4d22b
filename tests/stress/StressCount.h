// The stress count: how many audio blocks the stress tests run. `--stress-count=N` on the
// command line wins over the environment variable KESTRUNE_STRESS_COUNT; the default is short
// enough for every CI run (also under ThreadSanitizer). scripts/stress N runs longer.
#pragma once

inline constexpr int kDefaultStressCount = 200;
// The host-stress test's create-and-destroy cycles of the exported plugin:
// `--host-cycles=N` or KESTRUNE_HOST_CYCLES (1000 is a validator's figure, for the ASan build).
inline constexpr int kDefaultHostCycles = 20;
int HostCycles();

// Set by main from the command line or the environment before the tests run.
int StressCount();
void SetStressCount(int count);

// Named binary resources of the process ("WAVE", "WAV" and the like): blobs that the
// plugin's appended archive or a test registers under a type and a name, where a Windows
// build would find them among the module's own resources. Names compare without regard to
// ASCII case, as resource names do. Thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestrune
{
void RegisterBinaryResource(const std::string& type, const std::string& name,
                            std::vector<uint8_t> bytes);
void UnregisterBinaryResource(const std::string& type, const std::string& name);
// Null when none is registered under the type and name.
std::shared_ptr<const std::vector<uint8_t>> FindBinaryResource(const std::string& type,
                                                               const std::string& name);
} // namespace kestrune

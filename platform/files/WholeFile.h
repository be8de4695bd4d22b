// A whole file as bytes, read or written in one go, for the small binary formats that parse
// from memory (audio and MIDI files). Paths are UTF-8, as the system takes them.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrune
{
class FileAccessError : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};

// Throws FileAccessError "cannot read 'path': reason".
std::vector<uint8_t> ReadWholeFile(const std::string& path);
// Replaces the file; throws FileAccessError "cannot write 'path': reason".
void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);
} // namespace kestrune

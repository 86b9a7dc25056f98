#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

// What every driver shares: a folder of its own for the files a reader expects, and a quiet log, so the
// fuzzer's throughput goes to the readers rather than to log lines.
namespace fuzz {

// The process's scratch folder, created on first use (with the log silenced) and removed at exit.
const std::filesystem::path& scratchFolder();

// Writes the bytes as the file `name` of the scratch folder (replacing it) and returns its path; folders on
// the way are made.
std::filesystem::path writeScratch(std::string_view name, const std::uint8_t* data, std::size_t size);

} // namespace fuzz

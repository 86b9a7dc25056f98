/*
 * Reports facts about the host and this process from uname, sysconf and text files under /etc,
 * /proc and /sys. The file readers trim blanks, tabs and double quotes from keys and values. A
 * missing file, a missing key or an empty value all come back as absent, so callers never see a
 * read error. Memory sizes from /proc/self/status are converted from kilobytes to bytes.
 */
#include "platform/sys/SystemFacts.hpp"

#include "platform/core/Trimmed.hpp"

#include <sys/utsname.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <string_view>

namespace platform::sys {

namespace {

// uname's result is not checked; the zero-initialised struct makes a failed call give empty
// strings.
utsname unameFacts() {
    utsname facts{};
    uname(&facts);
    return facts;
}

// Values in os-release may be quoted.
std::string_view trimmed(std::string_view text) { return platform::core::trimmed(text, " \t\""); }

// The value of the first "key<separator>value" line of a text file whose key matches.
std::optional<std::string> fileField(const char* path, std::string_view key, char separator) {
    // A file that cannot be opened fails the first getline, so the loop never runs and the result
    // is absent.
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        const auto split = line.find(separator);
        // For "VmRSS:  1234 kB" the split falls at the colon, the key trims to "VmRSS" and the
        // value to "1234 kB". The first matching line decides the result, even when its value is
        // empty.
        if (split == std::string::npos || trimmed(std::string_view(line).substr(0, split)) != key) {
            continue;
        }
        auto value = trimmed(std::string_view(line).substr(split + 1));
        if (value.empty()) {
            return std::nullopt;
        }
        return std::string(value);
    }
    return std::nullopt;
}

std::optional<std::string> firstLine(const char* path) {
    std::ifstream file(path);
    std::string line;
    if (!std::getline(file, line) || trimmed(line).empty()) {
        return std::nullopt;
    }
    return std::string(trimmed(line));
}

// A "/proc/self/status" memory field such as "VmRSS:  1234 kB", in bytes.
std::optional<std::uint64_t> statusKilobytes(std::string_view key) {
    auto value = fileField("/proc/self/status", key, ':');
    if (!value) {
        return std::nullopt;
    }
    std::uint64_t kilobytes = 0;
    // from_chars stops at the first non-digit, so the " kB" suffix is ignored. 1234 kB gives
    // 1263616 bytes.
    const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), kilobytes);
    if (error != std::errc()) {
        return std::nullopt;
    }
    return kilobytes * 1024;
}

} // namespace

std::string SystemFacts::operatingSystemName() { return unameFacts().sysname; }

std::string SystemFacts::operatingSystemVersion() {
    std::string version = unameFacts().release;
    // The result reads "<kernel release> (<PRETTY_NAME>)", or the release alone when os-release
    // has no such line.
    if (auto distribution = fileField("/etc/os-release", "PRETTY_NAME", '=')) {
        version += " (" + *distribution + ")";
    }
    return version;
}

std::string SystemFacts::architecture() { return unameFacts().machine; }

// /proc/cpuinfo repeats the field for each processor; the first one is taken.
std::optional<std::string> SystemFacts::processorBrand() { return fileField("/proc/cpuinfo", "model name", ':'); }

std::optional<std::string> SystemFacts::hardwareModel() {
    return firstLine("/sys/devices/virtual/dmi/id/product_name");
}

// sysconf's -1 on failure is passed through unchanged.
long SystemFacts::activeProcessorCount() { return sysconf(_SC_NPROCESSORS_ONLN); }

long SystemFacts::processorCount() { return sysconf(_SC_NPROCESSORS_CONF); }

std::uint64_t SystemFacts::physicalMemoryBytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // If either query fails with -1, the result is 0 instead of a wrapped product.
    return pages > 0 && pageSize > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) : 0;
}

std::optional<std::uint64_t> SystemFacts::residentMemoryBytes() { return statusKilobytes("VmRSS"); }

std::optional<std::uint64_t> SystemFacts::peakResidentMemoryBytes() { return statusKilobytes("VmHWM"); }

} // namespace platform::sys

/*
 * Gives fuzz targets a private scratch folder in which to write their inputs as files. The folder
 * is made on the first call of scratchFolder, which also silences the unified log. It is removed
 * with its contents when the program exits normally.
 */
#include "fuzz/FuzzScratch.hpp"

#include "platform/sys/UnifiedLog.hpp"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

namespace fuzz {
namespace {

namespace fs = std::filesystem;

class SilentSink final : public platform::sys::LogSink {
public:
    bool isEnabled(platform::sys::LogType) const override { return false; }
    void write(const platform::sys::LogRecord&) override {}
};

class ScratchFolder {
public:
    ScratchFolder() {
        platform::sys::UnifiedLog::setSink(std::make_shared<SilentSink>());
        std::string pattern = (fs::temp_directory_path() / "quorl-fuzz-XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX in place, so the pattern becomes the new folder's
        // path.
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a scratch folder");
        }
        path_ = pattern;
    }
    ~ScratchFolder() {
        // Errors are ignored, so the destructor never throws.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

} // namespace

const fs::path& scratchFolder() {
    static const ScratchFolder folder;
    return folder.path();
}

// Truncates any earlier file of the same name. A name that contains folders gets them created, and
// a failed write throws.
fs::path writeScratch(std::string_view name, const std::uint8_t* data, std::size_t size) {
    const fs::path file = scratchFolder() / name;
    fs::create_directories(file.parent_path());
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    stream.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!stream.flush()) {
        throw std::runtime_error("cannot write " + file.string());
    }
    return file;
}

} // namespace fuzz

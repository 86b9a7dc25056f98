/*
 * Loads the PLDA psi vector from the first candidate JSON file found under a models folder. It
 * parses the file, follows "tensors" / "psi" / "data_base64", decodes the Base64 while skipping
 * unknown characters, and reads each whole 4-byte group as a little-endian float widened to
 * double. Missing files, wrong key paths, bad Base64 and tensors that are empty or too large throw
 * processingFailed, while file-read and JSON errors pass through unchanged.
 */
#include "QuorlAudio/diarization/offline/PldaPsiFile.hpp"

#include "QuorlAudio/diarization/offline/OfflineDiarizationError.hpp"
#include "platform/core/Base64.hpp"
#include "platform/sys/PathPresence.hpp"
#include "platform/sys/WholeFile.hpp"

#include <nlohmann/json.hpp>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace quorl {
namespace {

namespace fs = std::filesystem;

// One value per PLDA dimension: the models have 128, this allows any plausible model and refuses the rest.
constexpr std::size_t psiValueLimit = std::size_t{1} << 16;

// One shared error for all malformed content, so a missing key, a non-string value and undecodable
// Base64 all give the same message.
OfflineDiarizationError undecodable() {
    return OfflineDiarizationError::processingFailed("Failed to decode PLDA psi parameters");
}

// Probes the candidates in list order and stops at the first present one, so the top-level file
// wins over the nested folders; nullopt when none is present.
std::optional<fs::path> firstPresent(const fs::path& directory) {
    for (const auto& candidate : PldaPsiFile::candidates()) {
        if (platform::sys::isPresent(directory / candidate)) {
            return directory / candidate;
        }
    }
    return std::nullopt;
}

const nlohmann::json& member(const nlohmann::json& object, const char* key) {
    // Checking the kind and key first keeps a non-object or absent key from surfacing as a JSON
    // library exception through at().
    if (!object.is_object() || !object.contains(key)) {
        throw undecodable();
    }
    return object.at(key);
}

const std::string& base64Text(const nlohmann::json& document) {
    // Each level must itself be an object, so a document whose "tensors" is an array fails here
    // with undecodable.
    const auto& text = member(member(member(document, "tensors"), "psi"), "data_base64");
    if (!text.is_string()) {
        throw undecodable();
    }
    // The reference points into `document`, so it is valid only while the parsed document lives;
    // load keeps it alive through the decode call.
    return text.get_ref<const std::string&>();
}

// Shifts from byte 3 down to byte 0 so byte 0 lands lowest: bytes 00 00 80 3F give bits
// 0x3F800000, which bit_cast reads as 1.0f whatever the host byte order.
double littleEndianFloat(const std::uint8_t* bytes) {
    std::uint32_t bits = 0;
    for (int index = 3; index >= 0; --index) {
        bits = (bits << 8) | bytes[index];
    }
    return static_cast<double>(std::bit_cast<float>(bits));
}

} // namespace

// A function-local static, built once on first call; its order matters because firstPresent stops
// at the first hit.
const std::vector<fs::path>& PldaPsiFile::candidates() {
    static const std::vector<fs::path> names{
        "plda-parameters.json",
        "speaker-diarization/plda-parameters.json",
        "speaker-diarization-coreml/plda-parameters.json",
        "speaker-diarization-offline/plda-parameters.json",
    };
    return names;
}

std::vector<double> PldaPsiFile::load(const fs::path& directory) {
    const auto path = firstPresent(directory);
    if (!path) {
        throw OfflineDiarizationError::processingFailed("PLDA parameters file not found in " + directory.string());
    }
    // Read and parse errors are not caught here and reach the caller as they are.
    const auto document = nlohmann::json::parse(platform::sys::wholeFile(*path));
    const auto bytes =
        platform::core::base64Decode(base64Text(document), platform::core::Base64Decoding::ignoringUnknownCharacters);
    if (!bytes) {
        throw undecodable();
    }
    // Fewer than 4 bytes cannot hold one float, so an empty or nearly empty tensor is refused
    // rather than returning an empty vector.
    if (bytes->size() < 4) {
        throw OfflineDiarizationError::processingFailed("PLDA psi tensor is empty");
    }
    // Counts whole floats: 262144 bytes give 65536 values and pass, 262147 bytes also give 65536
    // (3 bytes dropped), 262148 give 65537 and fail.
    if (bytes->size() / 4 > psiValueLimit) {
        throw OfflineDiarizationError::processingFailed("PLDA psi tensor holds more than " +
                                                        std::to_string(psiValueLimit) + " values");
    }
    // Integer division drops 1 to 3 trailing bytes, e.g. 514 bytes yield 128 values.
    std::vector<double> psi(bytes->size() / 4);
    for (std::size_t index = 0; index < psi.size(); ++index) {
        psi[index] = littleEndianFloat(bytes->data() + 4 * index);
    }
    return psi;
}

} // namespace quorl

#include "QuorlAudio/diarization/streaming/LSEENDMetadata.hpp"

#include "QuorlAudio/diarization/streaming/LSEENDError.hpp"
#include "platform/core/AsciiCase.hpp"
#include "platform/core/CheckedProduct.hpp"
#include "platform/core/JsonInt32.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>

namespace quorl {
namespace {

using IntegerField = int LSEENDMetadata::*;

struct IntegerFieldEntry {
    const char* key;
    IntegerField field;
    // The largest value a model of this family could plausibly have, far beyond what one uses (a few frames
    // per chunk, a few speakers, tens of mel bands, a width of a few hundred), yet small enough that every size
    // derived from the fields is computed in 64 bits without overflow.
    int limit;
};

// The integer fields in declaration order, frameDurationSeconds standing between chunkSize and maxSpeakers.
constexpr std::array<IntegerFieldEntry, 15> integerFields{{
    {"chunkSize", &LSEENDMetadata::chunkSize, 10'000},
    {"maxSpeakers", &LSEENDMetadata::maxSpeakers, 256},
    {"sampleRate", &LSEENDMetadata::sampleRate, 384'000},
    {"maxNspks", &LSEENDMetadata::maxNspks, 256},
    {"hopLength", &LSEENDMetadata::hopLength, 65'536},
    {"winLength", &LSEENDMetadata::winLength, 65'536},
    {"nMels", &LSEENDMetadata::nMels, 1'024},
    {"contextSize", &LSEENDMetadata::contextSize, 10'000},
    {"subsampling", &LSEENDMetadata::subsampling, 1'024},
    {"convDelay", &LSEENDMetadata::convDelay, 10'000},
    {"nUnits", &LSEENDMetadata::nUnits, 65'536},
    {"nHeads", &LSEENDMetadata::nHeads, 1'024},
    {"encNLayers", &LSEENDMetadata::encNLayers, 1'024},
    {"decNLayers", &LSEENDMetadata::decNLayers, 1'024},
    {"convKernelSize", &LSEENDMetadata::convKernelSize, 10'000},
}};

constexpr const char* frameDurationKey = "frameDurationSeconds";

// Values in any one array the metadata sizes: 256 MiB of 32-bit floats.
constexpr std::size_t valueLimit = std::size_t{1} << 26;

LSEENDError tooLarge(const std::string& array) {
    return LSEENDError::initializationFailed("Model metadata makes " + array + " hold more than " +
                                             std::to_string(valueLimit) + " values");
}

void checkValues(const std::string& array, std::size_t values) {
    if (values > valueLimit) {
        throw tooLarge(array);
    }
}

// The product of the sizes of one array, checked factor by factor. Every factor is a field within its limit or
// a size derived from them, so none is negative.
void checkValues(const std::string& array, std::initializer_list<std::int64_t> sizes) {
    std::size_t values = 1;
    for (const auto size : sizes) {
        values =
            platform::core::checkedProduct(values, static_cast<std::size_t>(size), [&] { return tooLarge(array); });
        checkValues(array, values);
    }
}

std::string capitalised(const std::string& word) {
    std::string result = platform::core::asciiLowercased(word);
    if (!result.empty()) {
        result.front() = platform::core::asciiUppercased(result.front());
    }
    return result;
}

std::string joinedWords(const std::string& core) {
    std::string result;
    bool first = true;
    std::size_t start = 0;
    while (start <= core.size()) {
        const std::size_t end = std::min(core.find('_', start), core.size());
        const std::string word = core.substr(start, end - start);
        if (!word.empty()) {
            result += first ? platform::core::asciiLowercased(word) : capitalised(word);
            first = false;
        }
        start = end + 1;
    }
    return result;
}

nlohmann::json camelCased(const nlohmann::json& object) {
    nlohmann::json converted = nlohmann::json::object();
    for (const auto& [key, value] : object.items()) {
        converted[camelCaseKey(key)] = value;
    }
    return converted;
}

// An integer member; a fraction or any other type is the library's type error, an integer beyond 32 bits the
// metadata error.
int integerMember(const nlohmann::json& object, const char* key) {
    const auto& value = object.at(key);
    if (!value.is_number_integer()) {
        value.get_ref<const nlohmann::json::number_integer_t&>();
    }
    if (!platform::core::fitsInt32(value)) {
        throw LSEENDError::initializationFailed(std::string("Model metadata has an out-of-range ") + key);
    }
    return value.get<int>();
}

// A 32-bit float member; a number beyond the float range is the metadata error.
float floatMember(const nlohmann::json& object, const char* key) {
    const auto value = object.at(key).get<double>();
    if (!(std::abs(value) <= std::numeric_limits<float>::max())) {
        throw LSEENDError::initializationFailed(std::string("Model metadata has an out-of-range ") + key);
    }
    return static_cast<float>(value);
}

} // namespace

std::string camelCaseKey(const std::string& key) {
    if (key.find('_') == std::string::npos) {
        return key;
    }
    const std::size_t first = key.find_first_not_of('_');
    if (first == std::string::npos) {
        return key;
    }
    const std::size_t last = key.find_last_not_of('_');
    return key.substr(0, first) + joinedWords(key.substr(first, last - first + 1)) + key.substr(last + 1);
}

std::int64_t LSEENDMetadata::melFrames() const {
    return (std::int64_t{chunkSize} - 1) * subsampling + 2 * std::int64_t{contextSize} + 1;
}

std::int64_t LSEENDMetadata::nFFT() const {
    if (winLength <= 0) {
        return 0;
    }
    std::int64_t size = 1;
    while (size < winLength) {
        size *= 2;
    }
    return size;
}

int LSEENDMetadata::headDim() const { return nHeads == 0 ? 0 : nUnits / nHeads; }

void LSEENDMetadata::validate() const {
    for (const auto& [key, field, limit] : integerFields) {
        if (this->*field < 0) {
            throw LSEENDError::initializationFailed(std::string("Model metadata has a negative ") + key);
        }
        if (this->*field > limit) {
            throw LSEENDError::initializationFailed(std::string("Model metadata has a ") + key + " above " +
                                                    std::to_string(limit));
        }
    }
    const std::array<std::pair<const char*, int>, 7> positives{{{"nHeads", nHeads},
                                                                {"chunkSize", chunkSize},
                                                                {"subsampling", subsampling},
                                                                {"hopLength", hopLength},
                                                                {"sampleRate", sampleRate},
                                                                {"winLength", winLength},
                                                                {"nMels", nMels}}};
    for (const auto& [key, value] : positives) {
        if (value == 0) {
            throw LSEENDError::initializationFailed(std::string("Model metadata needs a positive ") + key);
        }
    }
    checkValues("features", {melFrames(), nMels});
    checkValues("probs", {chunkSize, maxSpeakers});
    checkValues("an audio chunk", {chunkSize, subsampling, hopLength});
    checkValues("enc_kv", {encNLayers, nHeads, headDim(), headDim()});
    checkValues("enc_conv_cache", {encNLayers, convKernelSize, nUnits});
    checkValues("cnn_window", {nUnits, 2 * std::int64_t{convDelay}});
    checkValues("dec_kv", {decNLayers, maxNspks, nHeads, headDim(), headDim()});
    // Within the limits each term fits 64 bits with room to spare.
    checkValues("the end-of-stream silence",
                static_cast<std::size_t>(
                    std::int64_t{hopLength} * (contextSize + std::int64_t{convDelay} * subsampling) + nFFT() / 2));
}

LSEENDMetadata LSEENDMetadata::decode(const nlohmann::json& object) {
    const auto converted = camelCased(object);
    LSEENDMetadata metadata;
    for (const auto& entry : integerFields) {
        metadata.*entry.field = integerMember(converted, entry.key);
    }
    metadata.frameDurationSeconds = floatMember(converted, frameDurationKey);
    return metadata;
}

nlohmann::ordered_json LSEENDMetadata::encode() const {
    nlohmann::ordered_json object;
    object[integerFields[0].key] = chunkSize;
    object[frameDurationKey] = frameDurationSeconds;
    for (std::size_t index = 1; index < integerFields.size(); ++index) {
        object[integerFields[index].key] = this->*integerFields[index].field;
    }
    return object;
}

} // namespace quorl

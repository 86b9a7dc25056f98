// A user's custom vocabulary file, in its JSON and plain-text forms, as the biasing loads it.
#include "fuzz/FuzzScratch.hpp"

#include "QuorlAudio/asr/biasing/CustomVocabularyContext.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = fuzz::writeScratch("vocabulary.txt", data, size);
    try {
        quorl::CustomVocabularyContext::loadVocabularyFile(file);
    } catch (const nlohmann::json::exception&) {
    } catch (const std::filesystem::filesystem_error&) {}
    try {
        quorl::CustomVocabularyContext::loadFromSimpleFormat(file);
    } catch (const std::filesystem::filesystem_error&) {}
    return 0;
}

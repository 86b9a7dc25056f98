/*
 * Reads a custom vocabulary file into a CustomVocabularyContext and can pair it with CTC models
 * that give each term its CTC token ids. loadVocabularyFile looks at the first byte after any
 * byte-order mark and blanks to choose load or loadFromSimpleFormat, and each of those reads the
 * file again itself. The JSON path sends every term through the sanitizer, logs its warnings and
 * drops terms that come out empty. The plain-text path leaves cleaning to parseSimpleVocabulary.
 * loadWithCtcTokens fetches and loads the models before it reads the vocabulary, so a download
 * failure stops it before any file is read.
 */
#include "QuorlAudio/asr/biasing/CustomVocabularyContext.hpp"

#include "QuorlAudio/asr/biasing/CtcTokenizer.hpp"
#include "QuorlAudio/asr/biasing/CustomVocabularyConfig.hpp"
#include "QuorlAudio/asr/biasing/SimpleVocabularyFormat.hpp"
#include "QuorlAudio/asr/biasing/VocabularyTermSanitizer.hpp"
#include "QuorlAudio/foundation/AppLogger.hpp"
#include "platform/core/Concatenated.hpp"
#include "platform/sys/WholeFile.hpp"
#include "platform/text/Utf8.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

namespace quorl {
namespace {

namespace fs = std::filesystem;
using platform::core::concatenated;

// Editors on some systems start UTF-8 files with a byte-order mark; it is not part of the text.
std::string_view withoutByteOrderMark(std::string_view bytes) {
    constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
    // Only one leading mark is removed, so a second mark stays in the text.
    return bytes.starts_with(byteOrderMark) ? bytes.substr(byteOrderMark.size()) : bytes;
}

std::string joined(const std::vector<std::string>& warnings) {
    std::string text;
    for (const auto& warning : warnings) {
        // Puts ", " between items and none before the first: {"a", "b"} gives "a, b", and an empty
        // list gives "".
        text += text.empty() ? warning : ", " + warning;
    }
    return text;
}

// The term with its text and aliases cleaned, or none when its text cleans to nothing.
std::optional<CustomVocabularyTerm> cleanedTerm(const CustomVocabularyTerm& term, const AppLogger& logger) {
    // A term is kept with a warning when cleaning changes it but leaves some text.
    auto [sanitized, warnings] = sanitizeVocabularyTerm(term.text());
    if (!warnings.empty()) {
        logger.warning(concatenated({"Term '", term.text(), "': ", joined(warnings)}));
    }
    if (sanitized.empty()) {
        logger.warning(concatenated({"Term '", term.text(), "' is empty after sanitization, skipping"}));
        return std::nullopt;
    }
    auto fields = term.fields();
    fields.text = std::move(sanitized);
    // Aliases are cleaned separately and can never drop the term; absent aliases stay absent, and
    // every other field is copied unchanged.
    fields.aliases = fields.aliases ? sanitizeAliases(*fields.aliases) : std::nullopt;
    return CustomVocabularyTerm(std::move(fields));
}

bool startsLikeJson(std::string_view bytes) {
    // Only space, tab, newline and carriage return are skipped, so "  \n{" counts as JSON, while
    // an empty or all-blank file does not.
    const auto first = bytes.find_first_not_of(" \t\n\r");
    return first != std::string_view::npos && bytes[first] == '{';
}

} // namespace

CustomVocabularyContext CustomVocabularyContext::load(const fs::path& from) {
    const AppLogger logger("CustomVocabulary");
    const std::string bytes = platform::sys::wholeFile(from);
    // The mark is removed before parsing; a parse error or a bad field propagates and no terms are
    // kept.
    const auto config = CustomVocabularyConfig::fromJson(nlohmann::json::parse(withoutByteOrderMark(bytes)));
    CustomVocabularyContext context{
        .terms = {},
        .alpha = config.alpha.value_or(ContextBiasingConstants::defaultAlpha),
        .minCtcScore = config.minCtcScore.value_or(ContextBiasingConstants::defaultMinVocabCtcScore),
        .minSimilarity = config.minSimilarity.value_or(ContextBiasingConstants::defaultMinSimilarity),
        .minCombinedConfidence =
            config.minCombinedConfidence.value_or(ContextBiasingConstants::defaultMinCombinedConfidence),
        .minTermLength = config.minTermLength.value_or(3)};
    // Terms keep their file order, and duplicates are not merged.
    for (const auto& term : config.terms) {
        if (auto cleaned = cleanedTerm(term, logger)) {
            context.terms.push_back(std::move(*cleaned));
        }
    }
    return context;
}

CustomVocabularyContext CustomVocabularyContext::loadFromSimpleFormat(const fs::path& from) {
    const std::string bytes = platform::sys::wholeFile(from);
    const auto text = platform::text::decodeScalarsStrictly(withoutByteOrderMark(bytes));
    if (!text) {
        // Bytes that do not decode as UTF-8 become a filesystem_error with illegal_byte_sequence,
        // so callers handle them like a read failure.
        throw fs::filesystem_error("The vocabulary is not UTF-8 text", from,
                                   std::make_error_code(std::errc::illegal_byte_sequence));
    }
    // The thresholds take the struct's member defaults.
    return CustomVocabularyContext{.terms = parseSimpleVocabulary(*text)};
}

CustomVocabularyContext CustomVocabularyContext::loadVocabularyFile(const fs::path& at) {
    const std::string bytes = platform::sys::wholeFile(at);
    // The file is read here only to sniff its format; the chosen loader reads it again.
    return startsLikeJson(withoutByteOrderMark(bytes)) ? load(at) : loadFromSimpleFormat(at);
}

CustomVocabularyWithCtcModels
CustomVocabularyContext::loadWithCtcTokens(const std::string& path, CtcModelVariant ctcVariant, const ModelHub& hub) {
    // With `to` absent, download uses the variant's default cache folder and does not force, so a
    // set already present is reused.
    const fs::path directory = CtcModels::download({.variant = ctcVariant}, hub);
    auto models = CtcModels::load(directory, ctcVariant, hub);
    auto vocabulary = loadVocabularyFile(path);
    const auto tokenizer = CtcTokenizer::load(CtcModels::defaultCacheDirectory(ctcVariant));
    for (auto& term : vocabulary.terms) {
        auto fields = term.fields();
        // The cleaned text is encoded, and tokenIds is cleared so that the CTC ids are the only
        // ids the term carries.
        fields.ctcTokenIds = tokenizer.encode(fields.text);
        fields.tokenIds.reset();
        term = CustomVocabularyTerm(std::move(fields));
    }
    return CustomVocabularyWithCtcModels{.vocab = std::move(vocabulary), .models = std::move(models)};
}

} // namespace quorl

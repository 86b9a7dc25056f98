/*
 * Normalises UTF-8 text to Unicode forms with ICU and strips diacritics. Each path converts the
 * text to ICU's UTF-16 string, normalises it with one of ICU's shared Normalizer2 instances, and
 * converts it back. icuSupport::check handles each status and names the failed step. nfc, nfkc and
 * nfkd return ASCII input unchanged without calling ICU, while foldingDiacritics always makes the
 * round trip.
 */
#include "platform/text/Normalization.hpp"

#include "platform/text/IcuSupport.hpp"
#include "platform/text/Utf8.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>

namespace platform::text {
namespace {

using NormalizerInstance = const icu::Normalizer2* (*)(UErrorCode&);

// The get*Instance functions return instances ICU owns and keeps, so the reference stays usable
// and is never freed. It is dereferenced only after check has seen the status.
const icu::Normalizer2& normalizer(NormalizerInstance instance, std::string_view name) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* found = instance(status);
    icuSupport::check(status, name);
    return *found;
}

icu::UnicodeString normalized(const icu::UnicodeString& text, const icu::Normalizer2& form, std::string_view name) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString result = form.normalize(text, status);
    icuSupport::check(status, name);
    return result;
}

const icu::Normalizer2& nfcNormalizer() { return normalizer(icu::Normalizer2::getNFCInstance, "loading NFC"); }

// Every form leaves ASCII text as it is, and most text the toolkit normalises is ASCII: the check costs far less
// than ICU's round trip through UTF-16.
std::string normalizedUtf8(std::string_view text, NormalizerInstance instance, std::string_view loading,
                           std::string_view normalizing) {
    if (isAscii(text)) {
        return std::string(text);
    }
    return icuSupport::toUtf8(normalized(icuSupport::fromUtf8(text), normalizer(instance, loading), normalizing));
}

} // namespace

std::string nfc(std::string_view text) {
    return normalizedUtf8(text, icu::Normalizer2::getNFCInstance, "loading NFC", "normalizing to NFC");
}

std::string nfkc(std::string_view text) {
    return normalizedUtf8(text, icu::Normalizer2::getNFKCInstance, "loading NFKC", "normalizing to NFKC");
}

std::string nfkd(std::string_view text) {
    return normalizedUtf8(text, icu::Normalizer2::getNFKDInstance, "loading NFKD", "normalizing to NFKD");
}

// Decomposes to NFD so that accents become separate combining marks, drops every nonspacing mark,
// then recomposes to NFC: "é" (U+00E9) becomes "e" plus U+0301 and comes back as "e". Spacing and
// enclosing marks stay, and so do letters with no canonical decomposition.
std::string foldingDiacritics(std::string_view text) {
    const auto& decomposition = normalizer(icu::Normalizer2::getNFDInstance, "loading NFD");
    const icu::UnicodeString decomposed = normalized(icuSupport::fromUtf8(text), decomposition, "normalizing to NFD");
    icu::UnicodeString kept;
    for (int32_t index = 0; index < decomposed.length();) {
        const UChar32 scalar = decomposed.char32At(index);
        if (u_charType(scalar) != U_NON_SPACING_MARK) {
            kept.append(scalar);
        }
        // Steps by the code point's UTF-16 length, 2 for a supplementary character, so a surrogate
        // pair is read as one scalar.
        index += U16_LENGTH(scalar);
    }
    return icuSupport::toUtf8(normalized(kept, nfcNormalizer(), "normalizing to NFC"));
}

bool canonicallyEquivalent(std::string_view first, std::string_view second) {
    // Byte-equal strings return early; otherwise the NFC forms are compared, so U+00E9 matches "e"
    // followed by U+0301.
    return first == second || nfc(first) == nfc(second);
}

} // namespace platform::text

#include "QuorlAudio/tts/pockettts/SentencePieceTokenizer.hpp"

#include "platform/text/Normalization.hpp"
#include "platform/text/Utf8.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorl {
namespace {

constexpr std::string_view wordBoundary = "\u2581";

std::size_t scalarCount(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t position = 0; position < text.size(); ++count) {
        platform::text::decodeNextScalar(text, position);
    }
    return count;
}

std::vector<std::string> composedTexts(const std::vector<SentencePieceProto::Piece>& pieces) {
    std::vector<std::string> texts;
    texts.reserve(pieces.size());
    for (const auto& piece : pieces) {
        texts.push_back(platform::text::nfc(piece.piece));
    }
    return texts;
}

// A space and the marker are both starters that compose with nothing, so marking a composed text gives the
// composed marked text.
std::string withWordBoundaries(std::string_view text) {
    const auto spaces = static_cast<std::size_t>(std::ranges::count(text, ' '));
    std::string prepared;
    prepared.reserve(wordBoundary.size() * (spaces + 1) + text.size() - spaces);
    prepared += wordBoundary;
    for (const char byte : text) {
        if (byte == ' ') {
            prepared += wordBoundary;
        } else {
            prepared += byte;
        }
    }
    return prepared;
}

bool reachable(float best) { return best != -std::numeric_limits<float>::infinity() && !std::isnan(best); }

// The best score of a segmentation that ends at one byte offset, and its last piece.
struct LatticeCell {
    float best = -std::numeric_limits<float>::infinity();
    std::int32_t id = 0;
    std::uint32_t length = 0;
};

} // namespace

SentencePieceTokenizer::SentencePieceTokenizer(std::string_view modelData)
    : pieces_(SentencePieceProto::parse(modelData)), trie_(composedTexts(pieces_)) {
    for (const auto& piece : pieces_) {
        maxPieceLength_ = std::max(maxPieceLength_, scalarCount(piece.piece));
    }
}

std::vector<std::int64_t> SentencePieceTokenizer::encode(std::string_view text) const {
    if (text.empty()) {
        return {};
    }
    // The pieces are kept composed, so the text is composed once and every candidate compares as bytes: a
    // decomposed letter matches a precomposed piece.
    return viterbiDecode(withWordBoundaries(platform::text::nfc(text)));
}

std::int64_t SentencePieceTokenizer::id(std::string_view piece) const { return trie_.find(platform::text::nfc(piece)); }

// Every piece is well-formed UTF-8 and so is the composed text, so a piece that starts on a scalar ends on one
// and only scalar offsets are ever reached.
std::vector<std::int64_t> SentencePieceTokenizer::viterbiDecode(std::string_view text) const {
    std::vector<LatticeCell> lattice(text.size() + 1);
    lattice[0].best = 0.0F;
    for (std::size_t start = 0; start < text.size(); ++start) {
        const float best = lattice[start].best;
        if (!reachable(best)) {
            continue;
        }
        trie_.forEachPrefix(text.substr(start), [&](std::int64_t id, std::size_t length) {
            const float score = pieces_[static_cast<std::size_t>(id)].score + best;
            // Only a strictly better score replaces, so among ties the earliest start (longest last piece) wins.
            LatticeCell& cell = lattice[start + length];
            if (score > cell.best) {
                cell = LatticeCell{
                    .best = score, .id = static_cast<std::int32_t>(id), .length = static_cast<std::uint32_t>(length)};
            }
        });
    }
    if (!reachable(lattice.back().best)) {
        return fallbackEncode(text);
    }
    std::size_t count = 0;
    for (std::size_t end = text.size(); end > 0; end -= lattice[end].length) {
        ++count;
    }
    std::vector<std::int64_t> ids(count);
    for (std::size_t end = text.size(); end > 0; end -= lattice[end].length) {
        ids[--count] = lattice[end].id;
    }
    return ids;
}

std::vector<std::int64_t> SentencePieceTokenizer::fallbackEncode(std::string_view text) const {
    std::vector<std::int64_t> ids;
    for (std::size_t position = 0; position < text.size();) {
        const std::size_t start = position;
        platform::text::decodeNextScalar(text, position);
        if (const auto id = trie_.find(text.substr(start, position - start)); id >= 0) {
            ids.push_back(id);
        }
    }
    return ids;
}

} // namespace quorl

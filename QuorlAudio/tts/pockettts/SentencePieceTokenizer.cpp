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

// Byte offsets of every scalar of the text, and the text's size at the end.
std::vector<std::size_t> scalarStarts(std::string_view text) {
    std::vector<std::size_t> starts;
    starts.reserve(text.size() + 1);
    for (std::size_t position = 0; position < text.size();) {
        starts.push_back(position);
        platform::text::decodeNextScalar(text, position);
    }
    starts.push_back(text.size());
    return starts;
}

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char byte) { return static_cast<unsigned char>(byte) < 0x80; });
}

std::string withWordBoundaries(std::string_view text) {
    std::string prepared(wordBoundary);
    prepared.reserve(text.size() * 2);
    for (const char byte : text) {
        if (byte == ' ') {
            prepared += wordBoundary;
        } else {
            prepared += byte;
        }
    }
    return prepared;
}

// The text in NFC; ASCII text already is.
std::string composed(std::string_view text) { return isAscii(text) ? std::string(text) : platform::text::nfc(text); }

bool reachable(float best) { return best != -std::numeric_limits<float>::infinity() && !std::isnan(best); }

struct BackPointer {
    std::int64_t id = 0;
    std::size_t start = 0;
};

} // namespace

SentencePieceTokenizer::SentencePieceTokenizer(std::string_view modelData)
    : pieces_(SentencePieceProto::parse(modelData)) {
    index_.reserve(pieces_.size());
    for (std::size_t index = 0; index < pieces_.size(); ++index) {
        const auto& text = pieces_[index].piece;
        index_.push_back(IndexedPiece{.text = composed(text), .id = static_cast<std::int64_t>(index)});
        maxPieceLength_ = std::max(maxPieceLength_, scalarCount(text));
    }
    // Byte order, and the higher id first among equal texts, so that keeping the first of each text keeps the
    // later piece.
    std::ranges::sort(index_, [](const IndexedPiece& left, const IndexedPiece& right) {
        return left.text != right.text ? left.text < right.text : left.id > right.id;
    });
    const auto duplicates = std::ranges::unique(index_, {}, &IndexedPiece::text);
    index_.erase(duplicates.begin(), duplicates.end());
}

std::vector<std::int64_t> SentencePieceTokenizer::encode(std::string_view text) const {
    if (text.empty()) {
        return {};
    }
    // The pieces are kept composed, so the text is composed once and every candidate compares as bytes: a
    // decomposed letter matches a precomposed piece.
    return viterbiDecode(composed(withWordBoundaries(text)));
}

std::int64_t SentencePieceTokenizer::id(std::string_view piece) const { return exactId(composed(piece)); }

std::int64_t SentencePieceTokenizer::exactId(std::string_view composedText) const {
    const auto found = std::ranges::lower_bound(index_, composedText, {}, &IndexedPiece::text);
    return found == index_.end() || found->text != composedText ? -1 : found->id;
}

// Walks the sorted index along the text byte by byte: the entries that share the bytes read so far form one
// run, whose shortest entry comes first, so a piece ends where that entry has no byte left.
template <class Found>
void SentencePieceTokenizer::forEachPieceAt(std::string_view text, const std::vector<std::size_t>& starts,
                                            std::size_t start, Found&& found) const {
    auto first = index_.begin();
    auto last = index_.end();
    const std::size_t longest = std::min(maxPieceLength_, starts.size() - 1 - start);
    for (std::size_t length = 1; length <= longest && first != last; ++length) {
        const std::size_t end = start + length;
        for (std::size_t at = starts[end - 1]; at < starts[end] && first != last; ++at) {
            const std::size_t depth = at - starts[start];
            const auto byte = static_cast<unsigned char>(text[at]);
            const auto byteOf = [depth](const IndexedPiece& entry) {
                return static_cast<unsigned char>(entry.text[depth]);
            };
            first = std::partition_point(first, last, [&](const IndexedPiece& entry) {
                return entry.text.size() <= depth || byteOf(entry) < byte;
            });
            last = std::partition_point(first, last, [&](const IndexedPiece& entry) { return byteOf(entry) <= byte; });
        }
        if (first != last && first->text.size() == starts[end] - starts[start]) {
            found(first->id, end);
        }
    }
}

std::vector<std::int64_t> SentencePieceTokenizer::viterbiDecode(std::string_view text) const {
    const auto starts = scalarStarts(text);
    const std::size_t count = starts.size() - 1;
    std::vector<float> best(count + 1, -std::numeric_limits<float>::infinity());
    std::vector<BackPointer> back(count + 1);
    best[0] = 0.0F;
    for (std::size_t start = 0; start < count; ++start) {
        if (!reachable(best[start])) {
            continue;
        }
        forEachPieceAt(text, starts, start, [&](std::int64_t id, std::size_t end) {
            const float score = pieces_[static_cast<std::size_t>(id)].score + best[start];
            // Only a strictly better score replaces, so among ties the earliest start (longest last piece) wins.
            if (score > best[end]) {
                best[end] = score;
                back[end] = BackPointer{.id = id, .start = start};
            }
        });
    }
    if (!reachable(best[count])) {
        return fallbackEncode(text, starts);
    }
    std::vector<std::int64_t> ids;
    for (std::size_t position = count; position > 0; position = back[position].start) {
        ids.push_back(back[position].id);
    }
    std::reverse(ids.begin(), ids.end());
    return ids;
}

std::vector<std::int64_t> SentencePieceTokenizer::fallbackEncode(std::string_view text,
                                                                 const std::vector<std::size_t>& starts) const {
    std::vector<std::int64_t> ids;
    for (std::size_t index = 0; index + 1 < starts.size(); ++index) {
        const auto id = exactId(text.substr(starts[index], starts[index + 1] - starts[index]));
        if (id >= 0) {
            ids.push_back(id);
        }
    }
    return ids;
}

} // namespace quorl

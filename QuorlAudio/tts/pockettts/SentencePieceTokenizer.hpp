#pragma once

#include "QuorlAudio/tts/pockettts/SentencePieceProto.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorl {

// A SentencePiece unigram vocabulary and its maximum-score segmentation. Immutable once built.
class SentencePieceTokenizer {
public:
    // Throws SentencePieceProto::ParseFailure when the model cannot be read.
    explicit SentencePieceTokenizer(std::string_view modelData);

    // The ids of the best-scoring segmentation of the text, with every space read as "▁" and one "▁" in front.
    // Where no segmentation covers the text, each scalar that is a piece of its own gives its id and every other
    // scalar is dropped. Text that differs from a piece only in composed versus decomposed form matches it.
    std::vector<std::int64_t> encode(std::string_view text) const;

    const std::vector<SentencePieceProto::Piece>& pieces() const { return pieces_; }
    // Largest piece length in Unicode scalars; 0 without pieces.
    std::size_t maxPieceLength() const { return maxPieceLength_; }
    // The id of a piece text (the later of two pieces with one text), or -1.
    std::int64_t id(std::string_view piece) const;

private:
    // A piece text in NFC and the id it stands for.
    struct IndexedPiece {
        std::string text;
        std::int64_t id = 0;
    };

    std::vector<std::int64_t> viterbiDecode(std::string_view text) const;
    std::vector<std::int64_t> fallbackEncode(std::string_view text, const std::vector<std::size_t>& starts) const;
    // Calls found(id, end) for every piece the text spells from scalar `start` on, shortest first and at most
    // maxPieceLength scalars long; `starts` are the byte offsets of the text's scalars and its end.
    template <class Found>
    void forEachPieceAt(std::string_view text, const std::vector<std::size_t>& starts, std::size_t start,
                        Found&& found) const;
    std::int64_t exactId(std::string_view composedText) const;

    std::vector<SentencePieceProto::Piece> pieces_;
    // Every distinct composed piece text once, in byte order, with the higher of the ids that share it: a
    // composed text is searched as bytes against it, whatever the length of the pieces.
    std::vector<IndexedPiece> index_;
    std::size_t maxPieceLength_ = 0;
};

} // namespace quorl

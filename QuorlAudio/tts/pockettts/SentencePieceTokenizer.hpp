#pragma once

#include "QuorlAudio/tts/pockettts/SentencePieceProto.hpp"
#include "QuorlAudio/tts/pockettts/SentencePieceTrie.hpp"

#include <cstddef>
#include <cstdint>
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
    std::vector<std::int64_t> viterbiDecode(std::string_view text) const;
    std::vector<std::int64_t> fallbackEncode(std::string_view text) const;

    std::vector<SentencePieceProto::Piece> pieces_;
    // The pieces' texts in NFC: a composed text is searched against it byte by byte.
    SentencePieceTrie trie_;
    std::size_t maxPieceLength_ = 0;
};

} // namespace quorl

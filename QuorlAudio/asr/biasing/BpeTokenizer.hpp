#pragma once

#include "QuorlAudio/asr/biasing/BpeTokenizerError.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quorl {

// The byte-pair-encoding tokenizer described by a "tokenizer.json": turns a text into token ids by merging
// its characters pair by pair, lowest merge rank first. Never changes after loading.
class BpeTokenizer {
public:
    using Error = BpeTokenizerError;
    using Merge = std::pair<std::string, std::string>;

    // Reads "tokenizer.json" in `directory`. Throws Error for a missing file or a description that is not a
    // BPE model; read and JSON errors pass through unchanged.
    static BpeTokenizer load(const std::filesystem::path& directory);

    // A tokenizer holds the whole vocabulary, so it moves but is never copied; holders share one.
    BpeTokenizer(BpeTokenizer&&) = default;
    BpeTokenizer(const BpeTokenizer&) = delete;
    BpeTokenizer& operator=(const BpeTokenizer&) = delete;

    // How to encode, written with designated initialisers: `{.prependWordBoundary = true}`.
    struct EncodeOptions {
        // Adds nothing: the model has no special tokens at either end.
        bool addSpecialTokens = false;
        // One more word-boundary marker in front of the text.
        bool prependWordBoundary = false;
    };

    // The ids of the text, lower-cased and in NFKC, spaces written as the word-boundary marker "▁", with one
    // more marker in front when asked. A piece known to neither map takes the id of "<unk>", or 0.
    std::vector<std::int64_t> encode(std::string_view text, const EncodeOptions& options) const;

    const std::unordered_map<std::string, std::int64_t>& vocab() const { return vocab_; }
    // In file order; a pair's rank is the position of its first occurrence.
    const std::vector<Merge>& merges() const { return merges_; }
    const std::unordered_map<std::string, std::int64_t>& addedTokens() const { return addedTokens_; }

private:
    // Hashes texts and views of texts alike, so a character is looked up without copying it.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const;
    };
    // A merge by symbols: the pair it joins (the left symbol in the high half) and the symbol it makes.
    struct SymbolMerge {
        std::uint64_t pair = 0;
        std::int32_t result = 0;
    };
    // The buffers of merging one word, reused by every word of a text.
    struct WordMerge;
    struct TextEncoding;

    BpeTokenizer(std::unordered_map<std::string, std::int64_t> vocab, std::vector<Merge> merges,
                 std::unordered_map<std::string, std::int64_t> addedTokens);

    std::int32_t intern(const std::string& text);
    // Appends the ids of the characters between two boundaries, all merged as one run.
    void appendMergedIds(std::string_view text, std::span<const std::size_t> boundaries, WordMerge& merge,
                         std::vector<std::int64_t>& ids) const;
    std::int64_t idOf(std::string_view piece) const;

    std::unordered_map<std::string, std::int64_t> vocab_;
    std::vector<Merge> merges_;
    std::unordered_map<std::string, std::int64_t> addedTokens_;
    // Every text a merge takes or makes, numbered from 0, so that merging compares and looks up numbers.
    std::unordered_map<std::string, std::int32_t, TextHash, std::equal_to<>> symbols_;
    // The id of each symbol's text.
    std::vector<std::int64_t> symbolIds_;
    // The rank of each pair of symbols that a merge joins.
    std::unordered_map<std::uint64_t, std::size_t> pairRanks_;
    // Each merge by symbols, in rank order.
    std::vector<SymbolMerge> symbolMerges_;
    // No merge's right part begins with the marker, so no merge ever joins a character to the marker that
    // begins the next: the text merges word by word, each word starting at a marker.
    bool wordsMergeApart_ = true;
};

} // namespace quorl

#include "QuorlAudio/asr/biasing/BpeTokenizer.hpp"

#include "QuorlAudio/foundation/ASRConstants.hpp"
#include "platform/core/AsciiCase.hpp"
#include "platform/sys/WholeFile.hpp"
#include "platform/text/CaseMapping.hpp"
#include "platform/text/GraphemeClusters.hpp"
#include "platform/text/Normalization.hpp"
#include "platform/text/Utf8.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>
#include <queue>
#include <system_error>

namespace quorl {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using TokenIds = std::unordered_map<std::string, std::int64_t>;

const Json& member(const Json& object, const char* name) {
    static const Json absent;
    const auto found = object.find(name);
    return found == object.end() ? absent : *found;
}

bool allValues(const Json& object, bool (*test)(const Json&)) {
    return std::all_of(object.begin(), object.end(), test);
}

bool isString(const Json& value) { return value.is_string(); }

bool isObject(const Json& value) { return value.is_object(); }

// Token ids are signed 64-bit integers: an unsigned number beyond that range is no id (it would wrap to a
// negative one).
bool isTokenId(const Json& value) {
    return value.is_number_integer() &&
           !(value.is_number_unsigned() && value.get<std::uint64_t>() > std::numeric_limits<std::int64_t>::max());
}

// "left right": leading spaces skipped, the left part up to the next space, the right part everything after
// that space. An entry missing either part is left out.
std::optional<BpeTokenizer::Merge> mergeOf(const std::string& entry) {
    const auto start = entry.find_first_not_of(' ');
    if (start == std::string::npos) {
        return std::nullopt;
    }
    const auto separator = entry.find(' ', start);
    if (separator == std::string::npos || separator + 1 == entry.size()) {
        return std::nullopt;
    }
    return BpeTokenizer::Merge{entry.substr(start, separator - start), entry.substr(separator + 1)};
}

const Json& modelOf(const Json& root) {
    if (!root.is_object()) {
        throw BpeTokenizerError::invalidJSON("Root is not a dictionary");
    }
    const Json& model = member(root, "model");
    if (!model.is_object()) {
        throw BpeTokenizerError::missingField("model");
    }
    const Json& type = member(model, "type");
    if (!type.is_string()) {
        throw BpeTokenizerError::missingField("model.type");
    }
    if (type.get<std::string>() != "BPE") {
        throw BpeTokenizerError::unsupportedTokenizerType(type.get<std::string>());
    }
    return model;
}

TokenIds vocabOf(const Json& model) {
    const Json& vocab = member(model, "vocab");
    if (!vocab.is_object() || !allValues(vocab, isTokenId)) {
        throw BpeTokenizerError::missingField("model.vocab");
    }
    TokenIds ids;
    for (const auto& [text, id] : vocab.items()) {
        ids.emplace(text, id.get<std::int64_t>());
    }
    return ids;
}

std::vector<BpeTokenizer::Merge> mergesOf(const Json& model) {
    const Json& entries = member(model, "merges");
    if (!entries.is_array() || !allValues(entries, isString)) {
        throw BpeTokenizerError::missingField("model.merges");
    }
    std::vector<BpeTokenizer::Merge> merges;
    for (const auto& entry : entries) {
        if (auto merge = mergeOf(entry.get<std::string>())) {
            merges.push_back(std::move(*merge));
        }
    }
    return merges;
}

TokenIds addedTokensOf(const Json& root) {
    const Json& entries = member(root, "added_tokens");
    TokenIds ids;
    if (!entries.is_array() || !allValues(entries, isObject)) {
        return ids;
    }
    for (const auto& entry : entries) {
        const Json& content = member(entry, "content");
        const Json& id = member(entry, "id");
        if (content.is_string() && isTokenId(id)) {
            ids.insert_or_assign(content.get<std::string>(), id.get<std::int64_t>());
        }
    }
    return ids;
}

constexpr std::string_view marker = ASRConstants::sentencePieceWordBoundary;

// The text lower-cased and in NFKC, with a space in front when asked. ASCII text needs only its capitals
// lowered: NFKC leaves it as it is.
std::string normalisedText(std::string_view text, bool prependWordBoundary) {
    const std::string prefix = prependWordBoundary ? " " : "";
    if (!platform::text::isAscii(text)) {
        return prefix + platform::text::nfkc(platform::text::lowercased(text));
    }
    return prefix + platform::core::asciiLowercased(text);
}

// The text with the marker standing for every space.
std::string markedText(std::string_view text) {
    std::string marked;
    marked.reserve(text.size() + (marker.size() - 1) * static_cast<std::size_t>(std::ranges::count(text, ' ')));
    for (const char byte : text) {
        if (byte == ' ') {
            marked += marker;
        } else {
            marked += byte;
        }
    }
    return marked;
}

// Calls visit(boundary, beginsWithMarker) with each character boundary of the marked text, found in the text
// with its spaces: a space and the marker are both characters of no particular class to the segmentation
// rules, so they split a text alike, and an ASCII text keeps the fast path of ASCII.
template <class Visit> void forEachMarkedBoundary(std::string_view text, Visit visit) {
    std::size_t growth = 0;
    std::size_t offset = 0;
    platform::text::forEachGraphemeBoundary(text, [&](std::size_t boundary) {
        for (; offset < boundary; ++offset) {
            growth += text[offset] == ' ' ? marker.size() - 1 : 0;
        }
        visit(boundary + growth, boundary < text.size() && text[boundary] == ' ');
    });
}

// Packs a pair of symbols into one key, the left one in the high half.
std::uint64_t pairKey(std::int32_t left, std::int32_t right) {
    return (std::uint64_t{static_cast<std::uint32_t>(left)} << 32U) | static_cast<std::uint32_t>(right);
}

// What stands for a character no merge names, and for a run merged into the one on its left: neither is part
// of any pair that has a rank.
constexpr std::int32_t unnamed = -1;
constexpr std::int32_t absorbed = -2;

// One character or merged run of characters of a word, as bytes of the text, and its neighbours.
struct Symbol {
    static constexpr std::size_t none = std::numeric_limits<std::size_t>::max();

    std::size_t start = 0;
    std::size_t end = 0;
    std::int32_t symbol = unnamed;
    std::size_t previous = none;
    std::size_t next = none;
};

// An adjacent pair and the rank it had when queued, named by the index of its left symbol.
struct Candidate {
    std::size_t rank = 0;
    std::size_t left = 0;
};

// Lowest rank first and, among equal ranks, leftmost first.
struct LaterCandidate {
    bool operator()(const Candidate& first, const Candidate& second) const {
        return first.rank != second.rank ? first.rank > second.rank : first.left > second.left;
    }
};

} // namespace

// Each round merges the adjacent pair of lowest rank everywhere it occurs, left to right, until no adjacent
// pair has a rank. Every pair that forms is queued with its rank; a queued pair that has since changed is
// passed over. The pairs a round forms have other ranks than its own (a merged piece is longer than either
// part), so a round never meets the pairs it made itself.
struct BpeTokenizer::WordMerge {
    std::vector<Symbol> symbols;
    std::priority_queue<Candidate, std::vector<Candidate>, LaterCandidate> queue;
    std::vector<std::size_t> round;

    // Merges the characters between the boundaries as far as the merges go.
    void run(const BpeTokenizer& tokenizer, std::string_view text, std::span<const std::size_t> boundaries) {
        symbols.resize(boundaries.size() - 1);
        for (std::size_t index = 0; index < symbols.size(); ++index) {
            const auto found =
                tokenizer.symbols_.find(text.substr(boundaries[index], boundaries[index + 1] - boundaries[index]));
            symbols[index] = Symbol{.start = boundaries[index],
                                    .end = boundaries[index + 1],
                                    .symbol = found == tokenizer.symbols_.end() ? unnamed : found->second,
                                    .previous = index == 0 ? Symbol::none : index - 1,
                                    .next = index + 1 == symbols.size() ? Symbol::none : index + 1};
        }
        for (std::size_t left = 0; left + 1 < symbols.size(); ++left) {
            enqueue(tokenizer, left);
        }
        while (!queue.empty()) {
            const std::size_t rank = takeRound();
            for (const std::size_t left : round) {
                mergeAt(tokenizer, left, rank);
            }
        }
    }

    // Queues the pair that starts at `left`, if it has a rank.
    void enqueue(const BpeTokenizer& tokenizer, std::size_t left) {
        const std::size_t right = symbols[left].next;
        if (right == Symbol::none) {
            return;
        }
        const auto found = tokenizer.pairRanks_.find(pairKey(symbols[left].symbol, symbols[right].symbol));
        if (found != tokenizer.pairRanks_.end()) {
            queue.push(Candidate{.rank = found->second, .left = left});
        }
    }

    // Takes every queued candidate of the lowest rank, leftmost first, into `round`, and returns that rank.
    std::size_t takeRound() {
        const std::size_t rank = queue.top().rank;
        round.clear();
        while (!queue.empty() && queue.top().rank == rank) {
            round.push_back(queue.top().left);
            queue.pop();
        }
        return rank;
    }

    // Merges the pair at `left` into its left symbol if it is still the pair that `rank` merges.
    void mergeAt(const BpeTokenizer& tokenizer, std::size_t left, std::size_t rank) {
        Symbol& first = symbols[left];
        const SymbolMerge& merge = tokenizer.symbolMerges_[rank];
        if (first.next == Symbol::none || pairKey(first.symbol, symbols[first.next].symbol) != merge.pair) {
            return;
        }
        Symbol& second = symbols[first.next];
        first.end = second.end;
        first.symbol = merge.result;
        second.symbol = absorbed;
        first.next = second.next;
        if (first.next != Symbol::none) {
            symbols[first.next].previous = left;
        }
        if (first.previous != Symbol::none) {
            enqueue(tokenizer, first.previous);
        }
        enqueue(tokenizer, left);
    }
};

// Cuts a marked text into words as its character boundaries arrive, and appends the ids of each word.
struct BpeTokenizer::TextEncoding {
    TextEncoding(const BpeTokenizer& tokenizer, std::string markedText, std::size_t characterLimit)
        : tokenizer(tokenizer), text(std::move(markedText)) {
        // Pages reserved but never reached are never touched.
        ids.reserve(characterLimit);
    }

    // A character that begins with the marker begins a word, when words merge apart.
    void add(std::size_t boundary, bool beginsWithMarker) {
        if (beginsWithMarker && tokenizer.wordsMergeApart_ && word.size() > 1) {
            word.push_back(boundary);
            encodeWord();
            word.clear();
        }
        word.push_back(boundary);
    }

    std::vector<std::int64_t> finish() {
        if (word.size() > 1) {
            encodeWord();
        }
        return std::move(ids);
    }

    // A word merges the same wherever it stands, so one seen before copies the ids it gave then.
    void encodeWord() {
        const auto [entry, isNew] =
            seen.try_emplace(std::string_view(text).substr(word.front(), word.back() - word.front()));
        auto& [start, count] = entry->second;
        if (isNew) {
            start = ids.size();
            tokenizer.appendMergedIds(text, word, merge, ids);
            count = ids.size() - start;
            return;
        }
        for (std::size_t index = start; index < start + count; ++index) {
            const std::int64_t id = ids[index];
            ids.push_back(id);
        }
    }

    const BpeTokenizer& tokenizer;
    const std::string text;
    std::vector<std::int64_t> ids;
    WordMerge merge;
    // The boundaries of the characters of the word under way.
    std::vector<std::size_t> word;
    // Each word encoded so far: where its ids start and how many there are.
    std::unordered_map<std::string_view, std::pair<std::size_t, std::size_t>> seen;
};

std::size_t BpeTokenizer::TextHash::operator()(std::string_view text) const {
    return std::hash<std::string_view>{}(text);
}

BpeTokenizer::BpeTokenizer(TokenIds vocab, std::vector<Merge> merges, TokenIds addedTokens)
    : vocab_(std::move(vocab)), merges_(std::move(merges)), addedTokens_(std::move(addedTokens)) {
    symbolMerges_.reserve(merges_.size());
    for (std::size_t rank = 0; rank < merges_.size(); ++rank) {
        const auto& [left, right] = merges_[rank];
        const std::uint64_t pair = pairKey(intern(left), intern(right));
        symbolMerges_.push_back(SymbolMerge{.pair = pair, .result = intern(left + right)});
        pairRanks_.try_emplace(pair, rank);
        wordsMergeApart_ = wordsMergeApart_ && !right.starts_with(marker);
    }
}

std::int32_t BpeTokenizer::intern(const std::string& text) {
    const auto [entry, isNew] = symbols_.try_emplace(text, static_cast<std::int32_t>(symbols_.size()));
    if (isNew) {
        symbolIds_.push_back(idOf(text));
    }
    return entry->second;
}

BpeTokenizer BpeTokenizer::load(const fs::path& directory) {
    const fs::path file = directory / "tokenizer.json";
    std::error_code status;
    if (!fs::exists(file, status)) {
        throw BpeTokenizerError::fileNotFound(file);
    }
    const Json root = Json::parse(platform::sys::wholeFile(file));
    const Json& model = modelOf(root);
    // One statement per field, so a file missing several of them reports the first in reading order.
    auto vocab = vocabOf(model);
    auto merges = mergesOf(model);
    auto addedTokens = addedTokensOf(root);
    return BpeTokenizer(std::move(vocab), std::move(merges), std::move(addedTokens));
}

std::vector<std::int64_t> BpeTokenizer::encode(std::string_view text, const EncodeOptions& options) const {
    const std::string normalised = normalisedText(text, options.prependWordBoundary);
    // A character has at least one byte.
    TextEncoding encoding(*this, markedText(normalised), normalised.size());
    forEachMarkedBoundary(
        normalised, [&](std::size_t boundary, bool beginsWithMarker) { encoding.add(boundary, beginsWithMarker); });
    return encoding.finish();
}

void BpeTokenizer::appendMergedIds(std::string_view text, std::span<const std::size_t> boundaries, WordMerge& merge,
                                   std::vector<std::int64_t>& ids) const {
    merge.run(*this, text, boundaries);
    // The first character is never merged into another, so it starts the run of merged pieces.
    for (std::size_t index = 0; index != Symbol::none; index = merge.symbols[index].next) {
        const Symbol& piece = merge.symbols[index];
        ids.push_back(piece.symbol == unnamed ? idOf(text.substr(piece.start, piece.end - piece.start))
                                              : symbolIds_[static_cast<std::size_t>(piece.symbol)]);
    }
}

std::int64_t BpeTokenizer::idOf(std::string_view piece) const {
    const std::string key(piece);
    for (const auto* ids : {&addedTokens_, &vocab_}) {
        if (const auto found = ids->find(key); found != ids->end()) {
            return found->second;
        }
    }
    for (const auto* ids : {&addedTokens_, &vocab_}) {
        if (const auto found = ids->find("<unk>"); found != ids->end()) {
            return found->second;
        }
    }
    return 0;
}

} // namespace quorl

#include "QuorlAudio/asr/biasing/BpeTokenizer.hpp"

#include "QuorlAudio/foundation/ASRConstants.hpp"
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
    std::string normalised = prependWordBoundary ? " " : "";
    if (!platform::text::isAscii(text)) {
        return normalised + platform::text::nfkc(platform::text::lowercased(text));
    }
    normalised += text;
    for (char& byte : normalised) {
        if (byte >= 'A' && byte <= 'Z') {
            byte = static_cast<char>(byte - 'A' + 'a');
        }
    }
    return normalised;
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

// The character boundaries of the marked text, found in the text with its spaces: a space and the marker are
// both characters of no particular class to the segmentation rules, so they split a text alike, and an ASCII
// text keeps the fast path of ASCII.
std::vector<std::size_t> markedBoundaries(std::string_view text) {
    auto boundaries = platform::text::graphemeBoundaries(text);
    std::size_t growth = 0;
    std::size_t offset = 0;
    for (std::size_t& boundary : boundaries) {
        for (; offset < boundary; ++offset) {
            growth += text[offset] == ' ' ? marker.size() - 1 : 0;
        }
        boundary += growth;
    }
    return boundaries;
}

// Calls visit(boundaries) with the character boundaries of each word of the text: the text is cut in front of
// every character after the first that begins with the marker.
template <class Visit>
void forEachWord(std::string_view text, std::span<const std::size_t> boundaries, Visit visit) {
    const std::size_t characters = boundaries.size() - 1;
    std::size_t first = 0;
    for (std::size_t character = 1; character <= characters; ++character) {
        if (character == characters || text.substr(boundaries[character]).starts_with(marker)) {
            visit(boundaries.subspan(first, character - first + 1));
            first = character;
        }
    }
}

// One character or merged run of characters, linked to its neighbours; a run merged into the one on its left
// is left empty.
struct Symbol {
    static constexpr std::size_t none = std::numeric_limits<std::size_t>::max();

    std::string_view text;
    std::size_t previous = none;
    std::size_t next = none;
};

std::vector<Symbol> symbolsOf(std::string_view text, std::span<const std::size_t> boundaries) {
    std::vector<Symbol> symbols(boundaries.size() - 1);
    for (std::size_t index = 0; index < symbols.size(); ++index) {
        symbols[index].text = text.substr(boundaries[index], boundaries[index + 1] - boundaries[index]);
        symbols[index].previous = index == 0 ? Symbol::none : index - 1;
        symbols[index].next = index + 1 == symbols.size() ? Symbol::none : index + 1;
    }
    return symbols;
}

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

using CandidateQueue = std::priority_queue<Candidate, std::vector<Candidate>, LaterCandidate>;

// Takes every queued candidate of the lowest rank, leftmost first.
std::vector<std::size_t> takeLowestRank(CandidateQueue& queue, std::size_t& rank) {
    rank = queue.top().rank;
    std::vector<std::size_t> lefts;
    while (!queue.empty() && queue.top().rank == rank) {
        lefts.push_back(queue.top().left);
        queue.pop();
    }
    return lefts;
}

} // namespace

std::size_t BpeTokenizer::MergeHash::operator()(const std::pair<std::string_view, std::string_view>& merge) const {
    const std::size_t left = std::hash<std::string_view>{}(merge.first);
    return left ^ (std::hash<std::string_view>{}(merge.second) + 0x9E3779B97F4A7C15ull + (left << 6) + (left >> 2));
}

BpeTokenizer::BpeTokenizer(TokenIds vocab, std::vector<Merge> merges, TokenIds addedTokens)
    : vocab_(std::move(vocab)), merges_(std::move(merges)), addedTokens_(std::move(addedTokens)) {
    for (std::size_t rank = 0; rank < merges_.size(); ++rank) {
        ranks_.try_emplace({merges_[rank].first, merges_[rank].second}, rank);
        wordsMergeApart_ = wordsMergeApart_ && !merges_[rank].second.starts_with(marker);
    }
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
    const auto boundaries = markedBoundaries(normalised);
    const std::string prepared = markedText(normalised);
    // A character gives at most one id, so the ids never outgrow this; pages left unused are never touched.
    std::vector<std::int64_t> ids;
    ids.reserve(boundaries.size() - 1);
    if (!wordsMergeApart_) {
        appendMergedIds(prepared, boundaries, ids);
        return ids;
    }
    // A word merges the same wherever it stands, so one seen before copies the ids it gave then: where they
    // start among the ids and how many there are.
    std::unordered_map<std::string_view, std::pair<std::size_t, std::size_t>> seen;
    forEachWord(prepared, boundaries, [&](std::span<const std::size_t> word) {
        const auto [entry, isNew] =
            seen.try_emplace(std::string_view(prepared).substr(word.front(), word.back() - word.front()));
        auto& [start, count] = entry->second;
        if (isNew) {
            start = ids.size();
            appendMergedIds(prepared, word, ids);
            count = ids.size() - start;
            return;
        }
        for (std::size_t index = start; index < start + count; ++index) {
            const std::int64_t id = ids[index];
            ids.push_back(id);
        }
    });
    return ids;
}

void BpeTokenizer::appendMergedIds(std::string_view text, std::span<const std::size_t> boundaries,
                                   std::vector<std::int64_t>& ids) const {
    for (const auto piece : mergedPieces(text, boundaries)) {
        ids.push_back(idOf(piece));
    }
}

// Each round merges the adjacent pair of lowest rank everywhere it occurs, left to right, until no adjacent
// pair has a rank. Every pair that forms is queued with its rank; a queued pair that has since changed is
// passed over. The pairs a round forms have other ranks than its own (a merged piece is longer than either
// part), so a round never meets the pairs it made itself.
std::vector<std::string_view> BpeTokenizer::mergedPieces(std::string_view text,
                                                         std::span<const std::size_t> boundaries) const {
    auto symbols = symbolsOf(text, boundaries);
    CandidateQueue queue;
    const auto enqueue = [&](std::size_t left) {
        const std::size_t right = symbols[left].next;
        if (right == Symbol::none) {
            return;
        }
        if (const auto found = ranks_.find({symbols[left].text, symbols[right].text}); found != ranks_.end()) {
            queue.push(Candidate{.rank = found->second, .left = left});
        }
    };
    for (std::size_t left = 0; left + 1 < symbols.size(); ++left) {
        enqueue(left);
    }
    while (!queue.empty()) {
        std::size_t rank = 0;
        for (const std::size_t left : takeLowestRank(queue, rank)) {
            Symbol& first = symbols[left];
            if (first.next == Symbol::none || first.text != merges_[rank].first ||
                symbols[first.next].text != merges_[rank].second) {
                continue;
            }
            Symbol& second = symbols[first.next];
            first.text = std::string_view(first.text.data(), first.text.size() + second.text.size());
            second.text = {};
            first.next = second.next;
            if (first.next != Symbol::none) {
                symbols[first.next].previous = left;
            }
            if (first.previous != Symbol::none) {
                enqueue(first.previous);
            }
            enqueue(left);
        }
    }
    std::vector<std::string_view> pieces;
    for (std::size_t index = symbols.empty() ? Symbol::none : 0; index != Symbol::none; index = symbols[index].next) {
        pieces.push_back(symbols[index].text);
    }
    return pieces;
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

#include "QuorlAudio/tts/pockettts/SentencePieceTrie.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace quorl {
namespace {

struct Entry {
    std::string_view text;
    std::int32_t id = 0;
};

// The texts once each, in byte order, each with the highest id that spells it.
std::vector<Entry> sortedEntries(const std::vector<std::string>& texts) {
    std::vector<Entry> entries;
    entries.reserve(texts.size());
    for (std::size_t index = 0; index < texts.size(); ++index) {
        entries.push_back(Entry{.text = texts[index], .id = static_cast<std::int32_t>(index)});
    }
    std::ranges::sort(entries, [](const Entry& left, const Entry& right) {
        return left.text != right.text ? left.text < right.text : left.id > right.id;
    });
    const auto duplicates = std::ranges::unique(entries, {}, &Entry::text);
    entries.erase(duplicates.begin(), duplicates.end());
    return entries;
}

// The entries below one node: they share their first `depth` bytes.
struct Branch {
    std::int32_t node = 0;
    std::size_t first = 0;
    std::size_t last = 0;
    std::size_t depth = 0;
};

// A run of entries whose next byte is `byte`.
struct Run {
    unsigned char byte = 0;
    std::size_t first = 0;
    std::size_t last = 0;
};

} // namespace

// Lays the trie out branch by branch, giving each node the lowest base at which all its children find free
// slots among the last `window` slots, or else a base past the end. The free slots are listed in slot order and
// one further back is left as a hole, so each search is short however large the vocabulary.
class SentencePieceTrie::Builder {
public:
    Builder(SentencePieceTrie& trie, std::vector<Entry> entries) : trie_(trie), entries_(std::move(entries)) {
        grow(1);
    }

    void build() {
        std::vector<Branch> pending{{.node = root, .first = 0, .last = entries_.size(), .depth = 0}};
        while (!pending.empty()) {
            Branch branch = pending.back();
            pending.pop_back();
            if (branch.first < branch.last && entries_[branch.first].text.size() == branch.depth) {
                trie_.ids_[static_cast<std::size_t>(branch.node)] = entries_[branch.first++].id;
            }
            const auto runs = runsOf(branch);
            if (runs.empty()) {
                continue;
            }
            const std::size_t base = freeBase(runs);
            trie_.bases_[static_cast<std::size_t>(branch.node)] = static_cast<std::int32_t>(base);
            for (const Run& run : runs) {
                const std::size_t slot = base + run.byte;
                take(slot, branch.node);
                pending.push_back(Branch{.node = static_cast<std::int32_t>(slot),
                                         .first = run.first,
                                         .last = run.last,
                                         .depth = branch.depth + 1});
            }
        }
    }

private:
    static constexpr std::size_t window = 1024;
    static constexpr std::size_t unlisted = std::numeric_limits<std::size_t>::max();

    // Every entry of the branch is longer than its depth, so each has a next byte; sorted entries group by it.
    std::vector<Run> runsOf(const Branch& branch) const {
        std::vector<Run> runs;
        for (std::size_t index = branch.first; index < branch.last; ++index) {
            const auto byte = static_cast<unsigned char>(entries_[index].text[branch.depth]);
            if (runs.empty() || runs.back().byte != byte) {
                runs.push_back(Run{.byte = byte, .first = index, .last = index});
            }
            ++runs.back().last;
        }
        return runs;
    }

    bool isFree(std::size_t slot) const { return slot >= trie_.parents_.size() || trie_.parents_[slot] == none; }

    // The lowest listed base of at least 1 (slot 0 is the root's) whose slots for the runs' bytes are all free,
    // or else the first base past the end.
    std::size_t freeBase(const std::vector<Run>& runs) {
        const std::size_t lowest = runs.front().byte;
        for (std::size_t slot = firstFree_; slot != unlisted;) {
            const std::size_t following = nextFree_[slot];
            if (slot + window < trie_.parents_.size()) {
                unlist(slot);
            } else if (slot > lowest &&
                       std::ranges::all_of(runs, [&](const Run& run) { return isFree(slot - lowest + run.byte); })) {
                return slot - lowest;
            }
            slot = following;
        }
        return std::max(trie_.parents_.size(), lowest + 1) - lowest;
    }

    void take(std::size_t slot, std::int32_t parent) {
        grow(slot + 1);
        trie_.parents_[slot] = parent;
        unlist(slot);
    }

    void unlist(std::size_t slot) {
        const std::size_t before = previousFree_[slot];
        const std::size_t after = nextFree_[slot];
        (before == unlisted ? firstFree_ : nextFree_[before]) = after;
        (after == unlisted ? lastFree_ : previousFree_[after]) = before;
        previousFree_[slot] = nextFree_[slot] = unlisted;
    }

    // New slots are free and listed at the end, the root's slot excepted.
    void grow(std::size_t size) {
        const std::size_t old = trie_.parents_.size();
        if (size <= old) {
            return;
        }
        trie_.bases_.resize(size, 0);
        trie_.parents_.resize(size, none);
        trie_.ids_.resize(size, none);
        previousFree_.resize(size, unlisted);
        nextFree_.resize(size, unlisted);
        for (std::size_t slot = std::max<std::size_t>(old, 1); slot < size; ++slot) {
            previousFree_[slot] = lastFree_;
            (lastFree_ == unlisted ? firstFree_ : nextFree_[lastFree_]) = slot;
            lastFree_ = slot;
        }
    }

    SentencePieceTrie& trie_;
    std::vector<Entry> entries_;
    std::vector<std::size_t> previousFree_;
    std::vector<std::size_t> nextFree_;
    std::size_t firstFree_ = unlisted;
    std::size_t lastFree_ = unlisted;
};

SentencePieceTrie::SentencePieceTrie(const std::vector<std::string>& texts) {
    Builder(*this, sortedEntries(texts)).build();
}

std::int64_t SentencePieceTrie::find(std::string_view text) const {
    std::int32_t node = root;
    for (const char byte : text) {
        node = child(node, static_cast<unsigned char>(byte));
        if (node < 0) {
            return none;
        }
    }
    return ids_[static_cast<std::size_t>(node)];
}

} // namespace quorl

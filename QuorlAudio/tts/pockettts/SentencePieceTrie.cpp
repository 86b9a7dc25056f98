#include "QuorlAudio/tts/pockettts/SentencePieceTrie.hpp"

#include <algorithm>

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
// slots.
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
                trie_.parents_[slot] = branch.node;
                pending.push_back(Branch{.node = static_cast<std::int32_t>(slot),
                                         .first = run.first,
                                         .last = run.last,
                                         .depth = branch.depth + 1});
            }
        }
    }

private:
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

    // The lowest base of at least 1 (slot 0 is the root's) whose slots for the runs' bytes are all free. The
    // search starts past the slots that are nearly all taken, so a large vocabulary is laid out in one sweep.
    std::size_t freeBase(const std::vector<Run>& runs) {
        const std::size_t lowest = runs.front().byte;
        const std::size_t start = std::max(searchStart_, lowest + 1);
        std::size_t firstFree = 0;
        std::size_t taken = 0;
        std::size_t slot = start;
        for (;; ++slot) {
            if (!isFree(slot)) {
                ++taken;
                continue;
            }
            firstFree = firstFree == 0 ? slot : firstFree;
            if (std::ranges::all_of(runs, [&](const Run& run) { return isFree(slot - lowest + run.byte); })) {
                break;
            }
        }
        if (start == searchStart_) {
            searchStart_ = taken * 20 >= (slot - start + 1) * 19 ? slot : firstFree;
        }
        const std::size_t base = slot - lowest;
        grow(base + runs.back().byte + 1);
        return base;
    }

    void grow(std::size_t size) {
        if (trie_.parents_.size() < size) {
            trie_.bases_.resize(size, 0);
            trie_.parents_.resize(size, none);
            trie_.ids_.resize(size, none);
        }
    }

    SentencePieceTrie& trie_;
    std::vector<Entry> entries_;
    std::size_t searchStart_ = 1;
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

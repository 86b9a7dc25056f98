#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorl {

// The piece texts of a vocabulary as a byte trie in double-array form: the child of a node for a byte sits at
// the node's base plus that byte and names the node as its parent, so each byte of a search is one array step
// whatever the size of the vocabulary. Immutable once built.
class SentencePieceTrie {
public:
    // Text k stands for id k; of several equal texts the later one's id is kept.
    explicit SentencePieceTrie(const std::vector<std::string>& texts);

    // The id of exactly this text, or -1.
    std::int64_t find(std::string_view text) const;

    // Calls found(id, length) for every non-empty text the bytes begin with, shortest first.
    template <class Found> void forEachPrefix(std::string_view bytes, Found&& found) const {
        std::int32_t node = root;
        for (std::size_t length = 0; length < bytes.size(); ++length) {
            node = child(node, static_cast<unsigned char>(bytes[length]));
            if (node < 0) {
                return;
            }
            if (ids_[static_cast<std::size_t>(node)] >= 0) {
                found(std::int64_t{ids_[static_cast<std::size_t>(node)]}, length + 1);
            }
        }
    }

private:
    static constexpr std::int32_t root = 0;
    static constexpr std::int32_t none = -1;

    // The node the byte leads to from `node`, or -1.
    std::int32_t child(std::int32_t node, unsigned char byte) const {
        const auto slot = static_cast<std::size_t>(bases_[static_cast<std::size_t>(node)]) + byte;
        return slot < parents_.size() && parents_[slot] == node ? static_cast<std::int32_t>(slot) : none;
    }

    class Builder;

    // Per slot: where the node's children start, the node it is a child of (-1 for the root and for free
    // slots), and the id of the text that ends there (-1 for none).
    std::vector<std::int32_t> bases_;
    std::vector<std::int32_t> parents_;
    std::vector<std::int32_t> ids_;
};

} // namespace quorl

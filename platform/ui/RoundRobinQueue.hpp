#pragma once

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <utility>

namespace platform::ui {

// Items of several clients, handed out one per turn: the clients with items waiting take turns in the order
// they became ready, and a client whose turn is under way gets no other until it ends, so each client's items
// come out one at a time and in the order they were pushed. A client that keeps pushing therefore never keeps
// the others waiting for more than one of its items. Not thread-safe: its owner locks around it.
template <typename Client, typename Item> class RoundRobinQueue {
public:
    struct Turn {
        Client client;
        Item item;
    };

    // Queues the item behind the client's earlier ones; true when the client has just become ready for a turn.
    bool push(const Client& client, Item item) {
        auto& state = clients_[client];
        state.items.push_back(std::move(item));
        if (state.busy || state.items.size() > 1) {
            return false;
        }
        ready_.push_back(client);
        return true;
    }

    // The first item of the client that has been ready longest; nothing when no client is ready. The client's
    // turn lasts until finish().
    std::optional<Turn> take() {
        if (ready_.empty()) {
            return std::nullopt;
        }
        auto client = std::move(ready_.front());
        ready_.pop_front();
        auto& state = clients_.at(client);
        Turn turn{.client = std::move(client), .item = std::move(state.items.front())};
        state.items.pop_front();
        state.busy = true;
        return turn;
    }

    // Ends the client's turn; true when it has items left and is ready again, behind every client already ready.
    bool finish(const Client& client) {
        const auto found = clients_.find(client);
        if (found == clients_.end()) {
            return false;
        }
        found->second.busy = false;
        if (found->second.items.empty()) {
            clients_.erase(found);
            return false;
        }
        ready_.push_back(client);
        return true;
    }

    // Takes the client's waiting items out of the queue and returns them; a turn it has under way still ends
    // with finish().
    std::deque<Item> remove(const Client& client) {
        const auto found = clients_.find(client);
        if (found == clients_.end()) {
            return {};
        }
        auto items = std::exchange(found->second.items, {});
        if (found->second.busy) {
            return items;
        }
        if (!items.empty()) {
            ready_.erase(std::ranges::find(ready_, client));
        }
        clients_.erase(found);
        return items;
    }

private:
    struct ClientState {
        std::deque<Item> items;
        bool busy = false;
    };

    std::map<Client, ClientState> clients_;
    std::deque<Client> ready_;
};

} // namespace platform::ui

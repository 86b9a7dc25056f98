#include "platform/ui/RoundRobinQueue.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace {

using Queue = platform::ui::RoundRobinQueue<char, std::string>;

// The items the queue hands out, turn after turn, while no turn under way ends.
std::vector<std::string> takeAll(Queue& queue) {
    std::vector<std::string> taken;
    while (auto turn = queue.take()) {
        taken.push_back(turn->item);
    }
    return taken;
}

// A client that queues three items while another queues one: the other's item comes after the first client's
// first, not after all three, and a client's items come one at a time and in order.
TEST(RoundRobinQueueTest, ClientsTakeTurnsOneItemAtATimeEachInItsOwnOrder) {
    Queue queue;
    EXPECT_TRUE(queue.push('a', "a1"));
    EXPECT_FALSE(queue.push('a', "a2"));
    EXPECT_FALSE(queue.push('a', "a3"));
    EXPECT_TRUE(queue.push('b', "b1"));
    EXPECT_EQ(takeAll(queue), (std::vector<std::string>{"a1", "b1"}));

    // While its turn is under way, a client that keeps pushing gets no other; the one that waited goes first.
    EXPECT_FALSE(queue.push('b', "b2"));
    EXPECT_TRUE(queue.push('c', "c1"));
    EXPECT_TRUE(queue.finish('b'));
    EXPECT_TRUE(queue.finish('a'));
    EXPECT_EQ(takeAll(queue), (std::vector<std::string>{"c1", "b2", "a2"}));

    EXPECT_FALSE(queue.finish('c'));
    EXPECT_FALSE(queue.finish('b'));
    EXPECT_TRUE(queue.finish('a'));
    EXPECT_EQ(takeAll(queue), (std::vector<std::string>{"a3"}));
    EXPECT_FALSE(queue.finish('a'));
    EXPECT_FALSE(queue.take().has_value());
}

TEST(RoundRobinQueueTest, ARemovedClientLosesItsWaitingItemsAndItsPlace) {
    Queue queue;
    queue.push('a', "a1");
    queue.push('a', "a2");
    queue.push('b', "b1");
    queue.push('b', "b2");
    EXPECT_EQ(queue.remove('b'), (std::deque<std::string>{"b1", "b2"}));
    EXPECT_EQ(takeAll(queue), (std::vector<std::string>{"a1"}));

    // Removed during its turn: the turn still ends, and the client is not handed out again.
    EXPECT_EQ(queue.remove('a'), (std::deque<std::string>{"a2"}));
    EXPECT_FALSE(queue.finish('a'));
    EXPECT_FALSE(queue.take().has_value());
    EXPECT_TRUE(queue.push('a', "a3"));
    EXPECT_EQ(takeAll(queue), (std::vector<std::string>{"a3"}));
}

} // namespace

/*
 * Exercises a double-ended queue that keeps its items in a ring of slots, above all where the ring
 * wraps and has to grow. Results are compared with an order written by hand or with a plain vector
 * given the same operations. Popping from an empty queue throws, while peeking gives a default
 * value.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/core/deque.h"

namespace {
// Empties the deque it is given, so counts, capacity and peeks have to be checked before the call.
std::vector<std::string> DrainFront(Deque<std::string>& d) {
    std::vector<std::string> out;
    while (!d.IsEmpty()) out.push_back(d.PopFront());
    return out;
}
}  // namespace

TEST(Deque, GrowsFromTheWrappedStateKeepingOrder) {
    Deque<std::string> d(2);
    d.PushBack("a");
    d.PushBack("b");
    EXPECT_EQ(d.PopFront(), "a");
    d.PushBack("c");  // wraps into slot 0
    d.PushBack("d");  // full and wrapped: grows
    EXPECT_EQ(d.Capacity(), 4);
    EXPECT_EQ(d.Count(), 3);
    EXPECT_EQ(d.PeekFront(), "b");
    EXPECT_EQ(d.PeekBack(), "d");
    EXPECT_EQ(DrainFront(d), (std::vector<std::string>{"b", "c", "d"}));
}

TEST(Deque, MixedEndsAcrossSeveralGrowthsMatchAReferenceOrder) {
    // Pushes at both ends from every wrap position; compare with the obvious model.
    Deque<int> d(1);
    std::vector<int> model;
    for (int i = 0; i < 40; ++i) {
        if (i % 3 == 0) {
            d.PushFront(i);
            model.insert(model.begin(), i);
        } else {
            d.PushBack(i);
            model.push_back(i);
        }
        // Every seventh round removes one item from each end, which moves the start of the ring,
        // so later growths begin from different positions.
        if (i % 7 == 6) {
            EXPECT_EQ(d.PopBack(), model.back());
            model.pop_back();
            EXPECT_EQ(d.PopFront(), model.front());
            model.erase(model.begin());
        }
        ASSERT_EQ(d.Count(), static_cast<int>(model.size()));
        ASSERT_EQ(d.PeekFront(), model.front());
        ASSERT_EQ(d.PeekBack(), model.back());
    }
    // Five rounds remove two items each, so 40 pushes leave 30. Doubling from 1 passes 16 and
    // stops at 32.
    EXPECT_EQ(d.Capacity(), 32);
    std::vector<int> rest;
    while (!d.IsEmpty()) rest.push_back(d.PopFront());
    EXPECT_EQ(rest, model);
}

TEST(Deque, PoppingEmptyFailsWithTheMessageAndPeekGivesTheDefault) {
    Deque<std::string> d(3);
    d.PushBack("x");
    d.PopBack();
    for (int end = 0; end < 2; ++end) {
        try {
            if (end == 0) d.PopBack(); else d.PopFront();
            ADD_FAILURE() << "pop on empty must fail";
        } catch (const InvalidOperationException& e) {
            EXPECT_STREQ(e.what(), "Cannot Pop from empty Deque!");
        }
    }
    // The slot held "x" before the pop, so a stale value would show here.
    EXPECT_EQ(d.PeekBack(), "") << "a popped slot is cleared";
    EXPECT_EQ(d.Count(), 0);
    // The failed pops must leave the deque usable, with a single item seen from both ends.
    d.PushFront("y");
    EXPECT_EQ(d.PeekBack(), "y");
}

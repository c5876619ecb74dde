/*
 * Checks a random selector that evens out how often its elements are used. Select draws among the
 * least used elements other than the current one, then counts the pick and makes it current. The
 * tests force states through the use counts and the current index, so most results hold whatever
 * the random numbers are.
 */
#include <Engine/Utils/RandomSelector.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

TEST(RandomSelector, EmptySelectorGivesTheDefaultAndKeepsItsIndex)
{
    CRandomSelector<int*> selector;
    EXPECT_EQ(nullptr, selector.Select());
    EXPECT_EQ(0, selector.PickIndex());
    EXPECT_EQ(nullptr, selector.GetCurrent());
    EXPECT_EQ(0, selector.GetCount());
}

TEST(RandomSelector, OneElementComesEveryTimeAndIsCounted)
{
    CRandomSelector<int> selector;
    selector.Add(7);
    EXPECT_EQ(-1, selector.GetCurrentIndex());
    for (int pick = 1; pick <= 4; ++pick)
    {
        EXPECT_EQ(7, selector.Select());
        EXPECT_EQ(pick, selector.GetUseCount(0));
    }
}

TEST(RandomSelector, TwoElementsAlternateFromTheFirstPick)
{
    // The seed can only affect the first pick. After it, the other element is both less used and
    // not current, so it is the sole candidate; from then on the pick just made is the one left
    // out.
    for (unsigned seed : {1u, 2u, 3u, 99u})
    {
        std::srand(seed);
        CRandomSelector<char> selector;
        selector.Add('A');
        selector.Add('B');
        char last = selector.Select();
        for (int pick = 0; pick < 10; ++pick)
        {
            const char next = selector.Select();
            EXPECT_NE(last, next) << "seed " << seed;
            last = next;
        }
    }
}

TEST(RandomSelector, OnlyTheLeastUsedOtherThanTheCurrentAreCandidates)
{
    struct Case
    {
        std::vector<int> counts;
        int current;
        std::vector<int32_t> leastUsed;
    };
    // In the second row the current element is index 3, so the least count among the others, {3,
    // 1, 1}, is 1, which gives indexes 1 and 2.
    const Case cases[] = {
        {{5, 5, 9}, 0, {1}},       // the current one is left out although least used
        {{3, 1, 1, 2}, 3, {1, 2}}, // ties in ascending order
        {{4}, 0, {0}},             // the only element is its own candidate
        {{4, 4}, -1, {0, 1}},      // after an Add nothing is current
    };
    for (const Case& c : cases)
    {
        CRandomSelector<int> selector;
        for (size_t i = 0; i < c.counts.size(); ++i)
            selector.Add(static_cast<int>(i));
        for (size_t i = 0; i < c.counts.size(); ++i)
            selector.SetUseCount(static_cast<int>(i), c.counts[i]);
        // This has to follow the Add calls, because an Add leaves nothing current.
        selector.SetCurrentIndex(c.current);
        EXPECT_EQ(c.leastUsed, selector.GetLeastUsed());
    }

    // {5, 5, 9} with the first current: the next pick is the second.
    CRandomSelector<int> selector;
    for (int i = 0; i < 3; ++i)
        selector.Add(i);
    selector.SetUseCount(0, 5);
    selector.SetUseCount(1, 5);
    selector.SetUseCount(2, 9);
    selector.SetCurrentIndex(0);
    EXPECT_EQ(1, selector.Select());
    EXPECT_EQ(6, selector.GetUseCount(1));
}

TEST(RandomSelector, ResetKeepsTheCurrentOutAndPickIndexCountsNothing)
{
    CRandomSelector<int> selector;
    for (int i = 0; i < 3; ++i)
        selector.Add(i);
    selector.Select();
    const int current = selector.GetCurrentIndex();
    selector.ResetCounts();
    EXPECT_EQ(current, selector.GetCurrentIndex());
    // Repeated because one pick could differ by luck: an even draw over all three elements would
    // pass 20 times with a chance of only about 0.0003.
    for (int pick = 0; pick < 20; ++pick)
    {
        const int before = selector.GetCurrentIndex();
        const int index = selector.PickIndex();
        EXPECT_NE(before, index);
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(0, selector.GetUseCount(i));
}

TEST(RandomSelector, EveryElementComesUpEquallyOften)
{
    CRandomSelector<int> selector;
    for (int i = 0; i < 4; ++i)
        selector.Add(i);
    // Each element's value equals its index, so a pick can index this directly.
    std::vector<int> seen(4, 0);
    for (int pick = 0; pick < 400; ++pick)
        ++seen[selector.Select()];
    // Picks run in rounds that take each element once, so 400 picks over 4 elements come to 100
    // each.
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(100, seen[i], 1);
}

// A failing allocation check names where the first allocation came from.
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace
{
TEST (AllocationCounter, KeepsTheStackOfTheFirstAllocationOnly)
{
    std::string stack;
    std::size_t counted = 0;

    {
        testing_support::ScopedAllocationCounter counter (true);
        EXPECT_TRUE (counter.firstAllocationStack().empty());

        auto first = std::make_unique<int> (1);
        auto second = std::make_unique<int> (2);
        counted = counter.allocations();
        stack = counter.firstAllocationStack();
    }

    EXPECT_EQ (counted, 2u); // the stack's own capture is not counted
    EXPECT_NE (stack.find ('\n'), std::string::npos) << stack;
}
} // namespace

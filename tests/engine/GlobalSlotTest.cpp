// GlobalSlot: the installed function or the fallback, the one replaced
// handed back, and a function that replaces itself while it runs.
#include "base/GlobalSlot.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using Slot = GlobalSlot<std::string(const std::string&)>;

std::string Fallback(const std::string& text)
{
    return "fallback " + text;
}

TEST(GlobalSlotTest, CallsTheInstalledFunctionOrTheFallback)
{
    Slot slot;
    EXPECT_EQ(slot.Call(Fallback, "a"), "fallback a");
    EXPECT_FALSE(slot.Set([](const std::string& t) { return "first " + t; }));
    EXPECT_EQ(slot.Call(Fallback, "b"), "first b");
    const Slot::Function first = slot.Set([](const std::string& t) { return "second " + t; });
    ASSERT_TRUE(first);
    EXPECT_EQ(first("c"), "first c");
    EXPECT_EQ(slot.Call(Fallback, "d"), "second d");
    slot.Set({});
    EXPECT_EQ(slot.Call(Fallback, "e"), "fallback e");
}

TEST(GlobalSlotTest, AFunctionMayReplaceItselfWhileItRuns)
{
    Slot slot;
    // The function owns state that dies with it: a call on the slot's own
    // function object would read it after the replacement freed it.
    auto state = std::make_shared<std::string>("once ");
    slot.Set([&slot, state](const std::string& t) {
        slot.Set({});
        return *state + t;
    });
    state.reset();
    EXPECT_EQ(slot.Call(Fallback, "x"), "once x");
    EXPECT_EQ(slot.Call(Fallback, "y"), "fallback y");
}

TEST(GlobalSlotTest, ForwardsAMovedArgument)
{
    GlobalSlot<void(std::unique_ptr<int> &&)> slot;
    int seen = 0;
    slot.Set([&](std::unique_ptr<int>&& p) { seen = *p; });
    slot.Call([](std::unique_ptr<int>&&) {}, std::make_unique<int>(7));
    EXPECT_EQ(seen, 7);
}

}  // namespace

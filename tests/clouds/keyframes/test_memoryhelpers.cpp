/*
 * Checks that objects and arrays created with placement new on a memory interface go back to that
 * interface, or to the C heap when the interface is null. Destructors of the small helper types
 * bump one global counter, while the fixture's CountingMemory records each request it receives.
 * Tests compare both, and the fixture's teardown then looks for blocks left live or returned under
 * an unknown address.
 */
#include "clouds/keyframes/memoryhelpers.h"
#include "countingmemory.h"

#include <gtest/gtest.h>

#include <stdexcept>

using orvel::clouds::DeleteThroughInterface;

namespace
{
int destroyed = 0;

struct Plain
{
    int a = 1;
    double b = 2.0;
    ~Plain() { destroyed++; }
};

struct First
{
    virtual ~First() { destroyed++; }
    int first = 11;
};

struct Second
{
    virtual ~Second() { destroyed++; }
    double second = 22.0;
};

// Second is not at offset 0: a Second* does not point at the start of the block.
struct Both : First, Second
{
    ~Both() override { destroyed++; }
    int both = 33;
};

struct Throws
{
    Throws() { throw std::runtime_error("constructor failed"); }
};

struct Counted
{
    Counted() { constructed++; }
    // The fixture resets only destroyed, so a test that reads this must zero it first.
    static inline int constructed = 0;
};

class MemoryHelpers : public ::testing::Test
{
protected:
    void SetUp() override { destroyed = 0; }
    // Runs after each body, so a test without its own deallocation check still fails on a leak or
    // a wrong address.
    void TearDown() override
    {
        EXPECT_TRUE(memory.live.empty()) << memory.live.size() << " blocks never returned";
        EXPECT_TRUE(memory.strays.empty()) << "addresses returned that were never allocated";
    }
    CountingMemory memory;
};
} // namespace

TEST_F(MemoryHelpers, ObjectsGoThroughTheInterfaceAndComeBack)
{
    Plain* p = new (&memory) Plain;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(memory.live.at(p), sizeof(Plain));
    EXPECT_EQ(memory.tags.back(), "operator new");
    EXPECT_EQ(memory.aligns.back(), 0u);
    EXPECT_EQ(p->a, 1);

    DeleteThroughInterface(p, &memory);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(memory.deallocations, 1);
}

TEST_F(MemoryHelpers, ArraysUseTheirOwnTag)
{
    char* buffer = new (&memory) char[100];
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(memory.tags.back(), "operator new[]");
    EXPECT_EQ(memory.live.at(buffer), 100u);
    // A delete expression cannot pass the interface, so the operator is called directly; char has
    // no destructor to run first.
    operator delete[](buffer, &memory);
    EXPECT_EQ(memory.deallocations, 1);
}

TEST_F(MemoryHelpers, DeletingThroughASecondBaseReturnsTheAllocatedAddress)
{
    Both* both = new (&memory) Both;
    ASSERT_NE(both, nullptr);
    Second* second = both;
    ASSERT_NE(static_cast<void*>(second), static_cast<void*>(both)) << "layout does not exercise the case";

    // Returning second's own address instead of the block's start would show up as a stray in
    // TearDown.
    DeleteThroughInterface(second, &memory);
    EXPECT_EQ(destroyed, 3) << "Both, Second and First destructors";
    EXPECT_EQ(memory.deallocations, 1);
}

TEST_F(MemoryHelpers, ConstObjectsCanBeDeleted)
{
    const Both* both = new (&memory) Both;
    const Second* second = both;
    DeleteThroughInterface(second, &memory);
    EXPECT_EQ(destroyed, 3);
}

TEST_F(MemoryHelpers, NullObjectDoesNothingWithOrWithoutInterface)
{
    DeleteThroughInterface(static_cast<Both*>(nullptr), &memory);
    DeleteThroughInterface(static_cast<Plain*>(nullptr), nullptr);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(memory.deallocations, 0);
    EXPECT_TRUE(memory.tags.empty());
}

TEST_F(MemoryHelpers, NullInterfaceUsesTheCHeap)
{
    // The sanitizer build reports a mismatched or leaked block here.
    Both* both = new (static_cast<orvel::base::MemoryInterface*>(nullptr)) Both;
    ASSERT_NE(both, nullptr);
    First* first = both;
    DeleteThroughInterface(first, nullptr);
    EXPECT_EQ(destroyed, 3);

    char* empty = new (static_cast<orvel::base::MemoryInterface*>(nullptr)) char[0];
    EXPECT_NE(empty, nullptr);
    operator delete[](empty, static_cast<orvel::base::MemoryInterface*>(nullptr));
    EXPECT_TRUE(memory.tags.empty());
}

TEST_F(MemoryHelpers, FailedAllocationGivesNullAndConstructsNothing)
{
    memory.failNext = true;
    Counted::constructed = 0;
    // A new-expression skips the constructor on a null result only if the allocation function is
    // declared non-throwing.
    Counted* c = new (&memory) Counted;
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(Counted::constructed, 0);

    // failNext is still set, so this second request fails too.
    char* buffer = new (&memory) char[64];
    EXPECT_EQ(buffer, nullptr);
}

TEST_F(MemoryHelpers, ThrowingConstructorReturnsTheBlock)
{
    // When a constructor throws, the language calls the operator delete whose extra parameters
    // match the placement new; without that overload the block would stay live.
    EXPECT_THROW(new (&memory) Throws, std::runtime_error);
    EXPECT_EQ(memory.allocations, 1);
    EXPECT_EQ(memory.deallocations, 1);
}

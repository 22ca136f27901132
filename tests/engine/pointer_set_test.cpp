#include "engine/pointer_set.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

namespace vantrel {
namespace {

// The set against std::set through long runs of inserts and erases: erasing from the middle of a
// probe run must leave every other member findable (the run is closed up behind it).
TEST(PointerSet, AgreesWithAnOrderedSetThroughInsertsAndErases) {
    struct Case {
        const char* name;
        std::size_t pool;   // distinct addresses in play
        std::uintptr_t step;  // apart by this much (objects of one size are evenly spaced)
        int operations;
    };
    const Case cases[] = {
        {"few, far apart", 40, 4096, 4000},
        {"many, packed like one allocation", 3000, 16, 40000},
        {"many, object-sized gaps", 2000, 312, 40000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PointerSet set;
        std::set<const void*> expected;
        std::vector<const void*> pool;
        for (std::size_t i = 0; i < c.pool; ++i) pool.push_back(reinterpret_cast<const void*>(0x100000 + i * c.step));
        std::mt19937 random(7);
        for (int op = 0; op < c.operations; ++op) {
            const void* p = pool[random() % pool.size()];
            if (random() % 3 == 0) {
                set.Erase(p);
                expected.erase(p);
            } else {
                set.Insert(p);
                expected.insert(p);
            }
            if (op % 97 == 0) {
                for (const void* q : pool) ASSERT_EQ(set.Contains(q), expected.count(q) == 1) << "after operation " << op;
            }
        }
        EXPECT_EQ(set.size(), expected.size());
        for (const void* q : pool) EXPECT_EQ(set.Contains(q), expected.count(q) == 1);
        for (const void* q : pool) set.Erase(q);
        EXPECT_EQ(set.size(), 0u);
        EXPECT_FALSE(set.Contains(pool[0]));
    }
    PointerSet empty;
    EXPECT_FALSE(empty.Contains(nullptr));
    EXPECT_FALSE(empty.Contains(&empty));
    empty.Erase(&empty);
    EXPECT_EQ(empty.size(), 0u);
}

}  // namespace
}  // namespace vantrel

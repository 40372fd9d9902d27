// The prefix cache's index against a standard map, through inserts and removals whose keys crowd
// a few home slots (runs that wrap around the table's end, removals inside them) and through growth.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

#include "hash_index.h"

namespace {

using mulcon::fuzz::HashIndex;

// Keys whose home slots (of a table of up to 2^16) are among `homes` consecutive ones at the end.
uint64_t crowdedKey(std::mt19937_64& rng, uint64_t homes)
{
    const uint64_t high = rng() << 32;
    return high | (((high >> 32) ^ (0xFFFFu - rng() % homes)) & 0xFFFFu);
}

TEST(HashIndex, FindsWhatAStandardMapFinds)
{
    for (const uint64_t homes : {uint64_t{3}, uint64_t{40}, uint64_t{1} << 16}) {
        std::mt19937_64 rng(homes);
        HashIndex<uint64_t> index;
        std::unordered_map<uint64_t, uint64_t> expected;
        std::vector<uint64_t> keys;
        for (int step = 0; step < 4000; ++step) {
            if (keys.empty() || rng() % 3 != 0) {
                const uint64_t key = crowdedKey(rng, homes);
                if (expected.emplace(key, step).second) {
                    index.insert(key, static_cast<uint64_t>(step));
                    keys.push_back(key);
                }
            } else {
                const size_t at = rng() % keys.size();
                index.erase(keys[at]);
                expected.erase(keys[at]);
                keys[at] = keys.back();
                keys.pop_back();
            }
            if (step % 97 == 0) {
                ASSERT_EQ(index.size(), expected.size()) << homes;
                for (const auto& [key, value] : expected) {
                    const uint64_t* found = index.find(key);
                    ASSERT_NE(found, nullptr) << homes << " step " << step;
                    ASSERT_EQ(*found, value) << homes << " step " << step;
                }
                ASSERT_EQ(index.find(crowdedKey(rng, homes) | 1u << 31), nullptr);
            }
        }
    }
}

} // namespace

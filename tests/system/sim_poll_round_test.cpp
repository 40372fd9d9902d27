// A poll's round read from its code: which places it overwrites before it reads them, and which code
// is no such round (a store, a flag read before it is set, a branch elsewhere, a look that is no load).
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "poll_round.h"

namespace {

using mulcon::sim::PollRound;
using mulcon::sim::pollRound;

constexpr uint32_t kNzcv = PollRound::kN | PollRound::kZ | PollRound::kC | PollRound::kV;

constexpr uint32_t r(uint32_t number)
{
    return 1u << number;
}

// The halfwords as flash from address 0.
std::vector<uint8_t> flash(std::initializer_list<uint16_t> code)
{
    std::vector<uint8_t> bytes;
    for (const uint16_t half : code) {
        bytes.push_back(static_cast<uint8_t>(half));
        bytes.push_back(static_cast<uint8_t>(half >> 8));
    }
    return bytes;
}

struct Case {
    const char* code;
    std::vector<uint8_t> flash;
    uint64_t instructions;
    bool known;
    uint32_t overwritten;
    uint32_t branch;
};

TEST(SimPollRound, OverwrittenPlacesOfRoundsAndCodeThatIsNone)
{
    const Case cases[] = {
        {"ldr r6,[r4]; cmp r6,#0; beq", flash({0x6826, 0x2E00, 0xD0FC}), 3, true, r(6) | kNzcv, 4},
        {"ldr r0,[r0]; cmp r0,#0; beq: the look reads its destination", flash({0x6800, 0x2800, 0xD0FC}), 3, true, kNzcv,
         4},
        {"ldrb r1,[r2]; lsls r1,r1,#24; bpl", flash({0x7811, 0x0609, 0xD5FC}), 3, true,
         r(1) | PollRound::kN | PollRound::kZ | PollRound::kC, 4},
        {"ldr r3,[r2]; tst r3,r1; beq", flash({0x6813, 0x420B, 0xD0FC}), 3, true, r(3) | PollRound::kN | PollRound::kZ,
         4},
        {"ldr r6,[r4]; b", flash({0x6826, 0xE7FD}), 2, true, r(6), 2},
        {"ldr r6,[r4]; beq: Z read before anything sets it", flash({0x6826, 0xD0FD}), 2, true, r(6), 2},
        {"ldr r6,[r4]; str r6,[r5]; beq", flash({0x6826, 0x602E, 0xD0FC}), 3, false, 0, 0},
        {"ldr r6,[r4]; adcs r6,r6; beq: reads C", flash({0x6826, 0x4176, 0xD0FC}), 3, false, 0, 0},
        {"ldr r6,[r4]; cmp r6,#0; beq elsewhere", flash({0x6826, 0x2E00, 0xD0FD}), 3, false, 0, 0},
        {"movs r6,#0; cmp r6,#0; beq: no look", flash({0x2600, 0x2E00, 0xD0FC}), 3, false, 0, 0},
        {"a round of 2 where the second is no branch", flash({0x6826, 0x2E00, 0xD0FC}), 2, false, 0, 0},
        {"a round longer than the code", flash({0x6826, 0x2E00, 0xD0FC}), 4, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const PollRound round = pollRound(c.flash, 0, c.instructions);
        EXPECT_EQ(round.known, c.known);
        if (c.known) {
            EXPECT_EQ(round.overwritten, c.overwritten);
            EXPECT_EQ(round.branch, c.branch);
        }
    }
}

} // namespace

/*
 * The C runtime start runs the preinit array, then the init array (a constructor), both before
 * main and with .data and .bss already in place.
 */
#include <stdint.h>

#include "report.h"

namespace {

constexpr uint32_t kDataMark = 0xC0FFEE11u;
uint32_t s_data = kDataMark;
uint32_t s_bss;

/* Who ran, in order, and what each saw of .data and .bss. */
volatile uint32_t s_ran[4];
volatile uint32_t s_count;
volatile bool s_memoryReady[4];

void record(uint32_t who)
{
    if (s_count < 4u) {
        s_memoryReady[s_count] = s_data == kDataMark && s_bss == 0u;
        s_ran[s_count] = who;
    }
    s_count = s_count + 1u;
}

void preinit(void)
{
    record(1u);
}

__attribute__((constructor)) void construct(void)
{
    record(2u);
}

__attribute__((used, section(".preinit_array"))) void (*const s_preinit)(void) = preinit;

} // namespace

int main(void)
{
    const uint32_t countAtMain = s_count;
    record(3u);
    report_open();
    report_equal("both ran before main", 2u, countAtMain);
    report_equal("the preinit entry first", 1u, s_ran[0]);
    report_equal("the constructor second", 2u, s_ran[1]);
    report_equal("main after them", 3u, s_ran[2]);
    report_check("preinit saw .data and .bss", s_memoryReady[0]);
    report_check("the constructor saw .data and .bss", s_memoryReady[1]);
    report_done();
    return 0;
}

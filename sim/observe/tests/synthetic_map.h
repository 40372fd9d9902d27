// A made-up image for the observer tests: main in a.c calls foo in b.c; handler is an exception
// handler in a.c.
#pragma once

#include "source_map.h"

namespace mulcon::observe::testing {

inline SourceMap syntheticMap()
{
    return SourceMap({"/src/a.c", "/src/b.c"},
                     {
                         {0x100, 0, 10},
                         {0x104, 0, 11},
                         {0x108, 0, 12},
                         {0x110, 0, 14}, // no instruction of its own: the next row has its address
                         {0x110, 0, 13},
                         {0x120, 0, 0, true},
                         {0x140, 1, 20},
                         {0x144, 1, 21},
                         {0x160, 0, 0, true},
                         {0x180, 0, 50},
                         {0x184, 0, 51},
                         {0x1A0, 0, 0, true},
                     },
                     {
                         {"main", 0x100, 0x20},
                         {"_Z3fooi", 0x140, 0x20},
                         {"handler", 0x180, 0x20},
                     });
}

inline constexpr uint32_t kMain = 0;
inline constexpr uint32_t kFoo = 1;
inline constexpr uint32_t kHandler = 2;

} // namespace mulcon::observe::testing

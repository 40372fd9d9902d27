// The `monitor` commands, under the names probe servers use where one exists so that existing launch
// configurations work: reset, halt, resume, memory display and modify, the core registers, and the
// peripheral registers decoded into their named fields.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "target.h"

namespace mulcon::gdb {

struct MonitorResult {
    enum class Run : uint8_t {
        None,
        Reset, // the target was reset and stays halted at the reset vector
        Free,  // the firmware runs on until the debugger's next request halts it
    };
    std::string output; // text for the debugger's console, lines ending in '\n'
    bool ok = true;     // false: the last line says what was wrong, and nothing changed
    Run run = Run::None;
};

MonitorResult runMonitorCommand(Target& target, std::string_view command);

} // namespace mulcon::gdb

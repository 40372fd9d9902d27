#include "stop.h"

namespace mulcon::sim {

const char* stopKindName(StopKind kind)
{
    switch (kind) {
    case StopKind::EndOfInput:
        return "end of input";
    case StopKind::Halt:
        return "halt";
    case StopKind::Fault:
        return "fault";
    case StopKind::Lockup:
        return "lockup";
    case StopKind::TimeLimit:
        return "time limit";
    case StopKind::Interrupted:
        return "interrupted";
    case StopKind::Step:
        return "step";
    case StopKind::Breakpoint:
        return "breakpoint";
    case StopKind::Watchpoint:
        return "watchpoint";
    }
    return "?";
}

} // namespace mulcon::sim

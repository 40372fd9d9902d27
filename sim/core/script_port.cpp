#include "script_port.h"

namespace mulcon::sim {

ReadResult ScriptPort::read(int timeoutMs)
{
    (void)timeoutMs;
    if (interrupted_) {
        interrupted_ = false;
        return {ReadStatus::Interrupted};
    }
    if (next_ >= input_.size()) {
        return {ReadStatus::End};
    }
    return {ReadStatus::Byte, static_cast<uint8_t>(input_[next_++])};
}

} // namespace mulcon::sim

// Fuzz target of the server's input path: a byte stream through the packet reader, every packet
// through the command dispatcher against the fake target. A reply longer than the packet size, a
// refused request that changed the target, or any sanitizer finding is a failure.
//
// With the first input byte odd, the rest is the raw stream; with it even, the rest is a list of
// payloads separated by newlines, each framed with its correct checksum before it is fed, so the
// fuzzer spends its time on the commands rather than on guessing checksums.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "command_dispatcher.h"
#include "fake_target.h"
#include "packet.h"

namespace {

std::string streamOf(const uint8_t* data, size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2 != 0) {
        return std::string(input);
    }
    std::string stream;
    while (!input.empty()) {
        size_t end = input.find('\n');
        stream += mulcon::gdb::framePacket(input.substr(0, end));
        input = end == std::string_view::npos ? std::string_view{} : input.substr(end + 1);
    }
    return stream;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace mulcon::gdb;
    if (size == 0) {
        return 0;
    }
    test::FakeTarget target;
    CommandDispatcher dispatcher(target);
    PacketReader reader;
    for (char byte : streamOf(data, size)) {
        auto event = reader.feed(static_cast<uint8_t>(byte));
        if (!event || event->kind != PacketEventKind::Packet) {
            continue;
        }
        auto before = target.observableState();
        Reply reply = dispatcher.handle(event->payload);
        for (const std::string& packet : reply.packets) {
            if (packet.size() > kMaxPayload) {
                std::abort();
            }
        }
        // A refused request (a monitor command's after its text) changes nothing.
        const bool refused =
            !reply.packets.empty() && reply.packets.back().size() == 3 && reply.packets.back()[0] == 'E';
        if (refused && target.observableState() != before) {
            std::abort();
        }
    }
    dispatcher.removeAllBreakpoints();
    if (!target.softwareBreakpoints.empty() || !target.hardwareBreakpoints.empty() || !target.watchpoints.empty()) {
        std::abort();
    }
    return 0;
}

#include "command_dispatcher.h"

#include <array>
#include <optional>
#include <utility>

#include "hex.h"
#include "monitor_commands.h"
#include "packet.h"
#include "target_description.h"

namespace mulcon::gdb {
namespace {

// GDB's own signal numbers, which stop replies carry whatever the host system numbers them.
constexpr uint8_t kSigInt = 2;
constexpr uint8_t kSigTrap = 5;
constexpr uint8_t kSigSegv = 11;
constexpr uint8_t kSigStop = 17;

constexpr std::string_view kOk = "OK";
constexpr std::string_view kFeaturesAnnex = "target.xml:";
constexpr std::string_view kMemoryMapAnnex = ":";
constexpr uint64_t kAddressSpace = uint64_t{1} << 32;
// Breakpoint kinds GDB uses on M-profile: a 16-bit and a 32-bit Thumb instruction.
constexpr uint32_t kThumbKind = 2;
constexpr uint32_t kThumb32Kind = 3;

Reply answer(std::string payload)
{
    return Reply{{std::move(payload)}, Action::None};
}

Reply failure(Error error)
{
    return answer(errorReply(error));
}

std::optional<std::pair<std::string_view, std::string_view>> splitAt(std::string_view text, char separator)
{
    size_t at = text.find(separator);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    return std::pair{text.substr(0, at), text.substr(at + 1)};
}

struct Range {
    uint32_t address;
    uint32_t length;
};

// `addr,length`.
std::optional<Range> parseRange(std::string_view text)
{
    auto parts = splitAt(text, ',');
    if (!parts) {
        return std::nullopt;
    }
    auto address = parseHexNumber(parts->first);
    auto length = parseHexNumber(parts->second);
    if (!address || !length) {
        return std::nullopt;
    }
    return Range{*address, *length};
}

bool insideAddressSpace(const Range& range)
{
    return uint64_t{range.address} + range.length <= kAddressSpace;
}

// A thread id as GDB writes one: `-1`, `0` or a hex number, optionally in the `p<pid>.<tid>` form.
// There is one thread, so every well-formed id names it.
bool validThreadId(std::string_view text)
{
    auto validPart = [](std::string_view part) { return part == "-1" || parseHexNumber(part).has_value(); };
    if (text.starts_with('p')) {
        text.remove_prefix(1);
        if (auto parts = splitAt(text, '.')) {
            return validPart(parts->first) && validPart(parts->second);
        }
    }
    return validPart(text);
}

std::optional<RegisterId> parseRegisterNumber(std::string_view text)
{
    auto number = parseHexNumber(text);
    if (!number || *number >= kRegisterCount) {
        return std::nullopt;
    }
    return static_cast<RegisterId>(*number);
}

std::string_view trimmed(std::string_view text)
{
    constexpr std::string_view kSpace = " \t\r\n";
    size_t first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// The reply to a qXfer read of `document` at `offset,length`: the chunk escaped, `l` marking the last.
Reply transferDocument(const std::string& document, std::string_view offsetAndLength)
{
    auto range = parseRange(offsetAndLength);
    if (!range || range->length == 0) {
        return failure(Error::Malformed);
    }
    if (range->address >= document.size()) {
        return answer("l");
    }
    // One byte is left for the `m`/`l` marker.
    size_t budget = std::min<size_t>(range->length, kMaxPayload - 1);
    size_t end = range->address;
    for (size_t used = 0; end < document.size(); ++end) {
        used += escapedSize(static_cast<uint8_t>(document[end]));
        if (used > budget) {
            break;
        }
    }
    auto chunk = std::span(reinterpret_cast<const uint8_t*>(document.data()) + range->address, end - range->address);
    return answer((end == document.size() ? "l" : "m") + escapeBinary(chunk));
}

std::string stopPacket(uint8_t signal, std::string_view info = {})
{
    std::string packet = "T" + encodeHexBytes(std::span(&signal, 1));
    packet += info;
    return packet;
}

} // namespace

std::string errorReply(Error error)
{
    uint8_t code = static_cast<uint8_t>(error);
    return "E" + encodeHexBytes(std::span(&code, 1));
}

std::string consoleOutputPacket(std::string_view text)
{
    return "O" + encodeHexText(text.substr(0, (kMaxPayload - 1) / 2));
}

std::vector<std::string> consoleOutputPackets(std::string_view text)
{
    std::vector<std::string> packets;
    for (size_t at = 0; at < text.size(); at += (kMaxPayload - 1) / 2) {
        packets.push_back(consoleOutputPacket(text.substr(at)));
    }
    return packets;
}

std::string CommandDispatcher::reportStop(const StopReason& reason)
{
    lastStop_ = reason;
    switch (reason.kind) {
    case StopKind::Reset:
    case StopKind::Step:
    case StopKind::Trap:
        return stopPacket(kSigTrap);
    case StopKind::Breakpoint:
        if (reason.breakpoint == BreakpointType::Software && clientReportsSwBreak_) {
            return stopPacket(kSigTrap, "swbreak:;");
        }
        if (reason.breakpoint == BreakpointType::Hardware && clientReportsHwBreak_) {
            return stopPacket(kSigTrap, "hwbreak:;");
        }
        return stopPacket(kSigTrap);
    case StopKind::Watchpoint: {
        static constexpr std::array<std::string_view, 3> kinds{"watch:", "rwatch:", "awatch:"};
        std::string info{kinds[static_cast<size_t>(reason.watch)]};
        info += encodeHexNumber(reason.dataAddress) + ";";
        return stopPacket(kSigTrap, info);
    }
    case StopKind::Interrupted:
        return stopPacket(kSigInt);
    case StopKind::Fault:
        return stopPacket(kSigSegv);
    case StopKind::Halted:
        return stopPacket(kSigStop);
    case StopKind::Exited:
        return "W" + encodeHexBytes(std::span(&reason.exitStatus, 1));
    }
    return stopPacket(kSigTrap);
}

void CommandDispatcher::removeAllBreakpoints()
{
    for (const Point& point : points_) {
        applyPoint(point, false);
    }
    points_.clear();
}

Reply CommandDispatcher::handle(std::string_view payload)
{
    if (payload.empty()) {
        return answer({});
    }
    std::string_view argument = payload.substr(1);
    switch (payload.front()) {
    case '?':
        return answer(reportStop(lastStop_));
    case 'q':
        return query(payload);
    case 'v':
        return verbose(payload);
    case 'H':
        if (argument.size() >= 2 && (argument[0] == 'g' || argument[0] == 'c') && validThreadId(argument.substr(1))) {
            return answer(std::string{kOk});
        }
        return failure(Error::Malformed);
    case 'g':
        return argument.empty() ? readAllRegisters() : failure(Error::Malformed);
    case 'G':
        return writeAllRegisters(argument);
    case 'p':
        return readOneRegister(argument);
    case 'P':
        return writeOneRegister(argument);
    case 'm':
        return readMemory(argument);
    case 'M':
        return writeMemory(argument, false);
    case 'X':
        return writeMemory(argument, true);
    case 'c':
        return continueOrStep(argument, Action::Continue, false);
    case 's':
        return continueOrStep(argument, Action::Step, false);
    case 'C':
        return continueOrStep(argument, Action::Continue, true);
    case 'S':
        return continueOrStep(argument, Action::Step, true);
    case 'Z':
        return breakpoint(argument, true);
    case 'z':
        return breakpoint(argument, false);
    case 'k':
        return Reply{{}, Action::Kill};
    case 'D':
        if (argument.empty() || (argument.starts_with(';') && validThreadId(argument.substr(1)))) {
            return Reply{{std::string{kOk}}, Action::Detach};
        }
        return failure(Error::Malformed);
    default:
        return answer({});
    }
}

Reply CommandDispatcher::query(std::string_view payload)
{
    if (auto features = splitAt(payload, ':'); features && features->first == "qSupported") {
        return supported(features->second);
    }
    if (payload == "qSupported") {
        return supported({});
    }
    constexpr std::string_view kFeatures = "qXfer:features:read:";
    if (payload.starts_with(kFeatures)) {
        return readFeatures(payload.substr(kFeatures.size()));
    }
    constexpr std::string_view kMemoryMap = "qXfer:memory-map:read:";
    if (payload.starts_with(kMemoryMap)) {
        return readMemoryMap(payload.substr(kMemoryMap.size()));
    }
    if (payload == "qAttached" || payload.starts_with("qAttached:")) {
        return answer("1"); // attached to a running system: GDB detaches rather than kills on quit
    }
    constexpr std::string_view kRcmd = "qRcmd,";
    if (payload.starts_with(kRcmd)) {
        return monitor(payload.substr(kRcmd.size()));
    }
    return answer({});
}

Reply CommandDispatcher::supported(std::string_view features)
{
    clientReportsSwBreak_ = false;
    clientReportsHwBreak_ = false;
    while (!features.empty()) {
        auto next = splitAt(features, ';');
        std::string_view feature = next ? next->first : features;
        features = next ? next->second : std::string_view{};
        clientReportsSwBreak_ |= feature == "swbreak+";
        clientReportsHwBreak_ |= feature == "hwbreak+";
    }
    return answer("PacketSize=" + encodeHexNumber(kMaxPayload) +
                  ";qXfer:features:read+;qXfer:memory-map:read+;swbreak+;hwbreak+;vContSupported+");
}

Reply CommandDispatcher::readFeatures(std::string_view request)
{
    if (!request.starts_with(kFeaturesAnnex)) {
        return failure(Error::Malformed);
    }
    return transferDocument(targetDescriptionXml(), request.substr(kFeaturesAnnex.size()));
}

Reply CommandDispatcher::readMemoryMap(std::string_view request)
{
    if (!request.starts_with(kMemoryMapAnnex)) {
        return failure(Error::Malformed);
    }
    return transferDocument(memoryMapXml(target_.memoryMap()), request.substr(kMemoryMapAnnex.size()));
}

Reply CommandDispatcher::monitor(std::string_view hexCommand)
{
    auto bytes = decodeHexBytes(hexCommand);
    if (!bytes) {
        return failure(Error::Malformed);
    }
    std::string_view command = trimmed(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    MonitorResult result = runMonitorCommand(target_, command);
    Reply reply{consoleOutputPackets(result.output), Action::None};
    reply.packets.push_back(result.ok ? std::string{kOk} : errorReply(Error::Malformed));
    if (result.run == MonitorResult::Run::Reset) {
        lastStop_ = StopReason{StopKind::Reset};
    } else if (result.run == MonitorResult::Run::Free) {
        reply.action = Action::RunFree;
    }
    return reply;
}

// vFlashErase:addr,length  vFlashWrite:addr:binary  vFlashDone, as GDB's `load` sends them for the
// flash regions of the memory map.
Reply CommandDispatcher::flash(std::string_view payload)
{
    constexpr std::string_view kErase = "vFlashErase:";
    constexpr std::string_view kWrite = "vFlashWrite:";
    if (payload == "vFlashDone") {
        return answer(std::string{kOk});
    }
    if (payload.starts_with(kErase)) {
        auto range = parseRange(payload.substr(kErase.size()));
        if (!range || !insideAddressSpace(*range)) {
            return failure(Error::Malformed);
        }
        return target_.eraseFlash(range->address, range->length) ? answer(std::string{kOk}) : failure(Error::NoMemory);
    }
    auto parts = payload.starts_with(kWrite) ? splitAt(payload.substr(kWrite.size()), ':') : std::nullopt;
    auto address = parts ? parseHexNumber(parts->first) : std::nullopt;
    auto data = parts ? unescapeBinary(parts->second) : std::nullopt;
    if (!address || !data || !insideAddressSpace(Range{*address, static_cast<uint32_t>(data->size())})) {
        return failure(Error::Malformed);
    }
    return target_.programFlash(*address, *data) ? answer(std::string{kOk}) : failure(Error::NoMemory);
}

Reply CommandDispatcher::verbose(std::string_view payload)
{
    if (payload == "vCont?") {
        return answer("vCont;c;C;s;S");
    }
    if (payload.starts_with("vCont;")) {
        return resumeAction(payload.substr(6));
    }
    if (payload.starts_with("vFlash")) {
        return flash(payload);
    }
    return answer({});
}

// `action[:thread](;action[:thread])*`. With one thread the leftmost action is the one that applies.
Reply CommandDispatcher::resumeAction(std::string_view actions)
{
    std::optional<Action> chosen;
    while (true) {
        auto next = splitAt(actions, ';');
        std::string_view item = next ? next->first : actions;
        std::string_view verb = item;
        if (auto withThread = splitAt(item, ':')) {
            verb = withThread->first;
            if (!validThreadId(withThread->second)) {
                return failure(Error::Malformed);
            }
        }
        Action action;
        if (verb == "c") {
            action = Action::Continue;
        } else if (verb == "s") {
            action = Action::Step;
        } else if (verb.size() == 3 && (verb[0] == 'C' || verb[0] == 'S') && parseHexNumber(verb.substr(1))) {
            action = verb[0] == 'C' ? Action::Continue : Action::Step;
        } else {
            return failure(Error::Malformed);
        }
        chosen = chosen.value_or(action);
        if (!next) {
            break;
        }
        actions = next->second;
    }
    return Reply{{}, *chosen};
}

// `c[addr]`, `s[addr]`, `Csig[;addr]`, `Ssig[;addr]`: the signal is dropped (there is no process to
// deliver it to); an address sets PC first.
Reply CommandDispatcher::continueOrStep(std::string_view argument, Action action, bool withSignal)
{
    if (withSignal) {
        auto parts = splitAt(argument, ';');
        std::string_view signal = parts ? parts->first : argument;
        if (signal.size() != 2 || !parseHexNumber(signal)) {
            return failure(Error::Malformed);
        }
        argument = parts ? parts->second : std::string_view{};
        if (parts && argument.empty()) {
            return failure(Error::Malformed);
        }
    }
    if (!argument.empty()) {
        auto address = parseHexNumber(argument);
        if (!address) {
            return failure(Error::Malformed);
        }
        target_.writeRegister(RegisterId::Pc, *address);
    }
    return Reply{{}, action};
}

Reply CommandDispatcher::readAllRegisters()
{
    std::string hex;
    for (unsigned number = 0; number < kRegisterCount; ++number) {
        hex += encodeRegister(target_.readRegister(static_cast<RegisterId>(number)));
    }
    return answer(std::move(hex));
}

Reply CommandDispatcher::writeAllRegisters(std::string_view hex)
{
    if (hex.size() != kRegisterCount * 8) {
        return failure(Error::Malformed);
    }
    std::array<uint32_t, kRegisterCount> values{};
    for (unsigned number = 0; number < kRegisterCount; ++number) {
        auto value = decodeRegister(hex.substr(number * 8, 8));
        if (!value) {
            return failure(Error::Malformed);
        }
        values[number] = *value;
    }
    for (unsigned number = 0; number < kRegisterCount; ++number) {
        target_.writeRegister(static_cast<RegisterId>(number), values[number]);
    }
    return answer(std::string{kOk});
}

Reply CommandDispatcher::readOneRegister(std::string_view argument)
{
    if (!parseHexNumber(argument)) {
        return failure(Error::Malformed);
    }
    auto id = parseRegisterNumber(argument);
    if (!id) {
        return failure(Error::BadRegister);
    }
    return answer(encodeRegister(target_.readRegister(*id)));
}

Reply CommandDispatcher::writeOneRegister(std::string_view argument)
{
    auto parts = splitAt(argument, '=');
    if (!parts || !parseHexNumber(parts->first)) {
        return failure(Error::Malformed);
    }
    auto value = decodeRegister(parts->second);
    if (!value) {
        return failure(Error::Malformed);
    }
    auto id = parseRegisterNumber(parts->first);
    if (!id) {
        return failure(Error::BadRegister);
    }
    target_.writeRegister(*id, *value);
    return answer(std::string{kOk});
}

Reply CommandDispatcher::readMemory(std::string_view argument)
{
    auto range = parseRange(argument);
    if (!range || range->length == 0) {
        return failure(Error::Malformed);
    }
    // A shorter answer than asked for is allowed; it keeps the reply within PacketSize.
    range->length = std::min<uint32_t>(range->length, kMaxPayload / 2);
    if (!insideAddressSpace(*range)) {
        range->length = static_cast<uint32_t>(kAddressSpace - range->address);
    }
    std::vector<uint8_t> bytes(range->length);
    size_t read = target_.readMemory(range->address, bytes);
    if (read == 0) {
        return failure(Error::NoMemory);
    }
    return answer(encodeHexBytes(std::span(bytes).first(read)));
}

// `M addr,length:hex` and `X addr,length:binary`.
Reply CommandDispatcher::writeMemory(std::string_view argument, bool binary)
{
    auto parts = splitAt(argument, ':');
    auto range = parts ? parseRange(parts->first) : std::nullopt;
    if (!range) {
        return failure(Error::Malformed);
    }
    auto data = binary ? unescapeBinary(parts->second) : decodeHexBytes(parts->second);
    if (!data || data->size() != range->length) {
        return failure(Error::Malformed);
    }
    if (range->length == 0) {
        return answer(std::string{kOk}); // GDB's probe for X support
    }
    if (!insideAddressSpace(*range) || !target_.writeMemory(range->address, *data)) {
        return failure(Error::NoMemory);
    }
    return answer(std::string{kOk});
}

// `Ztype,addr,kind` and `ztype,addr,kind`; for watchpoints the kind is the length.
Reply CommandDispatcher::breakpoint(std::string_view argument, bool insert)
{
    if (argument.empty() || argument[0] < '0' || argument[0] > '4') {
        return answer({});
    }
    char type = argument[0];
    if (argument.size() < 2 || argument[1] != ',') {
        return failure(Error::Malformed);
    }
    auto range = parseRange(argument.substr(2));
    if (!range) {
        return failure(Error::Malformed);
    }
    if (type == '0' || type == '1') {
        if ((range->length != kThumbKind && range->length != kThumb32Kind) || (range->address & 1u) != 0) {
            return failure(Error::Malformed);
        }
        range->length = 0; // a breakpoint is one address, whatever the instruction's size
    } else if (range->length == 0 || !insideAddressSpace(*range)) {
        return failure(Error::Malformed);
    }
    Point point{type, range->address, range->length};
    if (!applyPoint(point, insert)) {
        return failure(Error::Refused);
    }
    if (insert) {
        points_.insert(point);
    } else {
        points_.erase(point);
    }
    return answer(std::string{kOk});
}

bool CommandDispatcher::applyPoint(const Point& point, bool insert)
{
    if (point.type == '0' || point.type == '1') {
        BreakpointType type = point.type == '0' ? BreakpointType::Software : BreakpointType::Hardware;
        return insert ? target_.insertBreakpoint(type, point.address) : target_.removeBreakpoint(type, point.address);
    }
    static constexpr std::array<WatchType, 3> watchTypes{WatchType::Write, WatchType::Read, WatchType::Access};
    WatchType type = watchTypes[static_cast<size_t>(point.type - '2')];
    return insert ? target_.insertWatchpoint(type, point.address, point.length)
                  : target_.removeWatchpoint(type, point.address, point.length);
}

} // namespace mulcon::gdb

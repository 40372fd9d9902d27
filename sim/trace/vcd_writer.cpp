#include "vcd_writer.h"

#include <stdexcept>

namespace mulcon::trace {
namespace {
// Printable characters from '!' to '~'; '#' and '$' are left out because some readers take a token
// that starts with them for a timestamp or a keyword.
std::string identifierAlphabet()
{
    std::string alphabet;
    for (char c = '!'; c <= '~'; ++c) {
        if (c != '#' && c != '$') {
            alphabet += c;
        }
    }
    return alphabet;
}
} // namespace

VcdWriter::VcdWriter(std::ostream& out, std::string timescale, std::string version)
    : out_(out), timescale_(std::move(timescale)), version_(std::move(version))
{
}

std::string VcdWriter::identifier(size_t index)
{
    static const std::string alphabet = identifierAlphabet();
    std::string id;
    do {
        id += alphabet[index % alphabet.size()];
        index /= alphabet.size();
    } while (index > 0);
    return id;
}

VcdWriter::Scope& VcdWriter::scopeAt(const std::vector<std::string>& path)
{
    Scope* scope = &top_;
    for (const std::string& name : path) {
        Scope* child = nullptr;
        for (Scope& candidate : scope->children) {
            if (candidate.name == name) {
                child = &candidate;
            }
        }
        if (child == nullptr) {
            child = &scope->children.emplace_back(Scope{name, {}, {}});
        }
        scope = child;
    }
    return *scope;
}

VcdWriter::Signal VcdWriter::addWire(const std::vector<std::string>& scope, const std::string& name, Level initial)
{
    if (begun_) {
        throw std::logic_error("VCD wire declared after the header: " + name);
    }
    const Signal signal = wires_.size();
    wires_.push_back(Wire{name, identifier(signal), initial, initial});
    scopeAt(scope).wires.push_back(signal);
    return signal;
}

void VcdWriter::declare(const Scope& scope)
{
    for (Signal signal : scope.wires) {
        write("$var wire 1 " + wires_[signal].id + ' ' + wires_[signal].name + " $end\n");
    }
    for (const Scope& child : scope.children) {
        write("$scope module " + child.name + " $end\n");
        declare(child);
        write("$upscope $end\n");
    }
}

void VcdWriter::begin(uint64_t time)
{
    write("$version " + version_ + " $end\n");
    write("$timescale " + timescale_ + " $end\n");
    declare(top_);
    write("$enddefinitions $end\n");
    write('#' + std::to_string(time) + "\n$dumpvars\n");
    for (const Wire& wire : wires_) {
        write(static_cast<char>(wire.shown) + wire.id + '\n');
    }
    write("$end\n");
    begun_ = true;
    time_ = writtenTime_ = time;
}

void VcdWriter::limit(uint64_t bytes, std::function<void(const Stop&)> onStop)
{
    limit_ = bytes;
    onStop_ = std::move(onStop);
}

void VcdWriter::write(std::string_view text)
{
    out_.write(text.data(), static_cast<std::streamsize>(text.size()));
    written_ += text.size();
}

void VcdWriter::stop(bool failed)
{
    stopped_ = true;
    pendingChanges_ = false;
    if (onStop_) {
        onStop_(Stop{failed, writtenTime_});
    }
}

void VcdWriter::change(uint64_t time, Signal signal, Level level)
{
    if (!begun_ || time < time_) {
        throw std::logic_error("VCD change out of order");
    }
    if (stopped_) {
        return;
    }
    if (time > time_) {
        writePending();
        time_ = time;
    }
    wires_[signal].pending = level;
    pendingChanges_ = true;
}

void VcdWriter::writePending()
{
    if (!pendingChanges_) {
        return;
    }
    pendingChanges_ = false;
    for (Wire& wire : wires_) {
        if (wire.pending == wire.shown) {
            continue;
        }
        if (time_ > writtenTime_) {
            write('#' + std::to_string(time_) + '\n');
            writtenTime_ = time_;
        }
        write(static_cast<char>(wire.pending) + wire.id + '\n');
        wire.shown = wire.pending;
    }
    if (!out_) {
        stop(true);
    } else if (limit_ != 0 && written_ >= limit_) {
        stop(false);
    }
}

bool VcdWriter::finish(uint64_t time)
{
    if (!stopped_) {
        writePending();
    }
    if (!stopped_ && time > writtenTime_) {
        write('#' + std::to_string(time) + '\n');
        writtenTime_ = time;
    }
    out_.flush();
    return static_cast<bool>(out_);
}

} // namespace mulcon::trace

#include "line_coverage.h"

namespace mulcon::observe {

LineCoverage::LineCoverage(uint32_t base, uint32_t size, std::function<uint16_t(uint32_t)> halfword)
    : base_(base), halfword_(std::move(halfword)), counts_(size / 2), taken_(size / 2), kinds_(size / 2)
{
}

std::optional<size_t> LineCoverage::slot(uint32_t address) const
{
    const uint32_t offset = address - base_;
    if (address < base_ || offset / 2 >= counts_.size()) {
        return std::nullopt;
    }
    return offset / 2;
}

void LineCoverage::resolveBranch(uint32_t next)
{
    if (pendingBranch_) {
        if (next != *pendingBranch_ + 2) {
            ++taken_[*slot(*pendingBranch_)];
        }
        pendingBranch_.reset();
    }
}

void LineCoverage::instruction(uint32_t pc)
{
    resolveBranch(pc);
    const auto s = slot(pc);
    if (!s) {
        return;
    }
    ++counts_[*s];
    if (kinds_[*s] == Kind::Unknown) {
        // B<cond> is 1101 cccc with cccc below 1110 (1110 is undefined, 1111 SVC).
        const uint16_t code = halfword_(pc);
        kinds_[*s] = (code & 0xF000u) == 0xD000u && ((code >> 8) & 0xFu) < 0xEu ? Kind::ConditionalBranch : Kind::Other;
    }
    if (kinds_[*s] == Kind::ConditionalBranch) {
        pendingBranch_ = pc;
    }
}

void LineCoverage::exceptionEntered(uint32_t returnAddress)
{
    resolveBranch(returnAddress);
}

uint64_t LineCoverage::count(uint32_t address) const
{
    const auto s = slot(address);
    return s ? counts_[*s] : 0;
}

uint64_t LineCoverage::taken(uint32_t address) const
{
    const auto s = slot(address);
    return s ? taken_[*s] : 0;
}

bool LineCoverage::isConditionalBranch(uint32_t address) const
{
    const auto s = slot(address);
    return s && kinds_[*s] == Kind::ConditionalBranch;
}

} // namespace mulcon::observe

#include "state_compare.h"

#include <cstdio>

namespace mulcon::lockstep {

namespace {

void field(std::string& out, const char* name, uint32_t ours, uint32_t theirs)
{
    if (ours != theirs) {
        out += (out.empty() ? "" : ", ") + std::string(name) + " " + hex32(ours) + " / " + hex32(theirs);
    }
}

} // namespace

std::string hex32(uint32_t value)
{
    char text[12];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

std::string stateText(const sim::CpuCore::State& s)
{
    std::string out;
    for (size_t i = 0; i < 16; ++i) {
        out += "r" + std::to_string(i) + "=" + hex32(s.r[i]) + " ";
    }
    char flags[96];
    std::snprintf(flags, sizeof flags, "other sp=%s NZCV=%d%d%d%d T=%d IPSR=%u PRIMASK=%d CONTROL=%u",
                  hex32(s.otherSp).c_str(), s.n, s.z, s.c, s.v, s.thumb, s.ipsr, s.primask, s.control);
    return out + flags;
}

std::string stateDifferences(const sim::CpuCore::State& ours, const sim::CpuCore::State& theirs)
{
    static constexpr const char* kNames[16] = {"r0", "r1", "r2",  "r3",  "r4",  "r5", "r6", "r7",
                                               "r8", "r9", "r10", "r11", "r12", "sp", "lr", "pc"};
    std::string out;
    for (size_t i = 0; i < 16; ++i) {
        field(out, kNames[i], ours.r[i], theirs.r[i]);
    }
    field(out, "other sp", ours.otherSp, theirs.otherSp);
    field(out, "N", ours.n, theirs.n);
    field(out, "Z", ours.z, theirs.z);
    field(out, "C", ours.c, theirs.c);
    field(out, "V", ours.v, theirs.v);
    field(out, "EPSR.T", ours.thumb, theirs.thumb);
    field(out, "IPSR", ours.ipsr, theirs.ipsr);
    field(out, "PRIMASK", ours.primask, theirs.primask);
    field(out, "CONTROL", ours.control, theirs.control);
    return out;
}

std::string ramDifferences(std::span<const uint8_t> ours, std::span<const uint8_t> theirs, uint32_t base)
{
    for (size_t i = 0; i < ours.size() && i < theirs.size(); i += 4) {
        uint32_t a = 0, b = 0;
        for (size_t k = 0; k < 4; ++k) {
            a |= static_cast<uint32_t>(ours[i + k]) << (8 * k);
            b |= static_cast<uint32_t>(theirs[i + k]) << (8 * k);
        }
        if (a != b) {
            return "RAM " + hex32(base + static_cast<uint32_t>(i)) + " " + hex32(a) + " / " + hex32(b);
        }
    }
    return {};
}

std::string encodingText(uint16_t first, uint16_t second, bool wide)
{
    char text[24];
    if (wide) {
        std::snprintf(text, sizeof text, "0x%04X 0x%04X", first, second);
    } else {
        std::snprintf(text, sizeof text, "0x%04X", first);
    }
    return text;
}

} // namespace mulcon::lockstep

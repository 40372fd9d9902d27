#include "svd_file.h"

#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "QT21H6.h"
#include "chip_map.h"
#include "device_description.h"
#include "hex_text.h"

namespace mulcon::gdb {
namespace {

using sim::hex;

class Writer {
  public:
    void open(std::string_view tag, std::string_view attributes = {})
    {
        line("<" + std::string{tag} + (attributes.empty() ? "" : " ") + std::string{attributes} + ">");
        ++depth_;
    }
    void close(std::string_view tag) { --depth_, line("</" + std::string{tag} + ">"); }
    void element(std::string_view tag, std::string_view value)
    {
        line("<" + std::string{tag} + ">" + escaped(value) + "</" + std::string{tag} + ">");
    }
    void line(const std::string& text) { text_ += std::string(2 * depth_, ' ') + text + "\n"; }
    std::string take() { return std::move(text_); }

  private:
    static std::string escaped(std::string_view value)
    {
        std::string out;
        for (char c : value) {
            switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
            }
        }
        return out;
    }

    std::string text_;
    int depth_ = 0;
};

// SVD's access and write/read side effects of a field kind.
struct SvdAccess {
    std::string_view access;
    std::string_view modifiedWriteValues; // empty: none
    std::string_view readAction;          // empty: none
};

SvdAccess svdAccess(model::FieldAccess access)
{
    switch (access) {
    case model::FieldAccess::RW:
        return {"read-write", {}, {}};
    case model::FieldAccess::RO:
        return {"read-only", {}, {}};
    case model::FieldAccess::W1C:
        return {"read-write", "oneToClear", {}};
    case model::FieldAccess::W1S:
        return {"read-write", "oneToSet", {}};
    case model::FieldAccess::WO:
        return {"write-only", {}, {}};
    case model::FieldAccess::COR:
        return {"read-only", {}, "clear"};
    case model::FieldAccess::ONCE:
        return {"read-writeOnce", {}, {}};
    }
    return {"read-write", {}, {}};
}

// A register is read-only or write-only when all its fields are; otherwise read-write.
std::string_view registerAccess(const model::RegisterInfo& reg)
{
    const model::RegisterMasks& masks = model::masksOf(model::idOf(reg));
    if ((masks.writable | masks.writeOneClear | masks.writeOneSet | masks.writeOnce) == 0 &&
        (masks.described & ~masks.readable) == 0) {
        return "read-only";
    }
    if (masks.readable == 0) {
        return "write-only";
    }
    return "read-write";
}

void writeField(Writer& out, const model::FieldInfo& field)
{
    const SvdAccess access = svdAccess(field.handle.access);
    out.open("field");
    out.element("name", field.name);
    out.element("bitOffset", std::to_string(field.bit()));
    out.element("bitWidth", std::to_string(field.width()));
    out.element("access", access.access);
    if (!access.modifiedWriteValues.empty()) {
        out.element("modifiedWriteValues", access.modifiedWriteValues);
    }
    if (!access.readAction.empty()) {
        out.element("readAction", access.readAction);
    }
    out.close("field");
}

std::vector<model::Reg> registersOf(const model::InstanceInfo& instance)
{
    std::vector<model::Reg> regs;
    for (const model::RegisterInfo& reg : model::allRegisters()) {
        if (reg.block == instance.block) {
            regs.push_back(model::idOf(reg));
        }
    }
    return regs;
}

void writeRegister(Writer& out, const model::RegisterInfo& reg)
{
    out.open("register");
    if (reg.count > 1) {
        out.element("dim", std::to_string(reg.count));
        out.element("dimIncrement", "4");
        out.element("name", std::string{reg.name} + "[%s]");
    } else {
        out.element("name", reg.name);
    }
    out.element("addressOffset", hex(reg.offset));
    out.element("size", std::to_string(reg.width));
    out.element("access", registerAccess(reg));
    out.element("resetValue", hex(reg.reset));
    out.element("resetMask", hex(static_cast<uint32_t>((uint64_t{1} << reg.width) - 1)));
    bool any = false;
    for (const model::FieldInfo& field : model::allFields()) {
        if (field.handle.reg == model::idOf(reg)) {
            if (!any) {
                out.open("fields");
                any = true;
            }
            writeField(out, field);
        }
    }
    if (any) {
        out.close("fields");
    }
    out.close("register");
}

void writePeripheral(Writer& out, const model::InstanceInfo& instance)
{
    out.open("peripheral");
    out.element("name", instance.name);
    out.element("groupName", model::registerInfo(registersOf(instance).front()).blockName);
    out.element("baseAddress", hex(instance.region.base));
    out.open("addressBlock");
    out.element("offset", "0x0");
    out.element("size", hex(instance.region.size));
    out.element("usage", "registers");
    out.close("addressBlock");
    if (instance.irq != model::irq::NONE_IRQn) {
        out.open("interrupt");
        out.element("name", instance.name);
        out.element("value", std::to_string(instance.irq));
        out.close("interrupt");
    }
    out.open("registers");
    for (model::Reg reg : registersOf(instance)) {
        writeRegister(out, model::registerInfo(reg));
    }
    out.close("registers");
    out.close("peripheral");
}

void writeCpu(Writer& out)
{
    out.open("cpu");
    out.element("name", "CM0PLUS");
    out.element("revision", "r0p1"); // CPUID 0x410CC601: variant 0, revision 1
    out.element("endian", "little");
    out.element("mpuPresent", "false");
    out.element("fpuPresent", "false");
    out.element("vtorPresent", "true");
    out.element("nvicPrioBits", std::to_string(__NVIC_PRIO_BITS));
    out.element("vendorSystickConfig", "false");
    out.element("deviceNumInterrupts", "32");
    out.close("cpu");
}

} // namespace

std::string chipSvd()
{
    Writer out;
    out.line("<?xml version=\"1.0\" encoding=\"utf-8\"?>");
    out.line("<!-- Generated by mulcon-svd from the device description; do not edit. -->");
    out.open("device", "schemaVersion=\"1.3\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema-instance\" "
                       "xs:noNamespaceSchemaLocation=\"CMSIS-SVD.xsd\"");
    out.element("name", "QT21H6");
    out.element("version", "1.0");
    out.element("description", "QT21H6: Cortex-M0+ microcontroller, 32 KB flash, 2 KB SRAM");
    writeCpu(out);
    out.element("addressUnitBits", "8");
    out.element("width", "32");
    out.element("size", "32");
    out.element("access", "read-write");
    out.open("peripherals");
    for (const model::InstanceInfo& instance : model::allInstances()) {
        writePeripheral(out, instance);
    }
    out.close("peripherals");
    out.close("device");
    return out.take();
}

} // namespace mulcon::gdb

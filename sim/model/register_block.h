// A peripheral whose registers come from the device description: reset values, reserved bits and
// the access kinds of the fields (read-only, write-1-to-clear, write-1-to-set, write-only,
// clear-on-read, write-once) are applied by one generic path; a peripheral model adds only what its
// registers mean, dispatching on the typed register id.
#pragma once

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "device_description.h"
#include "peripheral.h"

namespace mulcon::model {

#define MULCON_COUNT_BLOCK(BLOCK, X) +1
inline constexpr size_t kBlockCount = 0 QT21H6_BLOCKS(MULCON_COUNT_BLOCK, );
#undef MULCON_COUNT_BLOCK

// The most register slots (an array's elements each) any block has.
consteval size_t mostRegisterSlots()
{
    std::array<size_t, kBlockCount> slots{};
#define MULCON_COUNT_SLOTS(BLOCK, REG, OFFSET, WIDTH, RESET, COUNT)                                                    \
    slots[static_cast<size_t>(Block::BLOCK##_)] += COUNT;
    QT21H6_REGISTERS(MULCON_COUNT_SLOTS)
#undef MULCON_COUNT_SLOTS
    return *std::ranges::max_element(slots);
}

// Where each register's first value lies among its block's slots: after the block's registers
// listed before it, an array's elements each (the layout built from the field table checks it).
consteval std::array<uint16_t, kRegisterCount> registerSlots()
{
    std::array<uint16_t, kRegisterCount> slots{};
    std::array<size_t, kBlockCount> next{};
#define MULCON_REGISTER_SLOT(BLOCK, REG, OFFSET, WIDTH, RESET, COUNT)                                                  \
    slots[static_cast<size_t>(Reg::BLOCK##_##REG)] =                                                                   \
        static_cast<uint16_t>(next[static_cast<size_t>(Block::BLOCK##_)]);                                             \
    next[static_cast<size_t>(Block::BLOCK##_)] += COUNT;
    QT21H6_REGISTERS(MULCON_REGISTER_SLOT)
#undef MULCON_REGISTER_SLOT
    return slots;
}
inline constexpr std::array<uint16_t, kRegisterCount> kRegisterSlots = registerSlots();

// Each register's width in bits and its count of elements (1 but for arrays).
#define MULCON_REGISTER_WIDTH(BLOCK, REG, OFFSET, WIDTH, RESET, COUNT) WIDTH,
inline constexpr std::array<uint8_t, kRegisterCount> kRegisterWidths = {QT21H6_REGISTERS(MULCON_REGISTER_WIDTH)};
#undef MULCON_REGISTER_WIDTH
#define MULCON_REGISTER_COUNT(BLOCK, REG, OFFSET, WIDTH, RESET, COUNT) COUNT,
inline constexpr std::array<uint16_t, kRegisterCount> kRegisterCounts = {QT21H6_REGISTERS(MULCON_REGISTER_COUNT)};
#undef MULCON_REGISTER_COUNT

class RegisterBlock : public Peripheral {
  public:
    // The register values live in the model, and where they lie is shared by the instances of a
    // block: a copy of a model (a snapshot) takes no memory of its own.
    static constexpr size_t kMaxSlots = mostRegisterSlots();

    // The model of `instance` of the topology table, with the registers of its block.
    explicit RegisterBlock(Instance instance);

    uint32_t read(uint32_t offset, uint32_t width) override;
    void write(uint32_t offset, uint32_t width, uint32_t value) override;
    void reset() override;
    uint32_t peek(uint32_t offset, uint32_t width) const override;
    DirectRead directRead(uint32_t offset, uint32_t width) const override;
    DirectWrite directWrite(uint32_t offset, uint32_t width) const override;
    std::string describe(uint32_t offset, uint32_t changed, uint32_t value) const override;
    std::string registerName(uint32_t offset) const override;

    Instance id() const { return id_; }
    Block block() const { return block_; }
    // Told after every write through the bus, once the write took effect (for models whose state
    // follows this block's registers).
    void setWriteListener(std::function<void()> listener) { writeListener_ = std::move(listener); }
    // Takes the state of `from`, a model of the same instance (a snapshot of it): what a run
    // changes, and none of the wiring (name, sinks, listener), which stays this block's own. A model
    // that keeps more state takes it in its own assignState.
    void assignState(const RegisterBlock& from)
    {
        values_ = from.values_;
        changes_ = from.changes_;
        locked_ = from.locked_;
        accessed_ = from.accessed_;
        lastOffset_ = from.lastOffset_;
        lastValue_ = from.lastValue_;
    }

    // Direct access to the stored register values, for the model itself, tests and the debugger:
    // no side effects and no access rules.
    uint32_t value(Reg reg, uint32_t index = 0) const { return values_[slotOf(reg, index)]; }
    // Where the block keeps a register's stored value, for a check made at every access (a clock
    // gate); it stays there for the block's life.
    const uint32_t& stored(Reg reg, uint32_t index = 0) const { return values_[slotOf(reg, index)]; }
    void setValue(Reg reg, uint32_t value, uint32_t index = 0)
    {
        values_[slotOf(reg, index)] = value;
        ++changes_;
    }
    uint32_t field(Field f, uint32_t index = 0) const { return f.extract(value(f.reg, index)); }
    void setField(Field f, uint32_t fieldValue, uint32_t index = 0)
    {
        uint32_t& v = values_[slotOf(f.reg, index)];
        v = f.insert(v, fieldValue);
        ++changes_;
    }
    // Counts every change of a stored value (at least): what is computed from them, like a clock,
    // needs computing again only when it moved on.
    uint64_t changes() const { return changes_; }

    // The same by register name, for tests and tools that name registers (a table lookup; throws
    // std::out_of_range for a name the block does not have).
    uint32_t value(std::string_view reg, uint32_t index = 0) const { return value(named(reg, index), index); }
    void setValue(std::string_view reg, uint32_t value, uint32_t index = 0)
    {
        setValue(named(reg, index), value, index);
    }
    uint32_t field(std::string_view reg, uint32_t bit, uint32_t width, uint32_t index = 0) const;
    void setField(std::string_view reg, uint32_t bit, uint32_t width, uint32_t fieldValue, uint32_t index = 0);

  protected:
    // The value a read of the register shows (before the readable mask), without side effects.
    virtual uint32_t present(Reg reg, uint32_t index) const { return value(reg, index); }
    // Side effects of a read, after the value was taken and clear-on-read bits were cleared.
    virtual void afterRead(Reg reg, uint32_t index) { (void)reg, (void)index; }
    // What a write means, after the access rules stored what is stored: `written` is the bus data,
    // `previous` the register before the write.
    virtual void onWrite(Reg reg, uint32_t index, uint32_t written, uint32_t previous)
    {
        (void)reg, (void)index, (void)written, (void)previous;
    }
    virtual void onReset() {}
    // The registers whose reads a model offers as a direct call: readAs<Model, reg>, or null. A
    // final Model's present() and afterRead() are called without dispatch, for the one register.
    virtual DirectRead directReader(Reg reg) const
    {
        (void)reg;
        return nullptr;
    }
    template <class Model, Reg R> static uint32_t readAs(Peripheral& peripheral, uint32_t offset)
    {
        static_assert(kRegisterCounts[static_cast<size_t>(R)] == 1, "a direct access serves one register");
        static constexpr RegisterMasks kMasks = masksFor(R);
        Model& model = static_cast<Model&>(peripheral);
        RegisterBlock& block = model;
        block.noteAccess(offset, 0); // offered only where R lies at `offset`
        return block.readAt(model, R, 0, kRegisterSlots[static_cast<size_t>(R)], kMasks,
                            kRegisterWidths[static_cast<size_t>(R)]);
    }
    // ... and the writes: writeAs<Model, reg>, or null.
    virtual DirectWrite directWriter(Reg reg) const
    {
        (void)reg;
        return nullptr;
    }
    template <class Model, Reg R> static void writeAs(Peripheral& peripheral, uint32_t offset, uint32_t value)
    {
        static_assert(kRegisterCounts[static_cast<size_t>(R)] == 1, "a direct access serves one register");
        static constexpr RegisterMasks kMasks = masksFor(R);
        Model& model = static_cast<Model&>(peripheral);
        RegisterBlock& block = model;
        block.noteAccess(offset, value);
        block.writeAt(model, R, 0, kRegisterSlots[static_cast<size_t>(R)], kMasks, offset, value);
    }

    // A misuse the model's own rules detect, reported against the register last accessed.
    void guestError(const std::string& what) const;

  private:
    // Everything an access needs about the register at one offset, resolved once.
    struct Location {
        Reg reg;
        uint32_t index;
        size_t slot;
        uint32_t width;
        const RegisterMasks* masks;
    };
    // Where the registers of a block lie: the same for every instance of the block, built once.
    struct Layout {
        Reg first{};
        size_t registers = 0;          // listed so far
        std::vector<int32_t> byOffset; // offset to location index, -1 where no register starts
        std::vector<Location> locations;
    };
    static const Layout& layoutOf(Block block);
    void resetValues();
    size_t slotOf(Reg reg, uint32_t index) const { return kRegisterSlots[static_cast<size_t>(reg)] + index; }
    Reg named(std::string_view reg, uint32_t index) const;
    // The access being handled, for the guest errors it may cause.
    void noteAccess(uint32_t offset, uint32_t value)
    {
        accessed_ = true;
        lastOffset_ = offset;
        lastValue_ = value;
    }
    // The register at `offset`; reports an unmodelled register or a wrong width.
    const Location* locate(uint32_t offset, uint32_t width, uint32_t value)
    {
        const Location* where = at(offset);
        noteAccess(offset, value);
        if (where == nullptr || where->width != width) {
            misplaced(where, offset, width, value);
        }
        return where;
    }
    // A read of element `index` of `reg`, stored in `slot` with the masks `m`, with `model`'s
    // present() and afterRead() (a direct read's constants fold in).
    template <class Model>
    [[gnu::always_inline]] uint32_t readAt(Model& model, Reg reg, uint32_t index, size_t slot, const RegisterMasks& m,
                                           uint32_t width)
    {
        const uint32_t shown = model.present(reg, index) & m.readable;
        if (m.clearOnRead != 0) {
            values_[slot] &= ~m.clearOnRead;
            ++changes_;
        }
        model.afterRead(reg, index);
        return shown & widthMask(width);
    }
    // A write of `value` at `offset` to element `index` of `reg` by the access rules, then what
    // `model`'s onWrite() makes of it.
    template <class Model>
    [[gnu::always_inline]] void writeAt(Model& model, Reg reg, uint32_t index, size_t slot, const RegisterMasks& m,
                                        uint32_t offset, uint32_t value)
    {
        if ((value & ~m.described) != 0) {
            bitsOfNoField(offset, value & ~m.described, value);
        }
        uint32_t writable = m.writable;
        if (m.writeOnce != 0) {
            if (locked_[slot]) {
                writable &= ~m.writeOnce;
                guestError("write-once register written again; the write is ignored");
            }
            locked_[slot] = true;
        }
        const uint32_t previous = values_[slot];
        uint32_t next = (previous & ~writable) | (value & writable);
        next &= ~(value & m.writeOneClear);
        next |= value & m.writeOneSet;
        values_[slot] = next;
        ++changes_;
        model.onWrite(reg, index, value, previous);
        if (writeListener_) {
            writeListener_();
        }
    }
    [[gnu::cold]] void bitsOfNoField(uint32_t offset, uint32_t bits, uint32_t value) const;
    void misplaced(const Location* where, uint32_t offset, uint32_t width, uint32_t value) const;
    const Location* at(uint32_t offset) const
    {
        const Layout& layout = *layout_;
        if (offset >= layout.byOffset.size() || layout.byOffset[offset] < 0) {
            return nullptr;
        }
        return &layout.locations[static_cast<size_t>(layout.byOffset[offset])];
    }
    std::string label(const Location& where) const;
    void reportAt(GuestErrorKind kind, const Location* where, uint32_t offset, uint32_t value,
                  std::string detail) const;

    Instance id_;
    Block block_;
    const Layout* layout_;
    // The state, all of it in assignState.
    std::array<uint32_t, kMaxSlots> values_{};
    uint64_t changes_ = 0;
    std::bitset<kMaxSlots> locked_; // write-once registers already written, by slot
    bool accessed_ = false;         // lastOffset_ and lastValue_ are of the access being handled, for guestError
    uint32_t lastOffset_ = 0;
    uint32_t lastValue_ = 0;
    // The wiring.
    std::function<void()> writeListener_;
};

} // namespace mulcon::model

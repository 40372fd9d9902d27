// Simulated time, counted in core clock cycles, with the events the peripherals schedule on it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

namespace mulcon::model {

using Cycles = uint64_t;

class Timeline {
  public:
    using EventId = uint64_t;

    // What an event runs: a small callable (a lambda of a few pointers and values) kept in place and
    // called through a plain function pointer, so that scheduling, ordering and running an event
    // neither allocates nor goes through a type-erased wrapper.
    // The most events pending at once: every peripheral keeps one or two at most.
    static constexpr size_t kMaxEvents = 16;

    class Action {
      public:
        static constexpr size_t kCapacity = 24;

        Action() = default; // a free place of the timeline

        template <class F> Action(const F& action) { set(action); }
        template <class F> void set(const F& action)
        {
            static_assert(std::is_trivially_copyable_v<F> && std::is_trivially_destructible_v<F>,
                          "an event's action is copied as bytes");
            static_assert(sizeof(F) <= kCapacity && alignof(F) <= alignof(void*), "too big for an event");
            invoke_ = &invokeAs<F>;
            ::new (static_cast<void*>(storage_)) F(action);
        }
        void operator()() const { invoke_(storage_); }

      private:
        template <class F> static void invokeAs(const void* storage)
        {
            (*std::launder(static_cast<const F*>(storage)))();
        }

        void (*invoke_)(const void*) = nullptr;
        alignas(void*) unsigned char storage_[kCapacity];
    };

    Cycles now() const { return now_; }

    // Runs `action` once the time reaches `when` (at once on the next advance if it already has).
    // More than kMaxEvents pending is a fault of the model: std::length_error. The action is made in
    // its place: made elsewhere and copied, its few small fields were read back as wider words before
    // their stores had landed (a stall at every character and tick).
    template <class F> EventId schedule(Cycles when, const F& action)
    {
        Event& event = place(when);
        event.action.set(action);
        return event.id;
    }
    template <class F> EventId scheduleIn(Cycles delay, const F& action) { return schedule(now_ + delay, action); }
    void cancel(EventId id);

    // The time of the earliest pending event, or UINT64_MAX when none is due.
    Cycles nextEventTime() const { return next_; }
    bool hasPendingEvents() const { return count_ != 0; }

    // Moves the time forward to `target`, running every event due up to it in time order.
    void advanceTo(Cycles target)
    {
        if (next_ <= target) {
            runDue(target);
        }
        if (target > now_) {
            now_ = target;
        }
    }
    void advanceBy(Cycles delta) { advanceTo(now_ + delta); }

    void reset();

  private:
    void runDue(Cycles target);
    void noteNext() { next_ = count_ != 0 ? events_[count_ - 1].when : UINT64_MAX; }
    [[noreturn, gnu::cold]] static void overflow();

    struct Event {
        Cycles when;
        EventId id;
        Action action;
    };
    // A place for an event at `when`, its time and id set.
    Event& place(Cycles when);
    // A handful of events at most: a sorted array of plain values in place schedules and runs them
    // without allocating, and a snapshot copies it as bytes. Later first (of one time, the later
    // scheduled first): the earliest event is the last pending one.
    std::array<Event, kMaxEvents> events_{};
    size_t count_ = 0;
    Cycles now_ = 0;
    // The earliest event's time, kept at hand: every bus access and run slice asks for it.
    Cycles next_ = UINT64_MAX;
    EventId nextId_ = 1;
};

} // namespace mulcon::model

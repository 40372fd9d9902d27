// Watches one file descriptor on a thread of its own while the core runs, so that a byte from the
// debugger or a new connection can stop the run. Destruction stops the watch and joins the thread.
#pragma once

#include <functional>
#include <thread>

namespace mulcon::gdb {

class DescriptorWatcher {
  public:
    // Calls `onReadable` on the watcher thread whenever `fd` is readable (or has hung up) until it
    // returns false.
    DescriptorWatcher(int fd, std::function<bool()> onReadable);
    ~DescriptorWatcher();
    DescriptorWatcher(const DescriptorWatcher&) = delete;
    DescriptorWatcher& operator=(const DescriptorWatcher&) = delete;

  private:
    void watch(int fd, const std::function<bool()>& onReadable) const;

    int wake_; // an eventfd the destructor signals to end the watch
    std::thread thread_;
};

} // namespace mulcon::gdb

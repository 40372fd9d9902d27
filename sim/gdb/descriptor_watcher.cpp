#include "descriptor_watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace mulcon::gdb {

DescriptorWatcher::DescriptorWatcher(int fd, std::function<bool()> onReadable) : wake_(eventfd(0, EFD_CLOEXEC))
{
    if (wake_ < 0) {
        throw std::system_error(errno, std::generic_category(), "eventfd");
    }
    thread_ = std::thread([this, fd, onReadable = std::move(onReadable)] { watch(fd, onReadable); });
}

DescriptorWatcher::~DescriptorWatcher()
{
    uint64_t one = 1;
    [[maybe_unused]] ssize_t written = write(wake_, &one, sizeof one);
    thread_.join();
    close(wake_);
}

void DescriptorWatcher::watch(int fd, const std::function<bool()>& onReadable) const
{
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_, POLLIN, 0}};
    while (true) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (fds[1].revents != 0) {
            return;
        }
        if (fds[0].revents != 0 && !onReadable()) {
            return;
        }
    }
}

} // namespace mulcon::gdb

#include "BvNet/ReactorCheck.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <sys/epoll.h>

#include <boost/asio/io_context.hpp>

namespace
{
    using Reactor = boost::asio::detail::epoll_reactor;

    // The reactor keeps its descriptors private. An explicit instantiation may name private members:
    // Expose's instantiation below hands their member pointers out through the friend Member(tag).
    template<class Tag, typename Tag::Type c_member>
    struct Expose
    {
        friend typename Tag::Type Member(Tag) { return c_member; }
    };

    struct EpollFd
    {
        using Type = int Reactor::*;
        friend Type Member(EpollFd);
    };
    struct TimerFd
    {
        using Type = int Reactor::*;
        friend Type Member(TimerFd);
    };
    struct WakeUp
    {
        using Type = boost::asio::detail::select_interrupter Reactor::*;
        friend Type Member(WakeUp);
    };

    template struct Expose<EpollFd, &Reactor::epoll_fd_>;
    template struct Expose<TimerFd, &Reactor::timer_fd_>;
    template struct Expose<WakeUp, &Reactor::interrupter_>;

    // Sets the watch of 'fd' to what asio registered it with: no change when it is watched, ENOENT
    // when its registration failed.
    int Rewatch(int epoll, int fd, std::uint32_t events, void* data)
    {
        epoll_event ev{};
        ev.events = events;
        ev.data.ptr = data;
        return ::epoll_ctl(epoll, EPOLL_CTL_MOD, fd, &ev) == 0 ? 0 : errno;
    }

    std::string Failure(const char* what, int error)
    {
        if (error == ENOENT)
            return std::string("epoll does not watch the reactor's ") + what + " (its registration failed)";
        return std::string("epoll cannot confirm the watch of the reactor's ") + what + ": " + std::strerror(error);
    }
}

std::string BvNet::ReactorWatchError(boost::asio::io_context& io)
{
    Reactor& reactor = boost::asio::use_service<Reactor>(io);
    const int epoll = reactor.*Member(EpollFd{});
    auto& wakeUp = reactor.*Member(WakeUp{});
    // The wake-up is edge-triggered: setting its watch again is what asio's own wake-up does.
    if (const int error = Rewatch(epoll, wakeUp.read_descriptor(), EPOLLIN | EPOLLERR | EPOLLET, &wakeUp); error != 0)
        return Failure("wake-up", error);
    int& timer = reactor.*Member(TimerFd{});
    if (timer == -1)
        return "";  // no timerfd: the reactor times its waits itself
    if (const int error = Rewatch(epoll, timer, EPOLLIN | EPOLLERR, &timer); error != 0)
        return Failure("timer", error);
    return "";
}

BvNet::ReactorDescriptors BvNet::ReactorDescriptorsOf(boost::asio::io_context& io)
{
    Reactor& reactor = boost::asio::use_service<Reactor>(io);
    return ReactorDescriptors{reactor.*Member(EpollFd{}), (reactor.*Member(WakeUp{})).read_descriptor(),
                              reactor.*Member(TimerFd{})};
}

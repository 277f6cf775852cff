#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

// While it exists, the process can open no further file: the soft limit on
// file descriptors is lowered to the lowest one free, so that the next open
// fails with EMFILE, as when a program runs out of them for real. Keep it
// around the one call that is to meet the failure: the sanitizers, and every
// other thread, need descriptors of their own.
class DescriptorsExhausted
{
public:
    DescriptorsExhausted()
    {
        if (::getrlimit(RLIMIT_NOFILE, &m_before) != 0)
            return;
        const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (lowestFree < 0)
            return;
        ::close(lowestFree);
        rlimit lowered = m_before;
        lowered.rlim_cur = rlim_t(lowestFree);
        m_active = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~DescriptorsExhausted()
    {
        if (m_active)
            ::setrlimit(RLIMIT_NOFILE, &m_before);
    }
    DescriptorsExhausted(const DescriptorsExhausted &) = delete;
    DescriptorsExhausted &operator=(const DescriptorsExhausted &) = delete;

    bool isActive() const { return m_active; }

private:
    rlimit m_before {};
    bool m_active = false;
};

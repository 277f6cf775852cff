#pragma once

#include <linux/capability.h>
#include <linux/securebits.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

// While it exists, the calling thread opens files by their permissions even
// when it runs as root: the capabilities that override them leave its
// effective set. They stay permitted, so the destructor takes them back.
// A file without read permission then stands for one that cannot be opened
// for a moment, as when the process is out of file descriptors; running out
// of them for real would also starve the sanitizers, which need a pipe.
//
// With Checks::AccessToo, access() answers by the permissions as well, as it
// does for a plain user (QFileInfo::isWritable, and QSaveFile's refusal of a
// read-only file, rest on it): for root, the kernel would otherwise check
// with every permitted capability.
class FilePermissionsBindRoot
{
public:
    enum class Checks { OpenOnly, AccessToo };

    explicit FilePermissionsBindRoot(Checks checks = Checks::OpenOnly)
    {
        if (::syscall(SYS_capget, &m_header, m_before) != 0)
            return;
        __user_cap_data_struct lowered[2] = { m_before[0], m_before[1] };
        lowered[0].effective &= ~((1U << CAP_DAC_OVERRIDE) | (1U << CAP_DAC_READ_SEARCH));
        m_lowered = ::syscall(SYS_capset, &m_header, lowered) == 0;
        if (m_lowered && checks == Checks::AccessToo) {
            m_bitsBefore = ::prctl(PR_GET_SECUREBITS);
            m_bitsSet = m_bitsBefore >= 0
                && ::prctl(PR_SET_SECUREBITS, static_cast<unsigned long>(m_bitsBefore | SECBIT_NO_SETUID_FIXUP)) == 0;
        }
        m_active = m_lowered && (checks == Checks::OpenOnly || m_bitsSet);
    }
    ~FilePermissionsBindRoot()
    {
        if (m_bitsSet)
            ::prctl(PR_SET_SECUREBITS, static_cast<unsigned long>(m_bitsBefore));
        if (m_lowered)
            ::syscall(SYS_capset, &m_header, m_before);
    }
    FilePermissionsBindRoot(const FilePermissionsBindRoot &) = delete;
    FilePermissionsBindRoot &operator=(const FilePermissionsBindRoot &) = delete;

    bool isActive() const { return m_active; }

private:
    __user_cap_header_struct m_header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct m_before[2] {};
    bool m_lowered = false;
    bool m_active = false;
    int m_bitsBefore = 0;
    bool m_bitsSet = false;
};

// A cap on the memory of the test process (POSIX), for tests that show a job stays
// within the memory of its input: past the cap an allocation fails, so a job that
// multiplies its input ends the test instead of swapping the machine. Used inside a
// death test, so that the cap ends with the child process that set it.
#pragma once

#include <sys/resource.h>

#include <cstddef>
#include <fstream>
#include <string>

namespace testsupport {

// Caps the address space at what the process maps now plus `extra` bytes. Under the
// sanitizers nothing is capped (false): their shadow memory alone takes terabytes of
// address space.
inline bool capAddressSpace(size_t extra) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    (void)extra;
    return false;
#else
    std::ifstream status("/proc/self/status");
    size_t mapped = 0;
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmSize:")) mapped = std::stoull(line.substr(7)) * 1024;
    }
    rlimit cap{mapped + extra, mapped + extra};
    return mapped > 0 && setrlimit(RLIMIT_AS, &cap) == 0;
#endif
}

}  // namespace testsupport

// The floor of the upload's turnaround on this machine: a client with no logic at all
// that sends N store requests to talven-sim, each as soon as the reply's line feed is
// read, reading one byte per read as the tool does.
//   pingpong PORT N
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: pingpong PORT N\n", stderr);
        return 2;
    }
    int fd = ::open(argv[1], O_RDWR | O_NOCTTY);
    termios t{};
    if (fd < 0 || ::tcgetattr(fd, &t) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
    long n = std::atol(argv[2]);
    for (long i = 1; i <= n; ++i) {
        std::string req = "P," + std::to_string(i % 999 + 1) + ",10,20,30,40,50,60,0,120\n";
        if (::write(fd, req.data(), req.size()) != static_cast<ssize_t>(req.size())) return 1;
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 1000) <= 0) return 1;
            char b;
            if (::read(fd, &b, 1) == 1 && b == '\n') break;
        }
    }
    ::close(fd);
    return 0;
}

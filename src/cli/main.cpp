// talven-cli: see cli.h.
#include <cstdio>

#include "cli/cli.h"

int main(int argc, char** argv) {
    std::vector<std::string> args = cli::commandLine(argc, argv);
    std::string prog = args.empty() ? std::string("talven-cli") : args.front();
    if (!args.empty()) args.erase(args.begin());
    cli::Output o;
    int status = cli::run(args, prog, o);
    std::fwrite(o.out.data(), 1, o.out.size(), stdout);
    std::fflush(stdout);
    std::fwrite(o.err.data(), 1, o.err.size(), stderr);
    return status;
}

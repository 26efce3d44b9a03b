// talven-cli: see cli.h.
#include <cstdio>

#include "cli/cli.h"

int main(int argc, char** argv) {
    std::vector<std::string> args = cli::commandLine(argc, argv);
    std::string prog = args.empty() ? std::string("talven-cli") : args.front();
    if (!args.empty()) args.erase(args.begin());
    cli::Output o;
    int status = cli::run(args, prog, o);
    cli::writeText(stdout, o.out);
    std::fflush(stdout);
    cli::writeText(stderr, o.err);
    return status;
}

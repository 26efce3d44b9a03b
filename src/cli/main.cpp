// talven-cli: see cli.h.
#include <cstdio>

#include "base/stdout.h"
#include "cli/cli.h"

int main(int argc, char** argv) {
    std::vector<std::string> args = cli::commandLine(argc, argv);
    std::string prog = args.empty() ? std::string("talven-cli") : args.front();
    if (!args.empty()) args.erase(args.begin());
    cli::Output o;
    // Flushed at once: what a command writes meanwhile (a notice command) comes after it.
    o.write = [](const std::string& text) {
        cli::writeText(stdout, text);
        std::fflush(stdout);
    };
    o.line = tu::printLine;
    cli::catchInterrupt();
    o.interrupted = cli::interrupted;
    if (cli::stderrIsTerminal()) {
        // One line, rewritten in place: a carriage return, the text, and spaces over
        // whatever was longer before.
        o.progress = [shown = size_t{0}](const std::string& line) mutable {
            std::string s = "\r" + line;
            if (line.size() < shown) s.append(shown - line.size(), ' ');
            if (line.empty()) s += '\r';
            shown = line.size();
            std::fputs(s.c_str(), stderr);
            std::fflush(stderr);
        };
    }
    int status = cli::run(args, prog, o);
    cli::writeText(stdout, o.out);
    std::fflush(stdout);
    cli::writeText(stderr, o.err);
    return status;
}

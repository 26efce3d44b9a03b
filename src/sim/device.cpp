/*
 * Plays the device's end of a line protocol. Received bytes gather into lines, and each finished
 * line is answered from a map of programs keyed by number, which a store request changes and a
 * listing reads out in ascending order. An unfinished line waits between calls, so a request may
 * arrive in pieces.
 */
#include "sim/device.h"

#include <charconv>

namespace sim {

namespace {

// Keeps empty fields, so "P,1,," gives four: "P", "1" and two empty ones. The field count
// therefore shows a missing value.
std::vector<std::string> split(const std::string& s) {
    std::vector<std::string> f;
    size_t start = 0;
    for (;;) {
        size_t c = s.find(',', start);
        f.push_back(s.substr(start, c == std::string::npos ? c : c - start));
        if (c == std::string::npos) return f;
        start = c + 1;
    }
}

// Succeeds only when the whole text is a number: "12x" and empty text fail. from_chars takes no
// plus sign, hence the strip; "+007" gives 7.
bool number(const std::string& text, int& v) {
    std::string_view s = text;
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() && p == s.data() + s.size();
}

}  // namespace

Device::Device(Options opt, std::vector<Program> programs) : opt_(std::move(opt)) {
    for (auto& p : programs) {
        int n = 0;
        if (!number(p.number, n)) continue;
        // Rewritten as plain decimal so that the listed number agrees with the map key: "007" is
        // held as "7". A later duplicate replaces the earlier program.
        p.number = std::to_string(n);
        memory_[n] = std::move(p);
    }
}

std::vector<Program> Device::samplePrograms() {
    return {
        {"1", {"100", "0", "0", "0", "0", "0"}, "0", "30"},
        {"2", {"50", "50", "0", "0", "0", "0"}, "1", "45"},
        {"3", {"25", "25", "25", "25", "0", "0"}, "0", "60"},
        {"10", {"10", "20", "30", "40", "50", "60"}, "1", "120"},
        {"42", {"0", "0", "0", "0", "0", "100"}, "0", "5"},
    };
}

std::vector<Program> Device::generatedPrograms(int n) {
    std::vector<Program> out;
    for (int i = 1; i <= n; ++i) {
        Program p;
        p.number = std::to_string(i);
        // The remainder keeps components within 0 to 100; program 1 starts with 1 * 4 * 7 = 28,
        // and its mixing time is 5 + 37 = 42.
        for (int k = 1; k <= 6; ++k) p.components[k - 1] = std::to_string((i * (k + 3) * 7) % 101);
        p.pause = std::string(1, i % 3 == 0 ? '1' : '0');
        p.mixTime = std::to_string(5 + (i * 37) % 596);
        out.push_back(std::move(p));
    }
    return out;
}

std::vector<std::string> Device::feed(std::string_view bytes) {
    std::vector<std::string> out;
    for (char c : bytes) {
        if (c == '\r') continue;
        if (c != '\n') {
            pending_ += c;
            continue;
        }
        std::string line;
        // The swap also empties the pending text, so the next line starts fresh.
        line.swap(pending_);
        for (auto& r : handle(line)) out.push_back(std::move(r));
    }
    return out;
}

std::vector<std::string> Device::handle(const std::string& line) {
    if (opt_.silent) return {};
    if (line == "HELLO") return {opt_.idReply};
    if (line == "P") {
        std::vector<std::string> out;
        if (opt_.noise) out.push_back("# listing");
        bool first = true;
        for (const auto& [n, p] : memory_) {
            std::string l = "P" + p.number;
            for (size_t i = 1; i < Program::kFields; ++i) l += "," + p[i];
            out.push_back(l);
            // These lines resemble programs or the end mark without matching exactly; "+OK " has a
            // trailing space. Coming after the first program, they cut the listing short for a
            // reader that compares loosely.
            if (opt_.noise && first) {
                out.push_back("");
                out.push_back("p7,1,2,3,4,5,6,0,9");
                out.push_back("P8,1,2,3,4,5,6,0");
                out.push_back("+OK ");
            }
            first = false;
        }
        if (!opt_.listingWithoutOk) out.push_back("+OK");
        return out;
    }
    if (line.starts_with("P,")) {
        // Counted before any check, so malformed and unanswered requests also advance the count
        // that refuseStore is compared with.
        ++stores_;
        if (opt_.silentStores) return {};
        if (opt_.refuseStore == stores_) return {opt_.refuseText};
        auto f = split(line);
        int n = 0;
        if (f.size() != 10) return {"ERR FORMAT"};
        if (!number(f[1], n) || n < 1 || n > 999 || (f[8] != "0" && f[8] != "1"))
            return {"ERR VALUE"};
        Program p;
        for (size_t i = 0; i < Program::kFields; ++i) p[i] = std::move(f[i + 1]);
        // The range check has passed by now, so "+05" replaces program 5 and is listed as "5".
        p.number = std::to_string(n);
        int t = 0;
        if (opt_.misstore && number(p.mixTime, t)) p.mixTime = std::to_string(t + 1);
        memory_[n] = std::move(p);
        return {"+OK"};
    }
    return {"ERR COMMAND"};
}

}  // namespace sim

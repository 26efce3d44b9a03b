/*
 * Turns an argument list into a FlagRead in two passes, and lays out a flag table as help text.
 * The first pass walks the arguments, checks each value against its flag's kind and stores it as
 * text; the second refuses a flag whose needed partner is absent. The getters look that text up by
 * name afterwards, so exitCode has to be checked before they are relied on.
 */
#include "base/flags.h"

#include <charconv>

#include "base/format.h"

namespace tu {

namespace {

// The whole text must be the number: "12x" stops from_chars short of the end and gives nothing, as
// do an empty text, a leading "+" and a value too large for long.
std::optional<long> parseNumber(std::string_view s) {
    long v = 0;
    const char* end = s.data() + s.size();
    auto [p, ec] = std::from_chars(s.data(), end, v);
    if (s.empty() || ec != std::errc{} || p != end) return std::nullopt;
    return v;
}

// Gives one spelling for each truth value, so isSet has only "true" to compare with.
std::optional<std::string> parseBool(std::string_view s) {
    if (s == "true" || s == "1") return "true";
    if (s == "false" || s == "0") return "false";
    return std::nullopt;
}

}  // namespace

bool FlagRead::isSet(std::string_view name) const {
    auto it = values.find(name);
    return it != values.end() && it->second == "true";
}

std::string FlagRead::text(std::string_view name, std::string fallback) const {
    auto it = values.find(name);
    return it == values.end() ? fallback : it->second;
}

long FlagRead::number(std::string_view name, long fallback) const {
    auto it = values.find(name);
    if (it == values.end()) return fallback;
    return parseNumber(it->second).value_or(fallback);
}

std::vector<std::string> FlagRead::all(std::string_view name) const {
    auto it = lists.find(name);
    return it == lists.end() ? std::vector<std::string>{} : it->second;
}

FlagRead readFlags(std::span<const Flag> table, const std::vector<std::string>& args,
                   std::string_view owner) {
    FlagRead r;
    auto bad = [&r](std::string complaint) {
        r.exitCode = 2;
        r.complaint = std::move(complaint);
        return r;
    };
    size_t i = 0;
    while (i < args.size()) {
        const std::string& a = args[i];
        if (a.size() < 2 || a[0] != '-') break;
        // Stepping on before the test for "--" leaves `next` behind the "--"; a plain operand
        // breaks out above and stays the one `next` points at.
        ++i;
        if (a == "--") break;
        std::string name = a.substr(a[1] == '-' ? 2 : 1);
        std::optional<std::string> value;
        // Splits at the first "=" only: "-p=a=b" gives name "p" and value "a=b".
        if (auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        if (name.empty() || name[0] == '-' || name[0] == '=')
            return bad(fmt("bad flag syntax: %s", a));
        if (name == "h" || name == "help") {
            r.exitCode = 0;
            return r;
        }
        const Flag* flag = nullptr;
        for (const Flag& f : table) {
            if (f.name == name) flag = &f;
        }
        if (flag == nullptr) return bad(fmt("flag provided but not defined: -%s", name));
        if (flag->kind == FlagKind::boolean) {
            // The next argument is not taken as the value: in "--verify false" the "false" ends
            // the flags and becomes an operand. A bare flag reads as "true", so a failed parse
            // means `value` is set.
            auto b = parseBool(value.value_or("true"));
            if (!b) return bad(fmt("invalid boolean value %q for -%s: parse error", *value, name));
            r.values[name] = *b;
            continue;
        }
        if (!value) {
            if (i >= args.size()) return bad(fmt("flag needs an argument: -%s", name));
            // Whatever comes next is the value, even with a leading dash: "-p -x" sets p to "-x".
            value = args[i++];
        }
        if (flag->kind == FlagKind::number && !parseNumber(*value)) {
            return bad(fmt("invalid value %q for flag -%s: parse error", *value, name));
        }
        // A repeated flag goes into both maps, so has() and text() work for it too.
        if (flag->repeated) r.lists[name].push_back(*value);
        r.values[name] = *value;
    }
    r.next = i;
    // A text flag is set when it is given; a boolean one when it is given as true.
    auto given = [&](std::string_view name) {
        for (const Flag& f : table) {
            if (f.name == name && f.kind == FlagKind::text) return r.has(name);
        }
        return r.isSet(name);
    };
    // Runs after all arguments are read, so the two flags may come in either order.
    for (const Flag& f : table) {
        if (!f.needs.empty() && given(f.name) && !given(f.needs)) {
            std::string who(owner);
            if (!who.empty()) who += ' ';
            return bad(fmt("%s--%s needs --%s", who, f.name, f.needs));
        }
    }
    return r;
}

std::string flagsUsage(std::span<const Flag> table) {
    std::string u;
    for (const Flag& f : table) {
        if (f.hidden) continue;
        std::string line = "  -";
        line += f.name;
        if (!f.valueName.empty()) {
            line += ' ';
            line += f.valueName;
        }
        // A one-letter flag without a value keeps its text on the same line.
        line += line.size() <= 4 ? "\t" : "\n    \t";
        for (char c : f.usage) {
            line += c;
            if (c == '\n') line += "    \t";
        }
        if (!f.defaultText.empty()) line += fmt(" (default %q)", f.defaultText);
        u += line;
        u += '\n';
    }
    return u;
}

std::string usageOf(const std::string& prog, std::span<const Flag> flags,
                    const std::string& extraUsage) {
    return "Usage of " + prog + ":\n" + extraUsage + flagsUsage(flags);
}

}  // namespace tu

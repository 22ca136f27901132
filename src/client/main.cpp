// vantrel: the game. With --headless it plays a whole match of bots and prints it.

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "client/headless_match.h"

namespace {

void Usage() {
    std::puts(
        "usage: vantrel [--headless] [--players N] [--seed S] [--map Map1..Map6]\n"
        "               [--round-seconds T] [--deaths random|never] [--verbose]\n"
        "  --headless        play a whole match of bots over the in-process room service\n"
        "  --players N       2 to 8 bots (default 4)\n"
        "  --seed S          the random seed of the run (default 1)\n"
        "  --map NAME        the arena (default: chosen by the seed)\n"
        "  --round-seconds T the match clock of a round (default 120)\n"
        "  --deaths MODE     random: Defenders fall at random seconds or survive; never: nobody falls\n"
        "  --has-window      exit 0 when this build can open a window here");
}

bool ParseInt(const char* s, long long lo, long long hi, long long& out) {
    char* end = nullptr;
    long long v = std::strtoll(s, &end, 10);
    if (!s[0] || *end || v < lo || v > hi) return false;
    out = v;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    vantrel::client::HeadlessOptions opts;
    bool headless = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&](const char* what) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "vantrel: %s needs a value\n", what);
                std::exit(2);
            }
            return argv[++i];
        };
        long long v = 0;
        if (a == "--headless") {
            headless = true;
        } else if (a == "--players") {
            if (!ParseInt(next("--players"), 2, 8, v)) {
                std::fprintf(stderr, "vantrel: --players takes a whole number from 2 to 8\n");
                return 2;
            }
            opts.players = static_cast<int>(v);
        } else if (a == "--seed") {
            if (!ParseInt(next("--seed"), 0, 1LL << 53, v)) {
                std::fprintf(stderr, "vantrel: --seed takes a whole number\n");
                return 2;
            }
            opts.seed = static_cast<std::uint64_t>(v);
        } else if (a == "--map") {
            std::string m = next("--map");
            if (m.size() != 4 || m.compare(0, 3, "Map") != 0 || m[3] < '1' || m[3] > '6') {
                std::fprintf(stderr, "vantrel: --map takes Map1 to Map6\n");
                return 2;
            }
            opts.scene = m;
        } else if (a == "--round-seconds") {
            if (!ParseInt(next("--round-seconds"), 5, 3600, v)) {
                std::fprintf(stderr, "vantrel: --round-seconds takes a whole number from 5 to 3600\n");
                return 2;
            }
            opts.roundSeconds = static_cast<float>(v);
        } else if (a == "--deaths") {
            opts.deaths = next("--deaths");
            if (opts.deaths != "random" && opts.deaths != "never") {
                std::fprintf(stderr, "vantrel: --deaths takes random or never\n");
                return 2;
            }
        } else if (a == "--verbose") {
            opts.verbose = true;
        } else if (a == "--has-window") {
            return 1;  // the window arrives with the client's display code
        } else if (a == "--help" || a == "-h") {
            Usage();
            return 0;
        } else {
            std::fprintf(stderr, "vantrel: unknown option '%s'\n", a.c_str());
            Usage();
            return 2;
        }
    }
    if (!headless) {
        std::fprintf(stderr, "vantrel: this build has no window yet; playing a headless match\n");
    }
    auto result = vantrel::client::RunHeadlessMatch(opts, std::cout);
    return result.finished ? 0 : 1;
}

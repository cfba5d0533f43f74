// vyfi serve: its options, the listening socket and the signals; the HTTP side is in
// serve_http.cpp, the lookups under --root in serve_root.cpp.
#include "serve.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "serve_int.h"

namespace vyfi {

#ifdef VYFI_HAVE_MICROHTTPD
namespace {

// Turns the command line of the service into a ServeConfig and a listening socket, then hands both
// to RunService, which serves until a signal ends it. One option table drives both the help and
// the parser, which writes each value straight into the config field its row points to. Bad usage
// exits with status 2 from inside the helpers, so ServeMain goes on only with a checked config.
// The order in ServeMain matters: signals are blocked before threads exist, and the root is opened
// and the descriptor limit raised before the socket is bound.
enum class Kind { Text, Count, Seconds, Size };

// One table of the service's options: it drives the parser and --help.
struct ServeOption {
    const char *name;
    const char *arg;
    Kind kind;
    const char *help;
    // Gives the address of the config field this row sets. The type is lost here, so kind must
    // agree with the field: Text needs a std::string, Count and Seconds an unsigned, Size a
    // uint64_t. A mismatch compiles, yet writes through the wrong type.
    void *(*field)(ServeConfig &);
};

// A lambda without captures converts to the plain function pointer that ServeOption::field holds.
#define FIELD(f) [](ServeConfig &c) -> void * { return &c.f; }
const ServeOption kServeOptions[] = {
    {"--listen", "ADDR:PORT", Kind::Text, "address and port to listen on (default 127.0.0.1:4747; port 0: any free one)", FIELD(listen)},
    {"--threads", "N", Kind::Count, "threads answering requests (default: the usable cores)", FIELD(threads)},
    {"--root", "DIR", Kind::Text, "allow POST /identify?paths for files beneath DIR (default: off)", FIELD(root)},
    {"--max-body", "SIZE", Kind::Size, "largest request body; 413 past it (default 64M)", FIELD(maxBody)},
    {"--max-memory", "SIZE", Kind::Size, "bodies held at once, all requests together; 503 past it (default 1G)", FIELD(maxMemory)},
    {"--max-connections", "N", Kind::Count, "connections at once; more wait, unaccepted (default 512)", FIELD(maxConnections)},
    {"--connection-memory", "SIZE", Kind::Size, "memory of one connection for its headers and buffers (default 32K)", FIELD(connectionMemory)},
    {"--idle-timeout", "SECS", Kind::Seconds, "close a connection quiet this long (default 10)", FIELD(idleTimeout)},
    {"--request-timeout", "SECS", Kind::Seconds, "close a connection whose request is not in this long (default 60)", FIELD(requestTimeout)},
    {"--max-paths", "N", Kind::Count, "paths in one lookup request; 413 past it (default 10000)", FIELD(maxPaths)},
    {"--shutdown-timeout", "SECS", Kind::Seconds, "time requests in progress get after SIGTERM or SIGINT (default 30)", FIELD(shutdownTimeout)},
};
#undef FIELD

// Being noreturn, it lets the parsers use a value right after the check that would have rejected
// it.
[[noreturn]] void UsageError(const std::string &msg)
{
    std::fprintf(stderr, "vyfi serve: %s\nTry 'vyfi serve --help' for more information.\n", msg.c_str());
    std::exit(2);
}

void PrintHelp()
{
    std::printf("Usage: vyfi serve [OPTION]...\n"
                "Identify files over HTTP: POST /identify with the file as the body (?name=NAME for its\n"
                "extension), POST /identify?paths with a list of paths under --root, GET /formats,\n"
                "GET /health, GET /version.\n\n");
    for (const ServeOption &opt : kServeOptions) {
        std::string col = std::string(opt.name) + " " + opt.arg;
        // The column must hold the longest name and argument: "--connection-memory SIZE" takes 24
        // of the 26 characters.
        std::printf("  %-26s %s\n", col.c_str(), opt.help);
    }
    std::printf("  %-26s %s\n", "--help", "this help");
}

unsigned ParseCount(const std::string &opt, const std::string &v, bool zeroAllowed)
{
    char *end = nullptr;
    errno = 0;
    unsigned long n = std::strtoul(v.c_str(), &end, 10);
    // *end catches trailing text such as "10s", and errno a number too large for strtoul. The
    // minus sign is refused by hand because strtoul would accept it and wrap the value round.
    if (v.empty() || v[0] == '-' || *end || errno || n > 1000000 || (n == 0 && !zeroAllowed))
        UsageError("invalid value '" + v + "' for " + opt);
    return unsigned(n);
}

// Takes a whole number with an optional binary suffix: "64M" gives 64 * 2^20 = 67108864 bytes.
// Zero is refused for every size option.
uint64_t ParseSize(const std::string &opt, const std::string &v)
{
    char *end = nullptr;
    errno = 0;
    unsigned long long n = std::strtoull(v.c_str(), &end, 10);
    std::string suffix = end ? end : "";
    uint64_t unit = 1;
    if (suffix == "K" || suffix == "k" || suffix == "KiB") unit = 1ull << 10;
    else if (suffix == "M" || suffix == "MiB") unit = 1ull << 20;
    else if (suffix == "G" || suffix == "GiB") unit = 1ull << 30;
    else if (!suffix.empty()) UsageError("invalid size '" + v + "' for " + opt);
    // The bound keeps the product below from overflowing even with the largest unit, 2^30. It is
    // applied whatever the suffix, so a plain byte count also stops at 2^34 - 1. Requiring a
    // leading digit shuts out the blanks and signs that strtoull would skip or accept.
    if (v.empty() || v[0] < '0' || v[0] > '9' || errno || n == 0 || n > (UINT64_MAX >> 30))
        UsageError("invalid size '" + v + "' for " + opt);
    return uint64_t(n) * unit;
}

void ParseServeOptions(int argc, char **argv, ServeConfig &cfg)
{
    for (int k = 1; k < argc; ++k) {
        std::string a = argv[k];
        if (a == "--help") {
            PrintHelp();
            // Help that could not be written, for instance to a full disk, ends with status 1.
            std::exit(std::fflush(stdout) == 0 ? 0 : 1);
        }
        std::string value;
        bool inline_ = false;
        // Only the first '=' splits, so "--root=/a=b" gives the value "/a=b".
        if (size_t eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = a.substr(eq + 1);
            a.resize(eq);
            inline_ = true;
        }
        const ServeOption *opt = nullptr;
        // Names must match in full; abbreviations are not accepted.
        for (const ServeOption &o : kServeOptions)
            if (a == o.name) opt = &o;
        if (!opt) UsageError(a.rfind("-", 0) == 0 ? "unknown option '" + a + "'" : "unexpected argument '" + a + "'");
        if (!inline_) {
            if (k + 1 >= argc) UsageError("option '" + a + "' needs a value");
            // The next argument is consumed whatever it looks like, even if it begins with a dash.
            value = argv[++k];
        }
        void *f = opt->field(cfg);
        switch (opt->kind) {
        case Kind::Text:
            if (value.empty()) UsageError("option '" + a + "' needs a value");
            *static_cast<std::string *>(f) = value;
            break;
        case Kind::Count: *static_cast<unsigned *>(f) = ParseCount(a, value, false); break;
        // Only the shutdown timeout may be zero: RunService then gives up at its first check if a
        // request is still in progress.
        case Kind::Seconds: *static_cast<unsigned *>(f) = ParseCount(a, value, a == "--shutdown-timeout"); break;
        case Kind::Size: *static_cast<uint64_t *>(f) = ParseSize(a, value); break;
        }
    }
    // ParseCount refuses 0 for --threads, so zero here means the option was not given. The
    // affinity mask counts the cores this process may run on, which can be fewer than the machine
    // has; if it cannot be read, one thread serves.
    if (cfg.threads == 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        cfg.threads = sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0 ? unsigned(CPU_COUNT(&set)) : 1;
    }
    if (cfg.threads > 1024) UsageError("--threads: at most 1024");
    // A declared body is reserved whole from the memory budget, so one between the two limits
    // could never be admitted and would get 503 at every try. Equal values are fine.
    if (cfg.maxMemory < cfg.maxBody) UsageError("--max-memory is smaller than --max-body");
    if (cfg.connectionMemory < 4096) UsageError("--connection-memory: at least 4K");
}

// ADDR:PORT with a numeric IPv4 address, [IPv6]:PORT, or localhost:PORT.  Names are not
// looked up: the address to expose is the operator's explicit choice.
int BindListen(const std::string &spec, std::string &shown)
{
    // The last colon separates the port, since an IPv6 address has its own: "[::1]:4747" splits
    // into "[::1]" and "4747".
    size_t colon = spec.rfind(':');
    if (colon == std::string::npos) UsageError("--listen: '" + spec + "' is not ADDR:PORT");
    std::string host = spec.substr(0, colon), portText = spec.substr(colon + 1);
    unsigned port = 0;
    {
        char *end = nullptr;
        errno = 0;
        unsigned long p = std::strtoul(portText.c_str(), &end, 10);
        if (portText.empty() || *end || errno || p > 65535) UsageError("--listen: invalid port '" + portText + "'");
        port = unsigned(p);
    }
    sockaddr_storage ss{};
    socklen_t len = 0;
    bool v6 = host.size() >= 2 && host.front() == '[' && host.back() == ']';
    if (host == "localhost") host = "127.0.0.1";
    if (v6) {
        auto *a = reinterpret_cast<sockaddr_in6 *>(&ss);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(uint16_t(port));
        // The brackets come off only for inet_pton; host keeps them for the address shown later.
        if (inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &a->sin6_addr) != 1)
            UsageError("--listen: invalid IPv6 address '" + host + "'");
        len = sizeof *a;
    } else {
        auto *a = reinterpret_cast<sockaddr_in *>(&ss);
        a->sin_family = AF_INET;
        a->sin_port = htons(uint16_t(port));
        if (inet_pton(AF_INET, host.c_str(), &a->sin_addr) != 1)
            UsageError("--listen: invalid address '" + host + "' (a numeric address, [IPv6] or localhost)");
        len = sizeof *a;
    }
    int fd = socket(ss.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int one = 1;
    // Lets a restarted service bind while connections of the previous run are still in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Keeps an IPv6 listener such as [::] from also taking IPv4 connections.
    if (v6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    if (bind(fd, reinterpret_cast<sockaddr *>(&ss), len) != 0 || listen(fd, 1024) != 0) {
        // close() may change errno, which ServeMain reads for its message.
        int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    // The bound port, which the operator learns here when it asked for any (port 0).
    sockaddr_storage got{};
    socklen_t gotLen = sizeof got;
    getsockname(fd, reinterpret_cast<sockaddr *>(&got), &gotLen);
    unsigned bound = got.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6 *>(&got)->sin6_port)
                                               : ntohs(reinterpret_cast<sockaddr_in *>(&got)->sin_port);
    shown = host + ":" + std::to_string(bound);
    return fd;
}

// Every connection may hold two descriptors (the socket and the service's own duplicate of
// it, which lets the watch cut a slow client off), plus the files being read.
void RaiseDescriptorLimit(const ServeConfig &cfg)
{
    rlimit rl;
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0) return;
    // With 512 connections and 8 threads this asks for 1024 + 8 + 64 = 1096 descriptors.
    rlim_t want = rlim_t(cfg.maxConnections) * 2 + cfg.threads + 64;
    if (rl.rlim_cur >= want) return;
    // Only the soft limit is raised, and no further than the hard one.
    rl.rlim_cur = rl.rlim_max == RLIM_INFINITY ? want : std::min(want, rl.rlim_max);
    setrlimit(RLIMIT_NOFILE, &rl);
    // Read back because the result of setrlimit is not checked. Falling short only warns; the
    // service still starts.
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < want)
        std::fprintf(stderr, "vyfi serve: warning: %llu descriptors allowed, %llu wanted for --max-connections %u\n",
                     (unsigned long long)rl.rlim_cur, (unsigned long long)want, cfg.maxConnections);
}

}  // namespace
#endif

int ServeMain(int argc, char **argv)
{
#ifndef VYFI_HAVE_MICROHTTPD
    (void)argc;
    (void)argv;
    std::fprintf(stderr, "vyfi serve: this vyfi is built without libmicrohttpd\n");
    return 2;
#else
    ServeConfig cfg;
    ParseServeOptions(argc, argv, cfg);

    // Blocked before any thread starts, so every thread inherits the mask and only the
    // main thread takes them, in sigwait.
    sigset_t sigs;
    sigemptyset(&sigs);
    sigaddset(&sigs, SIGTERM);
    sigaddset(&sigs, SIGINT);
    pthread_sigmask(SIG_BLOCK, &sigs, nullptr);
    // A write to a connection the client has closed then fails with an error instead of killing
    // the process.
    std::signal(SIGPIPE, SIG_IGN);

    Root root;
    if (!cfg.root.empty()) {
        std::string err;
        if (!root.open(cfg.root, err)) {
            std::fprintf(stderr, "vyfi serve: --root: %s\n", err.c_str());
            return 2;
        }
    }
    RaiseDescriptorLimit(cfg);
    std::string shown;
    int fd = BindListen(cfg.listen, shown);
    if (fd < 0) {
        std::fprintf(stderr, "vyfi serve: cannot listen on %s: %s\n", cfg.listen.c_str(), std::strerror(errno));
        return 1;
    }
    // The socket now belongs to RunService, which closes it on its own failures too. The service
    // keeps references to cfg and root, so both must outlive this call.
    return RunService(cfg, fd, shown, root, sigs);
#endif
}

}  // namespace vyfi

// What the service's parts share: its settings and the directory that path lookups stay in.
#ifndef VYFI_TOOL_SERVE_INT_H
#define VYFI_TOOL_SERVE_INT_H

#include <csignal>
#include <cstdint>
#include <string>

#include "record.h"

namespace vyfi {

struct Options;

// Every limit of the service, with its default; serve.cpp's option table sets them.
struct ServeConfig {
    std::string listen = "127.0.0.1:4747";
    unsigned threads = 0;                   // 0: the usable cores
    std::string root;                       // empty: no path lookups
    uint64_t maxBody = 64ull << 20;         // one request's body
    uint64_t maxMemory = 1ull << 30;        // the bodies held at once, all requests together
    unsigned maxConnections = 512;
    uint64_t connectionMemory = 32ull << 10;  // the HTTP layer's pool per connection: headers, buffers
    unsigned idleTimeout = 10;              // seconds without a byte in either direction
    unsigned requestTimeout = 60;           // seconds from the connection's start, or its last answer, to the body's end
    unsigned maxPaths = 10000;              // paths in one lookup request
    unsigned shutdownTimeout = 30;          // seconds that requests in progress get after SIGTERM or SIGINT
};

// The directory of --root, held open.  Every lookup resolves beneath it in the kernel
// (openat2 with RESOLVE_BENEATH): a path that leaves it through "..", an absolute name or a
// symbolic link fails inside the one open call, so nothing outside is ever opened and there
// is no gap between a check and the open.  A path refused for an absolute link is walked a
// name at a time, each step an open beneath the root, and the link followed when it names a
// file beneath the root's canonical name.
class Root {
public:
    Root() = default;
    Root(const Root &) = delete;
    Root &operator=(const Root &) = delete;
    ~Root();

    // Opens dir; on failure returns false with the reason.
    bool open(const std::string &dir, std::string &error);
    bool enabled() const { return fd_ >= 0; }
    const std::string &path() const { return canonical_; }

    // Identifies path (relative to the root, or absolute and inside its canonical name) into
    // r; returns the HTTP status of the record: 200, 403 (outside the root, or not
    // allowed), 404 (no such file) or 400 (not a regular file, a name too long).
    int identify(const std::string &path, const Options &o, Record &r) const;

private:
    int fd_ = -1;
    std::string canonical_;
};

// Runs the HTTP service on the bound, listening socket until SIGTERM or SIGINT (blocked in
// every thread, waited for in sigs), then drains.  Returns the exit status.
int RunService(const ServeConfig &cfg, int listenFd, const std::string &shownAddress, const Root &root,
               const sigset_t &sigs);

}  // namespace vyfi

#endif

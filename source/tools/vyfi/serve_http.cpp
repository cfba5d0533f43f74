// The HTTP side of vyfi serve, over libmicrohttpd.  Its thread pool reads every connection
// event by event, so an idle or slow client holds one connection slot and no thread.  A
// watch thread enforces what the library cannot: the request timeout (a client dripping
// its headers a byte at a time stays busy by the idle timeout's measure), and, when
// draining, the closing of connections that have no request in progress.
#ifdef VYFI_HAVE_MICROHTTPD

#include <microhttpd.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include <vyfi/vykfi.h>
#include <vyfi/vykut.h>

#include "identify.h"
#include "options.h"
#include "output.h"
#include "serve_int.h"
#include "utf8.h"

namespace vyfi {

namespace {

#ifdef VYFI_MHD_SONAME
// libmicrohttpd is opened when the service starts, not linked: linked, it and the TLS and
// number libraries it needs were mapped and relocated at the start of every run of vyfi, a
// few milliseconds and megabytes that a run over a list of files never uses.
#define VYFI_MHD_FUNCTIONS(X) \
    X(MHD_add_response_header) \
    X(MHD_create_response_from_buffer) \
    X(MHD_create_response_from_callback) \
    X(MHD_destroy_response) \
    X(MHD_get_connection_info) \
    X(MHD_get_connection_values_n) \
    X(MHD_get_version) \
    X(MHD_lookup_connection_value) \
    X(MHD_queue_response) \
    X(MHD_quiesce_daemon) \
    X(MHD_start_daemon) \
    X(MHD_stop_daemon)
struct MhdFunctions {
#define VYFI_MHD_MEMBER(f) decltype(&::f) f;
    VYFI_MHD_FUNCTIONS(VYFI_MHD_MEMBER)
#undef VYFI_MHD_MEMBER
};
MhdFunctions gMhd;

// Opens the library and finds every function the service calls; on failure says why.
bool LoadMhd(std::string &err)
{
    void *lib = dlopen(VYFI_MHD_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char *e = dlerror();
        err = e ? e : VYFI_MHD_SONAME;
        return false;
    }
    bool ok = true;
    auto find = [&](auto &fn, const char *name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
        if (!fn && ok) {
            err = std::string(VYFI_MHD_SONAME) + " has no " + name;
            ok = false;
        }
    };
#define VYFI_MHD_FIND(f) find(gMhd.f, #f);
    VYFI_MHD_FUNCTIONS(VYFI_MHD_FIND)
#undef VYFI_MHD_FIND
    return ok;  // the library stays open for the life of the process
}

// The calls below read as the library's own (a macro does not expand inside itself).
#define MHD_add_response_header gMhd.MHD_add_response_header
#define MHD_create_response_from_buffer gMhd.MHD_create_response_from_buffer
#define MHD_create_response_from_callback gMhd.MHD_create_response_from_callback
#define MHD_destroy_response gMhd.MHD_destroy_response
#define MHD_get_connection_info gMhd.MHD_get_connection_info
#define MHD_get_connection_values_n gMhd.MHD_get_connection_values_n
#define MHD_get_version gMhd.MHD_get_version
#define MHD_lookup_connection_value gMhd.MHD_lookup_connection_value
#define MHD_queue_response gMhd.MHD_queue_response
#define MHD_quiesce_daemon gMhd.MHD_quiesce_daemon
#define MHD_start_daemon gMhd.MHD_start_daemon
#define MHD_stop_daemon gMhd.MHD_stop_daemon
#else
bool LoadMhd(std::string &) { return true; }
#endif

using Clock = std::chrono::steady_clock;

// One connection, as the watch sees it.  Guarded by Service::m_.
struct Conn {
    int fd = -1;              // a duplicate of the socket: shutdown() on it ends the connection for the HTTP layer too
    Clock::time_point since;  // the connection's start, or the end of its last answer
    bool inRequest = false;   // a request line has come, and its answer is not complete
    bool receiving = true;    // the request's headers or body are still coming
    bool cut = false;
};

// The bytes held for request bodies, all requests together.
class Budget {
public:
    explicit Budget(uint64_t cap) : cap_(cap) {}
    bool take(uint64_t n)
    {
        uint64_t cur = held_.load();
        do {
            if (n > cap_ - cur) return false;
        } while (!held_.compare_exchange_weak(cur, cur + n));
        return true;
    }
    void give(uint64_t n) { held_ -= n; }

private:
    const uint64_t cap_;
    std::atomic<uint64_t> held_{0};
};

enum class Route { Identify, Paths, Answer };

struct Request {
    Budget &budget;
    Conn *conn;
    Route route = Route::Identify;
    bool haveName = false;
    std::string name;
    std::string body;
    uint64_t reserved = 0;  // of the budget, released with the request
    // Route::Answer: an answer settled by the headers, sent once the request is complete.
    unsigned status = 0;
    std::string answer;
    const char *allow = nullptr;
    const std::string *fixedBody = nullptr;

    Request(Budget &b, Conn *c) : budget(b), conn(c) {}
    ~Request()
    {
        if (reserved) budget.give(reserved);
    }
};

std::string ErrorJson(unsigned status, const std::string &message)
{
    return "{\"error\":{\"status\":" + std::to_string(status) + ",\"message\":" + jsonString(message) + "}}\n";
}

std::string SizeText(uint64_t n)
{
    if (n % (1u << 30) == 0) return std::to_string(n >> 30) + " GiB";
    if (n % (1u << 20) == 0) return std::to_string(n >> 20) + " MiB";
    if (n % (1u << 10) == 0) return std::to_string(n >> 10) + " KiB";
    return std::to_string(n) + " bytes";
}

class Service {
public:
    Service(const ServeConfig &cfg, const Root &root) : cfg_(cfg), root_(root), budget_(cfg.maxMemory)
    {
        opts_.format = Format::Json;
        formats_ = formatsJson();
        version_ = std::string("{\"vyfi\":") + jsonString(VYFI_VERSION) + ",\"libvy_fi\":" + jsonString(FIVersion()) +
                   ",\"libvy_ut\":" + jsonString(UTVersion()) + ",\"libmicrohttpd\":" + jsonString(MHD_get_version()) +
                   "}\n";
    }

    bool start(int listenFd)
    {
        watch_ = std::thread([this] { watch(); });
        // poll(), not epoll: on quiesce the library takes the listening socket out of each
        // thread's epoll set from this thread while the threads may do the same, and aborts the
        // process when its removal finds the socket gone.  With poll the threads are only told,
        // and a thread's set is a few dozen connections at most.
        unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL | MHD_USE_ITC;
        MHD_OptionItem pool[] = {{MHD_OPTION_THREAD_POOL_SIZE, intptr_t(cfg_.threads), nullptr},
                                 {MHD_OPTION_END, 0, nullptr}};
        if (cfg_.threads < 2) pool[0].option = MHD_OPTION_END;
        daemon_ = MHD_start_daemon(
            flags, 0, nullptr, nullptr, &Service::onAccess, this, MHD_OPTION_LISTEN_SOCKET, listenFd,
            MHD_OPTION_ARRAY, pool, MHD_OPTION_CONNECTION_LIMIT, cfg_.maxConnections,
            MHD_OPTION_CONNECTION_MEMORY_LIMIT, size_t(cfg_.connectionMemory), MHD_OPTION_CONNECTION_TIMEOUT,
            cfg_.idleTimeout, MHD_OPTION_NOTIFY_CONNECTION, &Service::onConnection, this,
            MHD_OPTION_URI_LOG_CALLBACK, &Service::onUri, this, MHD_OPTION_NOTIFY_COMPLETED, &Service::onCompleted,
            this, MHD_OPTION_END);
        if (!daemon_) stopWatch();
        return daemon_ != nullptr;
    }

    // Stops accepting; connections without a request in progress are closed by the watch,
    // and every answer from now on closes its connection.
    void drain()
    {
        draining_ = true;
        // The pool's threads stop watching the socket after this returns, so it stays open
        // until they have stopped; shutdown() alone ends the listening: new
        // connections are refused, and those not yet accepted are reset.
        quiesced_ = MHD_quiesce_daemon(daemon_);
        if (quiesced_ != MHD_INVALID_SOCKET) shutdown(quiesced_, SHUT_RDWR);
        std::lock_guard lock(m_);
        watchCv_.notify_all();
    }

    size_t inProgress()
    {
        std::lock_guard lock(m_);
        size_t n = 0;
        for (const Conn *c : conns_) n += c->inRequest && !c->cut;
        return n;
    }

    void stop()
    {
        if (daemon_) MHD_stop_daemon(daemon_);
        daemon_ = nullptr;
        if (quiesced_ != MHD_INVALID_SOCKET) close(quiesced_);
        quiesced_ = MHD_INVALID_SOCKET;
        stopWatch();
    }

private:
    const ServeConfig &cfg_;
    const Root &root_;
    Options opts_;
    Budget budget_;
    std::string formats_, version_;
    MHD_Daemon *daemon_ = nullptr;
    MHD_socket quiesced_ = MHD_INVALID_SOCKET;  // the listening socket, after drain()
    std::atomic<bool> draining_{false};

    std::mutex m_;
    std::unordered_set<Conn *> conns_;
    std::condition_variable watchCv_;
    bool stopWatch_ = false;
    std::thread watch_;

    static std::string formatsJson()
    {
        std::string j = "{\"formats\":[";
        uint16_t cursor = 0;
        FileId id = 0;
        char name[256];
        bool first = true;
        for (uint16_t more = FIGetFirstId(&cursor, &id, name, sizeof name); more;
             more = FIGetNextId(&cursor, &id, name, sizeof name)) {
            const char *mime = UTGetMimeType(id), *puid = UTGetPuid(id);
            j += std::string(first ? "" : ",") + "{\"id\":" + std::to_string(id) + ",\"name\":" + jsonString(name) +
                 ",\"mime\":" + (mime ? jsonString(mime) : "null") + ",\"puid\":" + (puid ? jsonString(puid) : "null") +
                 "}";
            first = false;
        }
        return j + "]}\n";
    }

    void stopWatch()
    {
        {
            std::lock_guard lock(m_);
            stopWatch_ = true;
            watchCv_.notify_all();
        }
        if (watch_.joinable()) watch_.join();
    }

    void watch()
    {
        const auto limit = std::chrono::seconds(cfg_.requestTimeout);
        std::unique_lock lock(m_);
        while (!stopWatch_) {
            watchCv_.wait_for(lock, std::chrono::milliseconds(draining_ ? 20 : 200));
            Clock::time_point now = Clock::now();
            for (Conn *c : conns_) {
                if (c->cut) continue;
                bool late = c->receiving && now - c->since > limit;
                if (late || (draining_ && !c->inRequest)) {
                    shutdown(c->fd, SHUT_RDWR);
                    c->cut = true;
                }
            }
        }
    }

    static Conn *connOf(MHD_Connection *c)
    {
        const MHD_ConnectionInfo *ci = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        return ci ? static_cast<Conn *>(ci->socket_context) : nullptr;
    }

    static void onConnection(void *cls, MHD_Connection *c, void **socketContext, MHD_ConnectionNotificationCode code)
    {
        auto *svc = static_cast<Service *>(cls);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            const MHD_ConnectionInfo *ci = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
            auto *conn = new (std::nothrow) Conn;
            if (!conn) return;
            conn->fd = ci ? fcntl(ci->connect_fd, F_DUPFD_CLOEXEC, 0) : -1;
            conn->since = Clock::now();
            std::lock_guard lock(svc->m_);
            // Arriving while the listening socket is being withdrawn: it gets no request.
            if (svc->draining_ && conn->fd >= 0) {
                shutdown(conn->fd, SHUT_RDWR);
                conn->cut = true;
            }
            svc->conns_.insert(conn);
            *socketContext = conn;
        } else if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
            auto *conn = static_cast<Conn *>(*socketContext);
            if (!conn) return;
            {
                std::lock_guard lock(svc->m_);
                svc->conns_.erase(conn);
            }
            if (conn->fd >= 0) close(conn->fd);
            delete conn;
            *socketContext = nullptr;
        }
    }

    // The request line is in: from here the request is in progress, and a drain waits for it.
    static void *onUri(void *cls, const char *, MHD_Connection *c)
    {
        auto *svc = static_cast<Service *>(cls);
        if (Conn *conn = connOf(c)) {
            std::lock_guard lock(svc->m_);
            conn->inRequest = true;
        }
        return nullptr;
    }

    static void onCompleted(void *cls, MHD_Connection *c, void **ctx, MHD_RequestTerminationCode)
    {
        auto *svc = static_cast<Service *>(cls);
        delete static_cast<Request *>(*ctx);
        *ctx = nullptr;
        if (Conn *conn = connOf(c)) {
            std::lock_guard lock(svc->m_);
            conn->inRequest = false;
            conn->receiving = true;
            conn->since = Clock::now();
            if (svc->draining_) svc->watchCv_.notify_all();
        }
    }

    void answered(Conn *conn)
    {
        if (!conn) return;
        std::lock_guard lock(m_);
        conn->receiving = false;
    }

    MHD_Result queue(MHD_Connection *c, unsigned status, MHD_Response *resp, const char *type, const char *allow = nullptr)
    {
        if (!resp) return MHD_NO;
        MHD_add_response_header(resp, MHD_HTTP_HEADER_CONTENT_TYPE, type);
        if (allow) MHD_add_response_header(resp, MHD_HTTP_HEADER_ALLOW, allow);
        if (status == MHD_HTTP_SERVICE_UNAVAILABLE) MHD_add_response_header(resp, MHD_HTTP_HEADER_RETRY_AFTER, "1");
        if (draining_) MHD_add_response_header(resp, MHD_HTTP_HEADER_CONNECTION, "close");
        answered(connOf(c));
        MHD_Result r = MHD_queue_response(c, status, resp);
        MHD_destroy_response(resp);
        return r;
    }

    MHD_Result json(MHD_Connection *c, unsigned status, const std::string &body, const char *allow = nullptr)
    {
        MHD_Response *resp = MHD_create_response_from_buffer(body.size(), const_cast<char *>(body.data()),
                                                             MHD_RESPMEM_MUST_COPY);
        return queue(c, status, resp, "application/json", allow);
    }

    MHD_Result fixed(MHD_Connection *c, const std::string &body)
    {
        // Built once and kept for the service's life.
        MHD_Response *resp = MHD_create_response_from_buffer(body.size(), const_cast<char *>(body.data()),
                                                             MHD_RESPMEM_PERSISTENT);
        return queue(c, MHD_HTTP_OK, resp, "application/json");
    }

    MHD_Result error(MHD_Connection *c, unsigned status, const std::string &message, const char *allow = nullptr)
    {
        return json(c, status, ErrorJson(status, message), allow);
    }

    // An error after which nothing more of the connection can be trusted: it is closed.
    MHD_Result fatal(MHD_Connection *c, unsigned status, const std::string &message)
    {
        std::string body = ErrorJson(status, message);
        MHD_Response *resp = MHD_create_response_from_buffer(body.size(), const_cast<char *>(body.data()),
                                                             MHD_RESPMEM_MUST_COPY);
        if (resp) MHD_add_response_header(resp, MHD_HTTP_HEADER_CONNECTION, "close");
        return queue(c, status, resp, "application/json");
    }

    static MHD_Result collectLengths(void *cls, MHD_ValueKind, const char *key, size_t keySize, const char *value,
                                     size_t valueSize)
    {
        static constexpr std::string_view kName = MHD_HTTP_HEADER_CONTENT_LENGTH;
        bool match = key && keySize == kName.size() &&
                     std::equal(key, key + keySize, kName.begin(), [](char a, char b) {
                         return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                     });
        if (match) static_cast<std::vector<std::string> *>(cls)->emplace_back(value ? value : "", value ? valueSize : 0);
        return MHD_YES;
    }

    // With their lengths: a %00 in a value is a byte of it, not its end.
    static MHD_Result collect(void *cls, MHD_ValueKind, const char *key, size_t keySize, const char *value,
                              size_t valueSize)
    {
        auto *args = static_cast<std::vector<std::pair<std::string, std::optional<std::string>>> *>(cls);
        args->emplace_back(key ? std::string(key, keySize) : "",
                           value ? std::optional<std::string>(std::string(value, valueSize)) : std::nullopt);
        return MHD_YES;
    }

    static MHD_Result onAccess(void *cls, MHD_Connection *c, const char *url, const char *method, const char *,
                               const char *data, size_t *size, void **ctx)
    {
        auto *svc = static_cast<Service *>(cls);
        try {
            if (!*ctx) return svc->begin(c, url, method, ctx);
            auto *rq = static_cast<Request *>(*ctx);
            if (*size) {
                MHD_Result r = svc->take(*rq, data, *size);
                *size = 0;
                return r;
            }
            return svc->finish(c, *rq);
        } catch (const std::bad_alloc &) {
            return MHD_NO;  // the connection is closed; the service goes on
        }
    }

    // The headers are in: route the request.  An upload goes on only when its declared
    // length is within the limits.
    // An answer the headers settle.  With no body to come it is sent once the request is
    // complete, so that the connection stays open for the next one; with a body, at once,
    // so that none of it is read (the connection then closes).
    MHD_Result settled(MHD_Connection *c, void **ctx, bool bodyless, unsigned status, std::string body,
                       const char *allow = nullptr, const std::string *fixedBody = nullptr)
    {
        if (!bodyless) return fixedBody ? fixed(c, *fixedBody) : json(c, status, body, allow);
        auto rq = std::make_unique<Request>(budget_, connOf(c));
        rq->route = Route::Answer;
        rq->status = status;
        rq->answer = std::move(body);
        rq->allow = allow;
        rq->fixedBody = fixedBody;
        *ctx = rq.release();
        return MHD_YES;
    }

    MHD_Result begin(MHD_Connection *c, const char *url, const char *method, void **ctx)
    {
        const char *te = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_TRANSFER_ENCODING);
        const char *cl = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
        bool bodyless = !te && (!cl || std::string_view(cl) == "0");
        // The HTTP layer takes the first of several lengths; where they disagree, the body's
        // end is in doubt, and what follows the shorter one would be read as the next request.
        if (cl && !te) {
            std::vector<std::string> lengths;
            MHD_get_connection_values_n(c, MHD_HEADER_KIND, &Service::collectLengths, &lengths);
            for (const std::string &l : lengths)
                if (l != lengths.front())
                    return fatal(c, MHD_HTTP_BAD_REQUEST, "Content-Length is given more than once, with different values");
        }
        auto early = [&](unsigned status, const std::string &message, const char *allow = nullptr) {
            return settled(c, ctx, bodyless, status, ErrorJson(status, message), allow);
        };
        std::string_view u = url, m = method;
        bool get = m == MHD_HTTP_METHOD_GET || m == MHD_HTTP_METHOD_HEAD, post = m == MHD_HTTP_METHOD_POST;
        if (u == "/formats" || u == "/health" || u == "/version") {
            if (!get) return early(MHD_HTTP_METHOD_NOT_ALLOWED, std::string(u) + " answers GET and HEAD", "GET, HEAD");
            if (u == "/formats") return settled(c, ctx, bodyless, MHD_HTTP_OK, "", nullptr, &formats_);
            if (u == "/version") return settled(c, ctx, bodyless, MHD_HTTP_OK, "", nullptr, &version_);
            if (draining_) return settled(c, ctx, bodyless, MHD_HTTP_SERVICE_UNAVAILABLE, "{\"status\":\"draining\"}\n");
            return settled(c, ctx, bodyless, MHD_HTTP_OK, "{\"status\":\"ok\"}\n");
        }
        if (u != "/identify") return early(MHD_HTTP_NOT_FOUND, "no such resource: " + std::string(u));
        if (!post) return early(MHD_HTTP_METHOD_NOT_ALLOWED, "/identify answers POST", "POST");

        std::vector<std::pair<std::string, std::optional<std::string>>> args;
        MHD_get_connection_values_n(c, MHD_GET_ARGUMENT_KIND, &Service::collect, &args);
        bool paths = false, haveName = false;
        std::string name;
        for (const auto &[key, value] : args) {
            if (key == "paths") {
                if (paths) return early(MHD_HTTP_BAD_REQUEST, "'paths' is given twice");
                if (value && !value->empty()) return early(MHD_HTTP_BAD_REQUEST, "'paths' takes no value");
                paths = true;
            } else if (key == "name") {
                if (haveName) return early(MHD_HTTP_BAD_REQUEST, "'name' is given twice");
                if (!value || value->empty()) return early(MHD_HTTP_BAD_REQUEST, "'name' needs a value");
                if (value->find('\0') != std::string::npos) return early(MHD_HTTP_BAD_REQUEST, "'name' holds a NUL");
                haveName = true;
                name = *value;
            } else {
                return early(MHD_HTTP_BAD_REQUEST, "unknown query parameter '" + key + "' (name, paths)");
            }
        }
        if (paths && haveName) return early(MHD_HTTP_BAD_REQUEST, "'name' and 'paths' exclude each other");
        if (paths && !root_.enabled())
            return early(MHD_HTTP_FORBIDDEN, "path lookups are off: the service was started without --root");

        // A declared length past the limit is refused before a byte of the body is read
        // (and before a client that waits for 100 Continue sends one).
        uint64_t declared = 0;
        bool haveLength = false;
        if (cl) {
            char *end = nullptr;
            errno = 0;
            unsigned long long n = std::strtoull(cl, &end, 10);
            if (!*cl || *end || errno || *cl == '-') return early(MHD_HTTP_BAD_REQUEST, "invalid Content-Length");
            declared = n;
            haveLength = true;
        }
        if (haveLength && declared > cfg_.maxBody)
            return early(MHD_HTTP_CONTENT_TOO_LARGE,
                         "the body is larger than the limit of " + SizeText(cfg_.maxBody) + " (--max-body)");
        auto rq = std::make_unique<Request>(budget_, connOf(c));
        if (haveLength && declared) {
            if (!budget_.take(declared))
                return early(MHD_HTTP_SERVICE_UNAVAILABLE, "too many bodies held at once (--max-memory); try again");
            rq->reserved = declared;
        }
        rq->route = paths ? Route::Paths : Route::Identify;
        rq->haveName = haveName;
        rq->name = std::move(name);
        *ctx = rq.release();
        return MHD_YES;
    }

    // A part of the body.  Past the limit (a body sent without its length) the connection is
    // closed at once: nothing more of it is read.
    MHD_Result take(Request &rq, const char *data, size_t n)
    {
        if (rq.route == Route::Answer) return MHD_YES;  // settled: the body is not kept
        uint64_t need = uint64_t(rq.body.size()) + n;
        if (need > cfg_.maxBody) return MHD_NO;
        if (need > rq.reserved) {
            uint64_t want = std::min<uint64_t>(cfg_.maxBody, std::max<uint64_t>({need, rq.reserved * 2, 64 * 1024}));
            if (!budget_.take(want - rq.reserved)) return MHD_NO;
            rq.reserved = want;
        }
        if (rq.body.capacity() < need) rq.body.reserve(std::min<uint64_t>(rq.reserved, std::max<uint64_t>(need, rq.body.capacity() * 2)));
        rq.body.append(data, n);
        return MHD_YES;
    }

    MHD_Result finish(MHD_Connection *c, Request &rq)
    {
        if (rq.route == Route::Answer)
            return rq.fixedBody ? fixed(c, *rq.fixedBody) : json(c, rq.status, rq.answer, rq.allow);
        if (rq.route == Route::Identify) {
            Record r;
            r.path = rq.haveName ? rq.name : "-";
            r.haveSize = true;
            r.size = rq.body.size();
            IOSpecMemory spec = {rq.body.data(), rq.body.size(), rq.haveName ? rq.name.c_str() : nullptr};
            MagicSource src;
            IdentifySpec(IOTYPE_MEMORY, &spec, src, opts_, r);
            // Given back before the answer leaves, so that a client's next body finds it free.
            std::string().swap(rq.body);
            budget_.give(rq.reserved);
            rq.reserved = 0;
            return json(c, r.failed() ? MHD_HTTP_INTERNAL_SERVER_ERROR : MHD_HTTP_OK, JsonRecord(r, opts_) + "\n");
        }
        auto stream = std::make_unique<PathStream>(*this);
        // NUL-separated when the list holds a NUL, else one path a line.
        char sep = rq.body.find('\0') != std::string::npos ? '\0' : '\n';
        size_t at = 0;
        while (at <= rq.body.size()) {
            size_t end = rq.body.find(sep, at);
            if (end == std::string::npos) end = rq.body.size();
            std::string p = rq.body.substr(at, end - at);
            if (sep == '\n' && !p.empty() && p.back() == '\r') p.pop_back();
            if (!p.empty()) {
                if (stream->paths.size() == cfg_.maxPaths)
                    return error(c, MHD_HTTP_CONTENT_TOO_LARGE,
                                 "more than " + std::to_string(cfg_.maxPaths) + " paths (--max-paths)");
                stream->paths.push_back(std::move(p));
            }
            at = end + 1;
        }
        std::string().swap(rq.body);
        if (stream->paths.empty()) return error(c, MHD_HTTP_BAD_REQUEST, "no paths in the body");
        MHD_Response *resp = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 16 * 1024, &PathStream::read,
                                                               stream.get(), &PathStream::free);
        if (resp) stream.release();
        return queue(c, MHD_HTTP_OK, resp, "application/x-ndjson");
    }

    // The records of a path list, each made when the connection can take more, so that they
    // leave as they are answered and the list is never answered whole in memory.
    struct PathStream {
        Service &svc;
        std::vector<std::string> paths;
        size_t next = 0;
        std::string pending;
        size_t pos = 0;

        explicit PathStream(Service &s) : svc(s) {}

        static ssize_t read(void *cls, uint64_t, char *buf, size_t max)
        {
            auto *ps = static_cast<PathStream *>(cls);
            size_t n = 0;
            try {
                while (n < max) {
                    if (ps->pos == ps->pending.size()) {
                        if (n > 0 || ps->next == ps->paths.size()) break;
                        ps->pending = ps->svc.pathRecord(ps->paths[ps->next++]);
                        ps->pos = 0;
                    }
                    size_t k = std::min(max - n, ps->pending.size() - ps->pos);
                    std::memcpy(buf + n, ps->pending.data() + ps->pos, k);
                    n += k;
                    ps->pos += k;
                }
            } catch (const std::bad_alloc &) {
                return MHD_CONTENT_READER_END_WITH_ERROR;
            }
            return n ? ssize_t(n) : MHD_CONTENT_READER_END_OF_STREAM;
        }
        static void free(void *cls) { delete static_cast<PathStream *>(cls); }
    };

    // One line of a path lookup: the record as --format json has it, and its status.
    std::string pathRecord(const std::string &path)
    {
        Record r;
        int status = root_.identify(path, opts_, r);
        std::string j = JsonRecord(r, opts_);
        j.insert(j.size() - 1, ",\"status\":" + std::to_string(status));
        return j + "\n";
    }
};

}  // namespace

int RunService(const ServeConfig &cfg, int listenFd, const std::string &shownAddress, const Root &root,
               const sigset_t &sigs)
{
    std::string loadErr;
    if (!LoadMhd(loadErr)) {
        std::fprintf(stderr, "vyfi serve: cannot load libmicrohttpd: %s\n", loadErr.c_str());
        close(listenFd);
        return 1;
    }
    Service svc(cfg, root);
    if (!svc.start(listenFd)) {
        std::fprintf(stderr, "vyfi serve: cannot start the HTTP service on %s\n", shownAddress.c_str());
        close(listenFd);
        return 1;
    }
    std::printf("vyfi serve: listening on http://%s/ (%u threads%s%s)\n", shownAddress.c_str(), cfg.threads,
                root.enabled() ? "; paths under " : "", root.enabled() ? root.path().c_str() : "");
    std::fflush(stdout);

    int sig = 0;
    while (sigwait(&sigs, &sig) != 0) {
    }
    std::fprintf(stderr, "vyfi serve: %s: finishing the requests in progress (at most %u s)\n", strsignal(sig),
                 cfg.shutdownTimeout);
    svc.drain();
    // Requests in progress finish within the deadline; a second signal ends the wait.
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(cfg.shutdownTimeout);
    bool cutShort = false;
    while (svc.inProgress() > 0) {
        if (Clock::now() >= deadline) {
            cutShort = true;
            break;
        }
        timespec ts = {0, 20 * 1000 * 1000};
        if (sigtimedwait(&sigs, nullptr, &ts) > 0) {
            cutShort = true;
            break;
        }
    }
    svc.stop();
    if (cutShort) std::fprintf(stderr, "vyfi serve: stopped with requests still in progress\n");
    return cutShort ? 1 : 0;
}

}  // namespace vyfi

#endif  // VYFI_HAVE_MICROHTTPD

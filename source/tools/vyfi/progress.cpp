#include "progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

#include "utf8.h"

namespace vyfi {

namespace {
constexpr auto kDelay = std::chrono::seconds(1);
constexpr auto kEvery = std::chrono::milliseconds(200);
}  // namespace

Progress::Progress(bool enabled)
{
    on_ = enabled && isatty(STDERR_FILENO);
    stdoutTty_ = isatty(STDOUT_FILENO);
    start_ = last_ = std::chrono::steady_clock::now();
}

void Progress::erase()
{
    if (!shown_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown_ = false;
}

void Progress::beforeOutput()
{
    if (stdoutTty_) erase();
}

void Progress::done(const std::string &path)
{
    ++files_;
    if (!on_) return;
    auto now = std::chrono::steady_clock::now();
    if (now - start_ < kDelay || (shown_ && now - last_ < kEvery)) return;
    last_ = now;
    if (stdoutTty_) std::fflush(stdout);
    double secs = std::chrono::duration<double>(now - start_).count();
    size_t slash = path.rfind('/');
    // Written as text output writes names: a control byte of a name must not reach the
    // terminal as one (an escape sequence, a line feed).
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : PrintableName(path.substr(0, slash));
    char head[96];
    std::snprintf(head, sizeof head, "vyfi: %llu files, %.0f files/s, ", static_cast<unsigned long long>(files_),
                  secs > 0 ? double(files_) / secs : 0.0);
    std::string line = std::string(head) + dir;
    // One terminal line: cut the directory from the left so its last components stay in view.
    struct winsize ws;
    size_t width = ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 ? ws.ws_col : 80;
    if (line.size() >= width) {
        size_t keep = width > std::string(head).size() + 4 ? width - 1 - std::string(head).size() - 3 : 0;
        line = std::string(head) + "..." + (keep ? dir.substr(dir.size() - std::min(keep, dir.size())) : "");
        if (line.size() >= width) line.resize(width - 1);
    }
    std::fputs(("\r\033[K" + line).c_str(), stderr);
    std::fflush(stderr);
    shown_ = true;
}

void Progress::finish() { erase(); }

}  // namespace vyfi

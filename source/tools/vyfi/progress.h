// The progress line on a terminal's standard error during runs longer than a second.
#ifndef VYFI_TOOL_PROGRESS_H
#define VYFI_TOOL_PROGRESS_H

#include <chrono>
#include <cstdint>
#include <string>

namespace vyfi {

class Progress {
public:
    // Shown only when enabled and standard error is a terminal.
    explicit Progress(bool enabled);
    // A record was written: count it, and redraw now and then.
    void done(const std::string &path);
    // Before a record goes to a terminal on standard output: take the line away.
    void beforeOutput();
    // At the end of the run: erase the line.
    void finish();

private:
    bool on_ = false, shown_ = false, stdoutTty_ = false;
    uint64_t files_ = 0;
    std::chrono::steady_clock::time_point start_, last_;
    void erase();
};

}  // namespace vyfi

#endif

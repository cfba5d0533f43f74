// Where the output formats' bytes go: standard output, or the buffer of the record being
// formatted on this thread.
#include "output.h"

#include <cstdio>

namespace vyfi {

namespace {
thread_local std::string *tCapture = nullptr;
}  // namespace

void Put(const std::string &s)
{
    if (tCapture) tCapture->append(s);
    else std::fwrite(s.data(), 1, s.size(), stdout);
}

void FormatInto(Output &out, const Record &r, std::string &bytes)
{
    std::string *outer = tCapture;
    tCapture = &bytes;
    out.record(r);
    tCapture = outer;
}

}  // namespace vyfi

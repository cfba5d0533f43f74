// vyfi: identify the format of files, one record per file, in the manner of file(1).
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <vyfi/vykfi.h>
#include <vyfi/vykut.h>

#include "archive.h"
#include "hash.h"
#include "jobs.h"
#include "magic.h"
#include "options.h"
#include "output.h"
#include "progress.h"
#include "pronom.h"
#include "serve.h"
#include "summary.h"
#include "utf8.h"

using namespace vyfi;

namespace {

// Output that could not be written is lost records: the run has failed.
int Finish(int status)
{
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "vyfi: write error: %s\n", std::strerror(errno));
        return 1;
    }
    if (std::ferror(stdout)) {
        std::fprintf(stderr, "vyfi: write error on standard output\n");
        return 1;
    }
    return status;
}

int ListIds()
{
    uint16_t cursor = 0;
    FileId id = 0;
    char name[256];
    for (uint16_t more = FIGetFirstId(&cursor, &id, name, sizeof name); more;
         more = FIGetNextId(&cursor, &id, name, sizeof name))
        std::printf("%u\t%s\n", unsigned(id), name);
    return Finish(0);
}

int PrintName(const std::string &arg)
{
    char *end = nullptr;
    errno = 0;
    long v = std::strtol(arg.c_str(), &end, 10);
    if (arg.empty() || *end || errno || v < 0 || v > 65535) {
        std::fprintf(stderr, "vyfi: invalid file ID '%s'\nTry 'vyfi --help' for more information.\n", arg.c_str());
        return 2;
    }
    char name[256];
    if (FIGetIDString(FileId(v), name, sizeof name) == 0) {
        std::fprintf(stderr, "vyfi: no name for file ID %ld\n", v);
        return 1;
    }
    std::printf("%s\n", name);
    return Finish(0);
}

// file(1) lines names up in a column on a terminal: as wide as the longest name given.
size_t PadWidth(const Options &o)
{
    if (o.noPad || o.brief || o.format != Format::Text || !isatty(STDOUT_FILENO)) return 0;
    size_t w = 0;
    for (const Input &in : o.inputs)
        if (in.kind == Input::File) {
            size_t cols = 0;  // one column per character of UTF-8, as the text output counts them
            for (unsigned char c : in.name) cols += (c & 0xC0) != 0x80;
            w = std::max(w, cols);
        }
    return w;
}

}  // namespace

int main(int argc, char **argv)
{
    // With TZ unset the C library looks at /etc/localtime again on every conversion of a
    // time, and the ZIP reader converts each member's: a stat a member.  Naming the same zone
    // has it read once.  Set before any thread starts, as the environment must be.
    if (!std::getenv("TZ")) setenv("TZ", ":/etc/localtime", 0);
    // A service has its own options; "vyfi ./serve" identifies a file of that name.
    if (argc >= 2 && std::strcmp(argv[1], "serve") == 0) return ServeMain(argc - 1, argv + 1);
    Options o = ParseOptions(argc, argv);
    switch (o.action) {
    case Options::Action::Help: std::fputs(UsageText().c_str(), stdout); return Finish(0);
    case Options::Action::Version:
        std::printf("vyfi %s (libvy_fi %s, libvy_ut %s%s%s%s)\n", VYFI_VERSION, FIVersion(), UTVersion(),
                    MagicAvailable() ? ", libmagic" : "", ArchivesAvailable() ? ", libarchive" : "",
                    HashAvailable() ? ", libcrypto" : "");
        return Finish(0);
    case Options::Action::List: return ListIds();
    case Options::Action::Name: return PrintName(o.nameArg);
    case Options::Action::Identify: break;
    }
    if (o.archives && !ArchivesAvailable()) {
        std::fprintf(stderr, "vyfi: -z: this vyfi is built without archive support (libarchive)\n");
        return 2;
    }
    if (o.magic && !MagicAvailable()) {
        std::fprintf(stderr, "vyfi: --magic: this vyfi is built without libmagic\n");
        return 2;
    }

    if (std::string err; !LoadSignatureFiles(o, err)) {
        std::fprintf(stderr, "vyfi: %s\n", err.c_str());
        return 2;
    }

    std::unique_ptr<Output> out = o.format == Format::Text  ? MakeTextOutput(o, PadWidth(o))
                                  : o.format == Format::Json ? MakeJsonOutput(o)
                                  : o.format == Format::Droid ? MakeDroidOutput(o)
                                                             : MakeDelimitedOutput(o);
    Progress progress(o.progress);
    Summary summary;
    bool failed = false;
    int writeErr = 0;  // the errno of the first write to standard output that failed
    if (!o.quiet) out->begin();
    Output &fmt = *out;
    uint64_t records = 0;
    std::string local;
    bool completed = RunJobs(
        o,
        [&](const Record &r, std::string &bytes) {
            if (!o.quiet && o.format != Format::Droid) FormatInto(fmt, r, bytes);
        },
        [&](Record &&r, const std::string &bytes) {
            r.number = ++records;
            if (r.holderDistance) r.parent = r.number - r.holderDistance;
            failed |= r.failed();
            if (o.summary) summary.add(r, o);
            if (!o.quiet) {
                progress.beforeOutput();
                if (o.archives || o.format == Format::Droid) {
                    // Numbered only now, in output order: formatted here (see RunJobs).
                    local.clear();
                    FormatInto(fmt, r, local);
                    Put(local);
                } else {
                    Put(bytes);
                }
                if (o.noBuffer) std::fflush(stdout);
                // A reader that went away (with SIGPIPE ignored) or a full disk: nobody gets
                // the records that follow, so the run ends here.
                if (std::ferror(stdout)) {
                    writeErr = errno ? errno : EIO;
                    return false;
                }
            }
            // Text output is where file(1) users look for errors: the record says it once.
            // The name goes to the terminal escaped, as the text output writes it, so that
            // one holding control bytes cannot drive it.
            if (r.failed() && o.format != Format::Text && o.verbose) {
                const std::string shown = o.raw ? r.path : PrintableName(r.path);
                const std::string why = o.raw ? r.errorMessage : PrintableName(r.errorMessage);
                std::fprintf(stderr, "vyfi: %s: %s\n", shown.c_str(), why.c_str());
            }
            progress.done(r.path);
            return !(r.failed() && o.stopOnError);
        });
    if (writeErr) {
        progress.finish();
        std::fprintf(stderr, "vyfi: write error: %s\n", std::strerror(writeErr));
        std::fflush(stderr);
        std::_Exit(1);  // the walk may still be blocked on a list
    }
    progress.finish();
    if (o.summary) {
        // With machine records on standard output the text table goes to standard error,
        // so the records stay one format.
        if (!out->summary(summary)) {
            bool toStderr = o.format != Format::Text && !o.quiet;
            std::fputs(summary.text().c_str(), toStderr ? stderr : stdout);
        }
    }
    int status = Finish(failed ? 1 : 0);
    if (!completed) {
        // -E stopped the run; the walk may still be blocked on a list.
        std::fflush(stderr);
        std::_Exit(status);
    }
    return status;
}

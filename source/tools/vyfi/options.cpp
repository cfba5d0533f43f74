// Parsing of vyfi's command line through getopt_long, from one table of options that also
// writes --help and that the man page is checked against.  file(1)'s letters mean the same
// here where the meaning applies; its options that have no meaning here are in the table
// too, refused with the reason.
//
// Adding an option: one OPT line below (its letter, long name, argument, help and what it
// sets), its field in options.h, and its entry in doc/vyfi.1's OPTIONS.
#include "options.h"

#include <getopt.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <vyfi/vykut.h>

#include "hash.h"

namespace vyfi {

namespace {

// Prints the message with a hint and exits with status 2, so it never returns. The value parsers
// below rely on this: after a failed check they carry on as if the value were good, and
// ParseFormat can end without a return statement.
[[noreturn]] void UsageError(const std::string &msg)
{
    std::fprintf(stderr, "vyfi: %s\nTry 'vyfi --help' for more information.\n", msg.c_str());
    std::exit(2);
}

// The whole word must be a number, so "4x" is refused because strtol stops before the "x". The
// lower bound of 1 keeps 0 free to mean "no -j given", which ParseOptions tests for after the
// loop.
unsigned ParseJobs(const std::string &v)
{
    char *end = nullptr;
    errno = 0;
    long n = std::strtol(v.c_str(), &end, 10);
    if (v.empty() || *end || errno || n < 1 || n > 1024) UsageError("invalid number of jobs '" + v + "' (1 to 1024)");
    return unsigned(n);
}

// Turns a number with an optional binary suffix into bytes: "64M" gives n = 64 and unit = 1048576,
// so 67108864. Zero is refused, so a size option can't be used to switch a limit off.
uint64_t ParseSize(const std::string &v)
{
    char *end = nullptr;
    errno = 0;
    unsigned long long n = std::strtoull(v.c_str(), &end, 10);
    uint64_t unit = 1;
    std::string suffix = end ? end : "";
    // A word with no digits gets through here: for "K", strtoull stops at the first character and
    // the suffix is "K" with n = 0. The digit test below is what refuses it. Of the three units
    // only K has a lower-case form, so "10m" is an error.
    if (suffix == "K" || suffix == "k" || suffix == "KiB") unit = 1ull << 10;
    else if (suffix == "M" || suffix == "MiB") unit = 1ull << 20;
    else if (suffix == "G" || suffix == "GiB") unit = 1ull << 30;
    else if (!suffix.empty()) UsageError("invalid size '" + v + "'");
    // The bound is on the bytes, whatever the unit (20000000000 as 20G is); one short of 16 EiB
    // leaves room for the byte past a cap that a reader asks for.
    constexpr uint64_t kMost = (UINT64_MAX >> 30) << 30;
    // The first character must be a digit because strtoull takes a minus sign and wraps the value
    // round: "-1" would become the largest number. The limit is divided by the unit instead of
    // multiplying n, which could overflow before the comparison. For G the largest n is
    // 17179869183. Once this has passed, the product below fits in 64 bits.
    if (v.empty() || !std::isdigit(static_cast<unsigned char>(v[0])) || errno || n == 0 || n > kMost / unit)
        UsageError("invalid size '" + v + "'");
    return uint64_t(n) * unit;
}

// Both bounds are inclusive, and opt serves only to name the option in the message. The table's
// callers narrow some results to 32 bits, which loses nothing while their hi fits: 16 for the
// depth, 1000000 for the ratio. Raising a hi means checking the cast beside it.
uint64_t ParseCount(const std::string &opt, const std::string &v, uint64_t lo, uint64_t hi)
{
    char *end = nullptr;
    errno = 0;
    unsigned long long n = std::strtoull(v.c_str(), &end, 10);
    if (v.empty() || !std::isdigit(static_cast<unsigned char>(v[0])) || *end || errno || n < lo || n > hi)
        UsageError("invalid value '" + v + "' of " + opt + " (" + std::to_string(lo) + " to " + std::to_string(hi) + ")");
    return n;
}

// Fractions and exponents are accepted, so "0.5" and "1e3" are valid. The leading digit is
// required, which refuses ".5" as well as the words "inf" and "nan" that strtod understands.
// Writing the test as !(s > 0) would also catch a NaN, for which s <= 0 is false.
double ParseSeconds(const std::string &opt, const std::string &v)
{
    char *end = nullptr;
    errno = 0;
    double s = std::strtod(v.c_str(), &end);
    if (v.empty() || !std::isdigit(static_cast<unsigned char>(v[0])) || *end || errno || !(s > 0) || s > 1e7)
        UsageError("invalid value '" + v + "' of " + opt + " (seconds, more than 0)");
    return s;
}

// Names must match exactly, in lower case; "jsonl" is a second spelling of "json" and selects the
// same format.
Format ParseFormat(const std::string &f)
{
    if (f == "text") return Format::Text;
    if (f == "tsv") return Format::Tsv;
    if (f == "csv") return Format::Csv;
    if (f == "json" || f == "jsonl") return Format::Json;
    if (f == "droid") return Format::Droid;
    UsageError("unknown format '" + f + "' (text, csv, tsv, json or droid)");
}

// The name is checked before the library, so a misspelt digest is reported as such even in a build
// without libcrypto. As this runs while the option is parsed, either error ends the run before any
// input is opened.
std::string ParseHash(const std::string &a)
{
    if (!HashKnown(a)) UsageError("unknown digest '" + a + "' (md5, sha1 or sha256)");
    if (!HashAvailable()) UsageError("--hash: this vyfi is built without libcrypto");
    return a;
}

using A = Options::Action;

// The trailing arguments become the body of a lambda. It captures nothing, which is what lets it
// convert to the plain function pointer in OptionSpec::apply, so the body can reach only o, v and
// names visible at namespace scope. The casts to void keep flags that ignore v from raising
// unused-parameter warnings.
#define OPT(s, l, arg, argName, help, ...) \
    {s, l, arg, argName, help, [](Options &o, const char *v) { (void)o; (void)v; __VA_ARGS__; }, nullptr}
// A heading has help text but neither apply nor refused. ParseOptions skips an entry on that
// basis, and UsageText prints it as a title.
#define SECTION(title) {0, nullptr, no_argument, nullptr, title, nullptr, nullptr}
// file(1)'s options that mean nothing here: accepted by the parser so that it can say why.
#define REFUSED(s, l, why) {s, l, optional_argument, nullptr, nullptr, nullptr, why}

// These also serve ParseOptions, which compares an entry's arg with them; what is neither is taken
// as an optional argument.
constexpr int N = no_argument, R = required_argument;

// Entries are applied in command-line order, so the last of two opposing options wins: "-L -h"
// leaves dereference false, and "--list --help" shows the help. A letter must appear only once, as
// the lookup stops at the first entry that has it. Refused options take an optional argument so
// that both "-m" and "-mFILE" reach the refusal instead of a getopt error.
const OptionSpec kOptions[] = {
    SECTION("Output:"),
    OPT('b', "brief", N, nullptr, "do not prefix records with the file name", o.brief = true),
    OPT('i', "mime", N, nullptr, "print the MIME type with its charset (image/png; charset=binary)", o.mime = true),
    OPT(0, "mime-type", N, nullptr, "print the MIME type alone", o.mimeType = true),
    OPT(0, "mime-encoding", N, nullptr, "print the charset alone", o.mimeEncoding = true),
    OPT(0, "id", N, nullptr, "add the numeric file ID: NAME [1503]", o.showId = true),
    OPT(0, "explain", N, nullptr, "add how the answer was reached (table row, recogniser, content)",
        o.explain = true),
    OPT(0, "table-only", N, nullptr, "print the table's own answer for unclaimed files (Unknown format)",
        o.tableOnly = true),
    OPT(0, "format", R, "FORMAT",
        "text (default), csv (with a header row), tsv (ID, name, path),\n"
        "json (one object per line) or droid (DROID's CSV columns)",
        o.format = ParseFormat(v)),
    OPT(0, "header", N, nullptr, "a report header (csv, json) or a header row (tsv)", o.header = true),
    OPT(0, "hash", R, "ALGO", "add the file's md5, sha1 or sha256 digest", o.hash = ParseHash(v)),
    OPT('F', "separator", R, "SEP", "put SEP after the file name instead of ':'", o.separator = v),
    OPT('N', "no-pad", N, nullptr, "do not pad file names to a column (text on a terminal)", o.noPad = true),
    OPT('0', "print0", N, nullptr, "write a NUL after the file name", o.print0 = true),
    OPT(0, "raw", N, nullptr, "write names as they are (else unprintable bytes are \\ooo)", o.raw = true),
    OPT('n', "no-buffer", N, nullptr, "flush the output after every record", o.noBuffer = true),
    OPT('k', "keep-going", N, nullptr, "list every table row that matches, not just the first",
        o.keepGoing = true),
    OPT(0, "magic", N, nullptr,
        "ask libmagic too: the answer for files that no table row claims,\n"
        "a warning where it disagrees with the table (off by default)",
        o.magic = true),
    OPT(0, "no-pronom", N, nullptr, "no PRONOM identification (PUIDs by PRONOM's signatures)", o.pronom = false),
    OPT(0, "signature", R, "FILE", "PRONOM binary signature file to use instead of the shipped one",
        o.signatureFile = v),
    OPT(0, "container-signature", R, "FILE", "PRONOM container signature file to use instead of the shipped one",
        o.containerSignatureFile = v),
    OPT(0, "summary", N, nullptr, "after the records, one line per format and the totals", o.summary = true),
    OPT('q', "quiet", N, nullptr, "no records (with --summary: the summary alone)", o.quiet = true),
    OPT(0, "verbose", N, nullptr, "with csv, tsv and json, also report unreadable files on stderr",
        o.verbose = true),
    OPT(0, "no-progress", N, nullptr, "no progress line on a terminal", o.progress = false),
    SECTION("Input:"),
    OPT('r', "recursive", N, nullptr, "identify the files inside directories, recursively", o.recursive = true),
    OPT('L', "dereference", N, nullptr, "follow symbolic links", o.dereference = true),
    OPT('h', "no-dereference", N, nullptr, "report symbolic links as such (the default)", o.dereference = false),
    OPT('f', "files-from", R, "FILE", "read the names of files to identify from FILE ('-' = stdin)",
        o.inputs.push_back({Input::List, v})),
    OPT(0, "files0-from", R, "FILE", "the same, names separated by NUL", o.inputs.push_back({Input::List0, v})),
    OPT(0, "null", N, nullptr, "names in --files-from lists are separated by NUL", o.listNul = true),
    OPT('s', "special-files", N, nullptr, "read block and character devices too", o.specialFiles = true),
    OPT('p', "preserve-date", N, nullptr, "do not change the files' access times, where allowed",
        o.preserveDate = true),
    OPT('E', nullptr, N, nullptr, "stop with status 1 at the first file that cannot be read",
        o.stopOnError = true),
    OPT(0, "stdin-name", R, "NAME", "the name standard input carries (for its extension)",
        o.stdinName = v; o.haveStdinName = true),
    OPT(0, "stdin-max", R, "SIZE",
        "spool at most SIZE bytes of a pipe on standard input\n"
        "(default 64M; suffixes K, M, G)",
        o.stdinMax = ParseSize(v)),
    OPT('j', "jobs", R, "N", "N identification threads (default: the usable cores)", o.jobs = ParseJobs(v)),
    SECTION("Archives:"),
    OPT('z', "archives", N, nullptr,
        "also identify every member of archives and compressed files\n"
        "(PATH!MEMBER), archives inside them too",
        o.archives = true),
    OPT(0, "archive-depth", R, "N", "open archives nested up to N deep (default 3)",
        o.archive.depth = unsigned(ParseCount("--archive-depth", v, 1, 16))),
    OPT(0, "archive-member-max", R, "SIZE", "read at most SIZE of one member (default 256M)",
        o.archive.memberBytes = ParseSize(v)),
    OPT(0, "archive-max", R, "SIZE", "decompress at most SIZE from one archive (default 4G)",
        o.archive.archiveBytes = ParseSize(v)),
    OPT(0, "archive-run-max", R, "SIZE", "decompress at most SIZE in the whole run (default 64G)",
        o.archive.runBytes = ParseSize(v)),
    OPT(0, "archive-ratio", R, "N",
        "stop an archive that gives more than N bytes per byte read\n"
        "(default 100; 0: no bound)",
        o.archive.ratio = uint32_t(ParseCount("--archive-ratio", v, 0, 1000000))),
    OPT(0, "archive-members", R, "N", "read at most N entries of one archive (default 100000)",
        o.archive.members = ParseCount("--archive-members", v, 1, UINT32_MAX)),
    OPT(0, "archive-directory-max", R, "SIZE",
        "read at most SIZE of one archive before its first member\n(its directory; default 32M)",
        o.archive.directoryBytes = ParseSize(v)),
    OPT(0, "archive-time", R, "SECONDS", "stop reading an archive after SECONDS (default 60)",
        o.archive.seconds = ParseSeconds("--archive-time", v)),
    SECTION("Other:"),
    OPT(0, "list", N, nullptr, "list the known file IDs and their names", o.action = A::List),
    OPT(0, "name", R, "ID", "print the name of one file ID", o.nameArg = v; o.action = A::Name),
    OPT(0, "help", N, nullptr, "show this help and exit", o.action = A::Help),
    OPT('v', "version", N, nullptr, "show the version and exit", o.action = A::Version),
    REFUSED(0, "uncompress", "looking inside compressed files (-z looks inside archives)"),
    REFUSED('Z', "uncompress-noreport", "looking inside compressed files"),
    REFUSED('m', "magic-file", "magic files (the table is built in)"),
    REFUSED('C', "compile", "compiling magic files"),
    REFUSED('c', "checking-printout", "checking magic files"),
    REFUSED('l', nullptr, "listing magic strengths (--list lists the file IDs)"),
    REFUSED('e', "exclude", "excluding tests"),
    REFUSED(0, "exclude-quiet", "excluding tests"),
    REFUSED('P', "parameter", "parameters of magic (every read here is bounded)"),
    REFUSED('d', "debug", "debugging magic"),
    REFUSED('S', "no-sandbox", "the sandbox"),
    REFUSED(0, "apple", "Apple creator codes"),
    REFUSED(0, "extension", "lists of extensions"),
};

#undef OPT
#undef SECTION
#undef REFUSED

// Headings and refused options are counted too, so code that walks the table has to tell the kinds
// of entry apart.
constexpr size_t kOptionCount = sizeof kOptions / sizeof kOptions[0];

// getopt_long's value for the table's entry k when it has no letter.
constexpr int kLongBase = 256;

}  // namespace

// The table is static, so the pointer stays valid for the whole run and must not be freed. count
// must not be null.
const OptionSpec *OptionTable(size_t *count)
{
    *count = kOptionCount;
    return kOptions;
}

// Sorts the entries by their null fields: without help it is a refused option and is left out,
// with help but no apply it is a heading, and the rest are options laid out in two columns.
std::string UsageText()
{
    std::string s = "Usage: vyfi [OPTION]... FILE...\n"
                    "   or: vyfi serve [OPTION]...  (identification over HTTP; vyfi serve --help)\n"
                    "Identify the format of each FILE ('-' for standard input).\n";
    constexpr size_t kColumn = 28;
    for (const OptionSpec &e : kOptions) {
        if (!e.help) continue;
        if (!e.apply) {
            s += std::string("\n") + e.help + "\n";
            continue;
        }
        std::string col = "  ";
        // An option with no letter gets four spaces, the width of "-b, ", so that the long names
        // line up.
        col += e.shortName ? std::string("-") + e.shortName + (e.longName ? ", " : "") : "    ";
        if (e.longName) col += std::string("--") + e.longName + (e.argName ? std::string("=") + e.argName : "");
        // At least two spaces separate the columns. "  -j, --jobs=N" is 14 wide and gets 14 more,
        // while "      --archive-member-max=SIZE" is 31 wide, past the column already, and its
        // help starts right after two spaces.
        col += col.size() + 2 <= kColumn ? std::string(kColumn - col.size(), ' ') : "  ";
        s += col;
        for (const char *p = e.help; *p; ++p) {
            s += *p;
            // A line break inside a help text resumes under the help column, so table entries
            // carry no indentation of their own.
            if (*p == '\n') s += std::string(kColumn, ' ');
        }
        s += "\n";
    }
    s += "\nExit status: 0 if every file was identified, 1 if a file could not be read or the\n"
         "output could not be written, 2 on a usage error.\n";
    return s;
}

// Works in three stages: getopt's two descriptions are built from the table, the loop applies each
// option as it is met, and the checks that depend on several options wait until all have been
// seen.
Options ParseOptions(int argc, char **argv)
{
    Options o;
    std::vector<option> longs;
    // '-': names keep their place among the options (a list given with -f between two names
    // is read between them); ':' after a letter: it takes an argument, '::' an optional one.
    std::string shorts = "-";
    for (size_t k = 0; k < kOptionCount; ++k) {
        const OptionSpec &e = kOptions[k];
        if (!e.apply && !e.refused) continue;
        // Both spellings of an option with a letter return that letter. One without returns its
        // table index above 256, out of reach of any letter: --mime-type, at index 3, comes back
        // as 259.
        const int val = e.shortName ? e.shortName : kLongBase + int(k);
        if (e.longName) longs.push_back({e.longName, e.arg, nullptr, val});
        if (e.shortName) shorts += std::string(1, e.shortName) + (e.arg == R ? ":" : e.arg == N ? "" : "::");
    }
    // getopt_long takes no length; it stops at an entry of zeros.
    longs.push_back({nullptr, 0, nullptr, 0});

    // getopt's own messages name the program as argv[0] does.
    char progName[] = "vyfi";
    // The pointer is put back after parsing, since progName is a local array and argv[0] would
    // otherwise point into a dead stack frame.
    char *saved = argv[0];
    argv[0] = progName;
    opterr = 1;
    optind = 1;
    for (;;) {
        // Stays -1 when a letter was used, which is how the code below knows the spelling. It
        // indexes longs, not kOptions: the two differ because headings and options without a long
        // name are absent from longs.
        int longIndex = -1;
        const int c = getopt_long(argc, argv, shorts.c_str(), longs.data(), &longIndex);
        if (c == -1) break;
        // Because shorts begins with '-', getopt returns 1 for a word that is not an option and
        // puts the word in optarg. A lone "-" arrives this way too.
        if (c == 1) {
            o.inputs.push_back({Input::File, optarg});
            continue;
        }
        // getopt has already printed what was wrong, as opterr is set, so only the hint is added.
        if (c == '?' || c == ':') {
            std::fprintf(stderr, "Try 'vyfi --help' for more information.\n");
            std::exit(2);
        }
        const OptionSpec *e = nullptr;
        // A value of 256 or more leads straight back to its entry, and the search by letter that
        // follows is then skipped.
        if (c >= kLongBase && size_t(c - kLongBase) < kOptionCount) e = &kOptions[c - kLongBase];
        for (size_t k = 0; !e && k < kOptionCount; ++k)
            if ((kOptions[k].apply || kOptions[k].refused) && kOptions[k].shortName == c) e = &kOptions[k];
        if (!e) UsageError("unknown option");
        // Must come before the call of apply, which is null for a refused option.
        if (e->refused) {
            // The long name is taken from the table and not from argv, so an abbreviation that
            // getopt accepted, such as --magic-f, is reported in full as --magic-file.
            std::string spelled = longIndex >= 0 ? std::string("--") + longs[size_t(longIndex)].name
                                                 : std::string("-") + char(c);
            UsageError("option '" + spelled + "' of file(1) is not offered: " + e->refused);
        }
        // Flags have no optarg, and a null pointer could not be assigned to a std::string, so
        // apply receives an empty string instead.
        e->apply(o, optarg ? optarg : "");
        // The options as the report header names them (the names of files are not among them).
        o.commandLine += std::string(o.commandLine.empty() ? "" : " ") +
                         (longIndex >= 0 ? std::string("--") + longs[size_t(longIndex)].name : std::string("-") + char(c)) +
                         (optarg ? std::string("=") + optarg : "");
    }
    // After "--" every word is a name.
    for (int i = optind; i < argc; ++i) o.inputs.push_back({Input::File, argv[i]});
    argv[0] = saved;

    // Only a command line without -j leaves 0 here, since ParseJobs refuses it.
    if (o.jobs == 0) o.jobs = UTCoreCount();
    // Help, version, list and name need no input, so the checks below do not apply to them. Bad
    // options have already ended the run by this point.
    if (o.action != Options::Action::Identify) return o;

    // A list given with -f counts as an input, whatever it turns out to contain.
    if (o.inputs.empty()) UsageError("no file given");
    int stdinUses = 0;
    // Names and lists are counted alike, so "vyfi -f - -" is refused: the list and the file would
    // both have to come from the same stream.
    for (const Input &in : o.inputs) stdinUses += in.name == "-";
    if (stdinUses > 1) UsageError("standard input can be read only once");
    // Done after the loop so that --null also affects lists named before it on the command line.
    if (o.listNul)
        for (Input &in : o.inputs)
            if (in.kind == Input::List) in.kind = Input::List0;
    // Checked last because --format may follow -F or -0. The separator is compared with its
    // default, so an explicit "-F :" passes with any format.
    if (o.format != Format::Text && (o.print0 || o.separator != ":"))
        UsageError("-0 and -F apply to text output only");
    return o;
}

}  // namespace vyfi

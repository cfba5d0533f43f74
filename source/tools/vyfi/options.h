// Command-line options of vyfi.
#ifndef VYFI_TOOL_OPTIONS_H
#define VYFI_TOOL_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

#include "archive.h"

namespace vyfi {

enum class Format { Text, Tsv, Csv, Json };

struct Input {
    enum Kind { File, List, List0 } kind;  // a name, a list of names, a NUL-separated list
    std::string name;
};

struct Options {
    enum class Action { Identify, List, Name, Help, Version } action = Action::Identify;
    std::string nameArg;

    Format format = Format::Text;
    bool brief = false;          // -b
    bool showId = false;         // --id
    bool mimeType = false;       // --mime-type
    bool mime = false;           // -i: MIME type with its charset
    bool mimeEncoding = false;   // --mime-encoding: the charset alone
    bool explain = false;        // --explain
    bool tableOnly = false;      // --table-only
    bool magic = false;          // --magic
    bool recursive = false;      // -r
    bool dereference = false;    // -L
    bool stopOnError = false;    // -E
    bool noPad = false;          // -N
    bool print0 = false;         // -0
    bool specialFiles = false;   // -s
    bool preserveDate = false;   // -p
    bool keepGoing = false;      // -k
    bool noBuffer = false;       // -n
    bool listNul = false;        // --null
    bool header = false;         // --header
    bool summary = false;        // --summary
    bool quiet = false;          // -q
    bool verbose = false;        // --verbose
    bool progress = true;        // --no-progress turns it off
    std::string separator = ":";
    unsigned jobs = 0;           // 0 until parsed: the usable cores
    uint64_t stdinMax = 64ull << 20;
    bool haveStdinName = false;
    std::string stdinName;
    std::vector<Input> inputs;
    bool archives = false;       // -z: the members of archives too
    ArchiveLimits archive;       // their bounds (--archive-*)

    // Whether the records need the file's size (a stat the text output can skip).
    bool wantSize() const { return summary || format == Format::Csv || format == Format::Json; }
};

// Parses the command line; a usage error prints its message and exits with status 2.
Options parseOptions(int argc, char **argv);
extern const char *const kUsage;

}  // namespace vyfi

#endif

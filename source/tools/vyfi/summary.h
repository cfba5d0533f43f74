// Totals of a run (--summary): one line per format, and the files, unreadable, unclaimed, bytes.
#ifndef VYFI_TOOL_SUMMARY_H
#define VYFI_TOOL_SUMMARY_H

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "record.h"

namespace vyfi {

struct Options;

struct Summary {
    uint64_t files = 0, unreadable = 0, unclaimed = 0, bytes = 0;
    struct Row {
        long id;  // -1 when the record has no file ID (a symbolic link)
        std::string name;
        uint64_t count;
        std::string puid;  // the answer's PUID, or empty
    };

    void add(const Record &r, const Options &o);
    // The formats by count, most first (ties by file ID).
    std::vector<Row> rows() const;
    // The text table.
    std::string text() const;

private:
    std::map<std::tuple<long, std::string, std::string>, uint64_t> counts_;
};

}  // namespace vyfi

#endif

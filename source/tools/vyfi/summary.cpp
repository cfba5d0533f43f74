/*
 * Tallies records one at a time into run totals and a count per format, then turns the counts into
 * sorted rows and a text table. Rows and text are rebuilt from the tally on each call, so records
 * may still be added between calls.
 */
#include "summary.h"

#include <algorithm>
#include <cstdio>

#include "options.h"
#include "utf8.h"

namespace vyfi {

void Summary::add(const Record &r, const Options &o)
{
    // Counted before the early returns, as the divisor for shares: with one of 4 files unreadable,
    // the rows add up to 75%.
    ++files;
    if (r.failed()) {
        ++unreadable;
        return;
    }
    if (r.haveSize) bytes += r.size;
    if (r.symlink) {
        ++counts_[{-1, "symbolic link", ""}];
        return;
    }
    if (r.special()) {
        ++counts_[{-1, DisplayName(r, Match{}, o), ""}];
        return;
    }
    if (r.unclaimed()) ++unclaimed;
    const Match &m = r.matches.front();
    // By format and PUID: unclaimed files fall apart by PRONOM's answer.
    const char *puid = PuidOf(r, m, o);
    ++counts_[{long(m.id), DisplayName(r, m, o), puid ? puid : ""}];
}

std::vector<Summary::Row> Summary::rows() const
{
    std::vector<Row> out;
    for (const auto &[key, n] : counts_) out.push_back({std::get<0>(key), std::get<1>(key), n, std::get<2>(key)});
    // The map yields ID, then name, then PUID order; stability keeps it among equal counts,
    // whatever order the records came in.
    std::stable_sort(out.begin(), out.end(), [](const Row &a, const Row &b) { return a.count > b.count; });
    return out;
}

std::string Summary::text() const
{
    std::string s = "  count   share  format\n";
    char line[64];
    for (const Row &r : rows()) {
        // Only numbers pass through the fixed buffer; names of any length are appended to the
        // string.
        std::snprintf(line, sizeof line, "%7llu  %5.1f%%  ", static_cast<unsigned long long>(r.count),
                      files ? 100.0 * double(r.count) / double(files) : 0.0);
        // A format's name may come from a signature file: a line end in it must not start a row.
        s += line + PrintableName(r.name) + (r.puid.empty() ? "" : " (" + PrintableName(r.puid) + ")") + "\n";
    }
    std::snprintf(line, sizeof line, "%llu files, ", static_cast<unsigned long long>(files));
    s += line;
    s += std::to_string(unreadable) + " unreadable, " + std::to_string(unclaimed) + " unclaimed, " +
         std::to_string(bytes) + " bytes\n";
    return s;
}

}  // namespace vyfi

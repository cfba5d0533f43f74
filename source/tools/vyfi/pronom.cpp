// PRONOM's answer in the record: every format its signatures give, with the basis and the
// warnings in the library's words.
#include "pronom.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <vyfi/vykpronom.h>

#include "options.h"

namespace vyfi {

namespace {

// The formats records refer to, by PUID (a replaced signature file may name one differently).
// Never freed: a record may be written after the signatures that answered it were replaced.
std::mutex gFormatsMutex;
auto &gFormats = *new std::unordered_map<std::string, std::vector<std::unique_ptr<const PronomFormat>>>;

const PronomFormat *FormatOf(const FIPronomMatch &m)
{
    std::lock_guard<std::mutex> lock(gFormatsMutex);
    std::vector<std::unique_ptr<const PronomFormat>> &same = gFormats[m.puid];
    for (const std::unique_ptr<const PronomFormat> &f : same)
        if (f->name == m.name && f->version == m.version && f->mime == m.mime) return f.get();
    same.push_back(std::make_unique<const PronomFormat>(PronomFormat{m.puid, m.name, m.version, m.mime}));
    return same.back().get();
}

}  // namespace

const PronomMatch *LeadPronom(const Record &r)
{
    for (const PronomMatch &p : r.pronom)
        if (p.basis != FI_PRONOM_BASIS_EXTENSION) return &p;
    return nullptr;
}

std::string PronomName(const PronomMatch &p)
{
    if (p.version().empty() || p.name().find(p.version()) != std::string::npos) return p.name();
    return p.name() + " " + p.version();
}

std::vector<const char *> PronomWarningWords(uint32_t bits)
{
    std::vector<const char *> out;
    for (uint32_t bit = 1; bit <= FI_PRONOM_WARN_LIMIT; bit <<= 1)
        if (bits & bit) out.push_back(FIPronomWarningString(bit));
    return out;
}

bool LoadSignatureFiles(const Options &o, std::string &err)
{
    if (o.signatureFile.empty() && o.containerSignatureFile.empty()) return true;
    // The reason begins with the file's name, which may be long: room for it and the line after.
    std::vector<char> buf(o.signatureFile.size() + o.containerSignatureFile.size() + 1024);
    if (FISetSignatureFiles(o.signatureFile.empty() ? nullptr : o.signatureFile.c_str(),
                            o.containerSignatureFile.empty() ? nullptr : o.containerSignatureFile.c_str(), buf.data(),
                            buf.size()) == 0)
        return true;
    err = buf.data();
    return false;
}

void PronomToRecord(const FIPronomResult &res, Record &r)
{
    if (res.error != IOERR_OK) return;
    const size_t first = r.pronom.size();
    r.pronom.resize(first + res.count);
    for (uint32_t i = 0; i < res.count; ++i) {
        const FIPronomMatch &m = res.matches[i];
        PronomMatch &p = r.pronom[first + i];
        p.format = FormatOf(m);
        p.basis = m.basis;
        p.warnings = uint16_t(m.warnings & (2 * FI_PRONOM_WARN_LIMIT - 1));
        p.basisText = m.basisText;
        p.signatureId = m.signatureId;
        p.hitCount = std::min<uint32_t>(m.hitCount, FI_PRONOM_MAX_HITS);
        for (uint32_t k = 0; k < p.hitCount; ++k) p.hits[k] = {m.hits[k].offset, m.hits[k].length};
        p.members = m.members;
    }
    r.pronomWarnings |= res.warnings & (2 * FI_PRONOM_WARN_LIMIT - 1);
}

}  // namespace vyfi

// PRONOM's answer in the record: every format its signatures give, with the basis and the
// warnings in the library's words.
#include "pronom.h"

#include <vyfi/vykpronom.h>

#include "options.h"

namespace vyfi {

const PronomMatch *LeadPronom(const Record &r)
{
    for (const PronomMatch &p : r.pronom)
        if (p.basis != "extension") return &p;
    return nullptr;
}

std::string PronomName(const PronomMatch &p)
{
    if (p.version.empty() || p.name.find(p.version) != std::string::npos) return p.name;
    return p.name + " " + p.version;
}

bool LoadSignatureFiles(const Options &o, std::string &err)
{
    if (o.signatureFile.empty() && o.containerSignatureFile.empty()) return true;
    char buf[512];
    if (FISetSignatureFiles(o.signatureFile.empty() ? nullptr : o.signatureFile.c_str(),
                            o.containerSignatureFile.empty() ? nullptr : o.containerSignatureFile.c_str(), buf,
                            sizeof buf) == 0)
        return true;
    err = buf;
    return false;
}

void PronomToRecord(const FIPronomResult &res, Record &r)
{
    if (res.error != IOERR_OK) return;
    for (uint32_t i = 0; i < res.count; ++i) {
        const FIPronomMatch &m = res.matches[i];
        PronomMatch p;
        p.puid = m.puid;
        p.name = m.name;
        p.version = m.version;
        p.mime = m.mime;
        p.basis = FIPronomBasisString(m.basis);
        p.basisText = m.basisText;
        p.signatureId = m.signatureId;
        for (uint32_t k = 0; k < m.hitCount; ++k) p.hits.emplace_back(m.hits[k].offset, m.hits[k].length);
        p.members = m.members;
        for (uint32_t bit = 1; bit <= FI_PRONOM_WARN_LIMIT; bit <<= 1)
            if (m.warnings & bit) p.warnings.push_back(FIPronomWarningString(bit));
        r.pronom.push_back(std::move(p));
    }
    for (uint32_t bit = 1; bit <= FI_PRONOM_WARN_LIMIT; bit <<= 1)
        if (res.warnings & bit) r.pronomWarnings.push_back(FIPronomWarningString(bit));
}

}  // namespace vyfi

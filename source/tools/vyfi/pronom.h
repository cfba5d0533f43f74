// PRONOM identification for the CLI: the library's PRONOM result in the record's terms.
#ifndef VYFI_TOOL_PRONOM_H
#define VYFI_TOOL_PRONOM_H

#include <cstdint>
#include <string>

#include <vyfi/vykpronom.h>

#include "record.h"

namespace vyfi {

struct Options;

// r.pronom from the library's PRONOM record.
void PronomToRecord(const FIPronomResult &res, Record &r);

// Loads the signature files the options name (--signature, --container-signature); false
// with the reason in err.
bool LoadSignatureFiles(const Options &o, std::string &err);

}  // namespace vyfi

#endif

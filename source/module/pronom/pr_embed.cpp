// The shipped signature files, built into the library from data/pronom/ (as sources that
// cmake/VyfiEmbed.cmake writes at build time), so that it needs no install path: a build tree,
// an embedding project, the WebAssembly module.  Beside them, the two loaded and packed at
// build time (vyfi_prpack).
#include "pr_embed.h"

extern "C" {
extern const char vyfi_pronom_binary_begin[];
extern const char *const vyfi_pronom_binary_end;
extern const char vyfi_pronom_container_begin[];
extern const char *const vyfi_pronom_container_end;
extern const char vyfi_pronom_packed_begin[];
extern const char *const vyfi_pronom_packed_end;
}

namespace pronom {

Blob ShippedBinary() { return {vyfi_pronom_binary_begin, size_t(vyfi_pronom_binary_end - vyfi_pronom_binary_begin)}; }
Blob ShippedContainer()
{
    return {vyfi_pronom_container_begin, size_t(vyfi_pronom_container_end - vyfi_pronom_container_begin)};
}
Blob ShippedPacked() { return {vyfi_pronom_packed_begin, size_t(vyfi_pronom_packed_end - vyfi_pronom_packed_begin)}; }

}  // namespace pronom

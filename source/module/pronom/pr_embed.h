// The signature files shipped inside the library.
#ifndef PR_EMBED_H
#define PR_EMBED_H

#include <cstddef>

namespace pronom {

struct Blob {
    const char *data;
    size_t size;
};

Blob ShippedBinary();
Blob ShippedContainer();
// Both of them as LoadBinary and LoadContainer read them, packed (pr_pack.h).
Blob ShippedPacked();

}  // namespace pronom

#endif

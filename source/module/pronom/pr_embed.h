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

}  // namespace pronom

#endif

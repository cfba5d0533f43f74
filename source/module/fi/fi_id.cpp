// Identification entry points, enumeration of known file IDs and their names.
#include <cctype>
#include <cstring>

#include "fi_int.h"
#include "vykut.h"

extern "C" {

uint16_t FIIdHandle(IOHandle handle, FileId *id)
{
    *id = FI_UNKNOWN;
    return 0;
    (void)handle;
}

const char *FIVersion(void) { return VYFI_VERSION; }

}  // extern "C"

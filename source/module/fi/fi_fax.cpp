// fi_fax.cpp: recognisers not written yet; every call is a clean no match.
#include "fi_int.h"

extern "C" {
FileId FIFax(VwCharStream *) { return 0; }
}

extern "C" {
VY_THREAD_LOCAL unsigned char gFaxBuf[FI_FAXBUF_SIZE];
}

// fi_xwindow.cpp: recognisers not written yet; every call is a clean no match.
#include "fi_int.h"

extern "C" {
FileId FIXBitmap(VwCharStream *) { return 0; }
FileId FIXPixmap(VwCharStream *) { return 0; }
FileId FIXDump(VwCharStream *) { return 0; }
}

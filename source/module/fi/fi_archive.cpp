// fi_archive.cpp: recognisers not written yet; every call is a clean no match.
#include "fi_int.h"

extern "C" {
FileId FIZipExe(VwCharStream *) { return 0; }
FileId FILzhSfx(VwCharStream *) { return 0; }
FileId FIUnixTAR(VwCharStream *) { return 0; }
}

// fi_postscript.cpp: recognisers not written yet; every call is a clean no match.
#include "fi_int.h"

extern "C" {
FileId FIPostScript(VwCharStream *) { return 0; }
FileId FIEpsTiff(VwCharStream *) { return 0; }
}

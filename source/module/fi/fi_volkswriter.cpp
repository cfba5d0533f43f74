// fi_volkswriter.cpp: recognisers not written yet; every call is a clean no match.
#include "fi_int.h"

extern "C" {
FileId FIVolkswriter(VwCharStream *) { return 0; }
}

// fi_noclassid.cpp: recognisers not written yet; every call is a clean no match.
#include "fi_int.h"

extern "C" {
FileId FINoClassID(VwCharStream *) { return 0; }
}
extern "C" const SSINFO ssInfo[6] = {};

// fi_paradox.cpp: recognisers not written yet; every call is a clean no match.
#include "fi_int.h"

extern "C" {
FileId FIParadox3(VwCharStream *) { return 0; }
FileId FIDif(VwCharStream *) { return 0; }
FileId FIGenericWKS(VwCharStream *) { return 0; }
}

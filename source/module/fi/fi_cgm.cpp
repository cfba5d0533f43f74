// fi_cgm.cpp: recognisers not written yet; every call is a clean no match.
#include "fi_int.h"

extern "C" {
FileId FICGM(VwCharStream *) { return 0; }
}

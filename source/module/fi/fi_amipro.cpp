// fi_amipro.cpp: recognisers not written yet; every call is a clean no match.
#include "fi_int.h"

extern "C" {
FileId FIAmiPro(VwCharStream *) { return 0; }
}

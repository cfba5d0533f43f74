// fi_quicktime.cpp: recognisers not written yet; every call is a clean no match.
#include "fi_int.h"

extern "C" {
FileId FIQuicktime(VwCharStream *) { return 0; }
}

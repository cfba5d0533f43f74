// fi_dbase.cpp: recognisers not written yet; every call is a clean no match.
#include "fi_int.h"

extern "C" {
FileId FIDBase(VwCharStream *) { return 0; }
FileId FIDx(VwCharStream *) { return 0; }
FileId FIDx31(VwCharStream *) { return 0; }
}

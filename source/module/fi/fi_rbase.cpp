// fi_rbase.cpp: recognisers not written yet; every call is a clean no match.
#include "fi_int.h"

extern "C" {
FileId FIRBaseFile1(VwCharStream *) { return 0; }
FileId FIRBaseFile3(VwCharStream *) { return 0; }
FileId FIRBase(VwCharStream *) { return 0; }
}

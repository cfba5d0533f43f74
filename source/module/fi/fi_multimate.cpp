// fi_multimate.cpp: recognisers not written yet; every call is a clean no match.
#include "fi_int.h"

extern "C" {
FileId FIMultiMateText(VwCharStream *) { return 0; }
FileId FIMultiMateNote(VwCharStream *) { return 0; }
}

// fi_smart.cpp: recognisers not written yet; every call is a clean no match.
#include "fi_int.h"

extern "C" {
FileId FISmart(VwCharStream *) { return 0; }
FileId FIIwp(VwCharStream *) { return 0; }
FileId FIWordMarc(VwCharStream *) { return 0; }
}

// fi_wordstar.cpp: recognisers not written yet; every call is a clean no match.
#include "fi_int.h"

extern "C" {
FileId FIWordstar4(VwCharStream *) { return 0; }
}
extern "C" int16_t WS4Getc(VwCharStream *s) { return (int16_t)vxgetc(s); }

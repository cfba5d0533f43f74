// fi_wp42.cpp: recognisers not written yet; every call is a clean no match.
#include "fi_int.h"

extern "C" {
FileId FIWordPerfect42(VwCharStream *) { return 0; }
}

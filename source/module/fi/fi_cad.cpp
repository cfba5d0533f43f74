// fi_cad.cpp: recognisers not written yet; every call is a clean no match.
#include "fi_int.h"

extern "C" {
FileId FIIGES(VwCharStream *) { return 0; }
FileId FIDxfa(VwCharStream *) { return 0; }
}

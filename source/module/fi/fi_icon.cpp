// fi_icon.cpp: recognisers not written yet; every call is a clean no match.
#include "fi_int.h"

extern "C" {
FileId FIWindowsIconOrCursor(VwCharStream *) { return 0; }
FileId FIMacPaint(VwCharStream *) { return 0; }
FileId FIIBMPIF(VwCharStream *) { return 0; }
}

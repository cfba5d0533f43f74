// fi_xywrite.cpp: recognisers not written yet; every call is a clean no match.
#include "fi_int.h"

extern "C" {
FileId FIXyWrite_Fft_Sprint(VwCharStream *) { return 0; }
}

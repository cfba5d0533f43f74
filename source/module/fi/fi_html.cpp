// fi_html.cpp: recognisers not written yet; every call is a clean no match.
#include "fi_int.h"

extern "C" {
FileId FIHtml(VwCharStream *) { return 0; }
}

// fi_mail.cpp: recognisers not written yet; every call is a clean no match.
#include "fi_int.h"

extern "C" {
FileId FITextMail(VwCharStream *) { return 0; }
FileId FIvCard(VwCharStream *) { return 0; }
}

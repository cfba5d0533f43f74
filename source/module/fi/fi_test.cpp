// The interpreter of test programs.
#include "fi_int.h"

extern "C" FileId _FITestOne(const unsigned char *, VwCharStream *, const unsigned char *, uint16_t, const unsigned char *)
{
    return 0;
}

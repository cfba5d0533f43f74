// The table of test programs.
#include "fi_int.h"

extern "C" {
const unsigned char FITests[] = {0xFF, 0xE1};
const size_t FITestsSize = sizeof FITests;
}

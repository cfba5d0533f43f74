#include <cstdio>
#include "vykfi.h"
int main() { std::printf("vyfi %s\n", FIVersion()); return 0; }

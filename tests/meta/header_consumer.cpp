// zorid3meta.h on its own as strict C++17: the C99 and C11 program, whose C
// is also C++, compiled as C++.
#include "header_consumer.c"

// The pack merge tool's program entry.
#include "fusepak/fusepak.h"

int main(int argc, char** argv) { return fusepak_main(argc, argv); }

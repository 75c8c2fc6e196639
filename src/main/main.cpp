// The program entry; everything else lives in the engine library.
#include "main/entry.h"

int main() { return corvane::run_engine(); }

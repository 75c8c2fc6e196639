// The program entry; everything else lives in the engine library.
int main() { return 1; }

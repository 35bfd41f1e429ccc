/*
 * Prints the program's name and returns 0, whatever the arguments.
 */
#include <cstdio>
int main() { std::puts ("caldrith-cli"); return 0; }

// varnex: the command-line verbs and, without a verb, the window.
#include <cstdio>

int VarnexCommandLine(int argc, char** argv);

int main(int argc, char** argv) { return VarnexCommandLine(argc, argv); }

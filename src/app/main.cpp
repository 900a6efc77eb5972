// The corvena program.
#include "app/startup.h"

int main(int argc, char** argv) { return CorvenaMain(argc, argv); }

// The windowed program: started by corvena when no batch run is asked for.
#include "app/windows/program.h"

int main(int argc, char** argv) { return WindowedMain(argc, argv); }

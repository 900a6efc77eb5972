// The windowed program: started by corvena when no batch run is asked for.
#include "app/startup.h"
#include "app/windows/program.h"

int main(int argc, char** argv) {
    int status = 0;
    if (RunStartUp(argc, argv, &status)) return status;
    return RunWindowedProgram(argc, argv);
}

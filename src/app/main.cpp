/*
 * Starts the program with value-initialized hooks and returns its result as exit status.
 */
#include "app/startup.h"

int main(int argc, char *argv[])
{
    return runVellora(argc, argv, StartupHooks{});
}

/*
 * Passes the command line to host::runMain, whose result becomes the exit status.
 */
#include "host/host.h"

int main(int argc, char** argv) {
    return host::runMain(argc, argv);
}

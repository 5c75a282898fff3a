/*
 * Passes the arguments to VistrelApp::run and returns its result as the exit code.
 */
#include "VistrelApp.h"

int main(int argc, char** argv) { return VistrelApp::run(argc, argv); }

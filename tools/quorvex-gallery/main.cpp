/*
 * Runs the gallery and returns its exit code.
 */
#include "QuorvexGallery.h"

int main(int argc, char** argv) { return QuorvexGallery::run(argc, argv); }

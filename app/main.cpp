#include "run.h"

int main(int argc, char** argv) { return listing2od::run(argc, argv); }

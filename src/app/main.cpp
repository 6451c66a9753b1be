// The process entry.
#include "app/program.h"

int main(int argc, char** argv) { return quillora::run_program(argc, argv); }

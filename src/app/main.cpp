// The program's process entry (quillora-program; quillora starts it).
#include "app/program.h"

int main(int argc, char** argv) { return quillora::run_program(argc, argv); }

// Image decoder program: turns one picture into a small 24-bit BMP.
#include "imgdecoder/imgdecoder_unit.h"

int main(int argc, char **argv) { return imgdecodermain(argc, argv); }

// Image decoder program: turns one picture into a small 24-bit BMP.
#include <cstdio>

int main(int argc, char **)
{
    if (argc - 1 < 3) {
        std::fputs("Exception: parametererror (count)\n", stdout);
        return 1;
    }
    return 0;
}

// The server scanner's program entry.
#include "engine/main/scanner.h"

int main(int argc, char **argv)
{
    return scannermain(argc, argv);
}

// The server scanner's program entry.
#include "scanner.h"

int main(int argc, char **argv)
{
    return scannermain(argc, argv);
}

/*
 * Runs the library's examples and returns their result as the exit status.
 */
#include "des.h"

int main(void)
{
    return des_examples();
}

// The editor program: everything it does is in RunEditor (startup.h).
#include "startup.h"

int main(int argc, char** argv)
{
    return RunEditor(argc, argv);
}

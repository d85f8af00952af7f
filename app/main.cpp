// Pebblefuzz: the program.
#include "app/Application.h"

int main(int argc, char** argv)
{
    return pf::RunApplication(argc, argv);
}

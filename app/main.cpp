// Pebblefuzz: the program.
#include "app/Application.h"
#include "platform/Contracts.h"

int main(int argc, char** argv)
{
    // The main thread runs every window: the thread and lock checks of checked builds know it so.
    pf::ScopedThreadRole role(pf::ThreadRole::UserInterface);
    return pf::RunApplication(argc, argv);
}

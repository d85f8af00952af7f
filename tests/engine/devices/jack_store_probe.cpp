// Opens a JACK client (none is expected to run) and closes it: the store of the JACK library in
// /dev/shm is made or opened on the way. Ends with 0 once the open has returned, whatever it found.
#include <jack/jack.h>

int main()
{
    jack_status_t status{};
    jack_client_t* client = jack_client_open("pf_store_probe", JackNoStartServer, &status);
    if (client)
        jack_client_close(client);
    return 0;
}

// The server executable. It takes no command-line arguments: everything comes from config.env
// and the environment.
#include "app/start_server.h"

int main() {
  korvanta::app::start_server();
  return 0;
}

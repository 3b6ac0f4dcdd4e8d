// The server executable. It takes no command-line arguments: everything comes from config.env
// and the environment.
#include "app/fatal.h"

int main() {
  return 0;
}

// In a web page the program has no terminal and no standard input to read
// keys from (a read there would open the browser's prompt): no key ever
// comes, and the run ends by the page's Stop, which ends its worker.
#include "platform/console.h"

void console_start() {}
void console_restore() {}
int console_is_terminal() { return 0; }
int console_key_waiting() { return 0; }
int console_read_key() { return -1; }
int console_input_ended() { return 1; }
void console_prepare_output() {}
int console_opened_for_run() { return 0; }

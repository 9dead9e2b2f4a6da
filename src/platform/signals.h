// Every signal that would end the process and can be caught (SIGINT,
// SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, ...) ends the run like a confirmed
// cancel, with its clean-up; one ignored when the run starts stays ignored.
// SIGPIPE and SIGXFSZ are ignored so that a failing write fails the file
// call instead.
#pragma once

void install_signal_handlers();
int signal_received();       // the number of the first ending signal, 0 when none
void raise_ending_signal(int number);   // closing the window counts as one

// The host: the command line, and the hosts that meet the emulated PC (headless files, window).
#pragma once

namespace host {

// The program entry behind main(): parses the options, sets up the host, runs the show and
// returns the exit status.
int runMain(int argc, char** argv);

}  // namespace host

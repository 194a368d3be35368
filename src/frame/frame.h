// The demo frame: start-up, the set-up dialogue, the order of the parts, and the exit.
#pragma once

void soundSetup();
void loadMainAssets();
void stopMusic();
// Runs the whole program from the set-up to the closing lines; returns the exit status.
int runProgram();

// The usage screen, the program's only help.
#pragma once

// Writes the usage screen and its stop message, and ends the program with status 0.
[[noreturn]] void printUsageScreen();

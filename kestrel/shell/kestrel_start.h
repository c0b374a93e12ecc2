// How kestrel starts on the display: one sequence for the program and for the test programs that
// start as it does.
#pragma once

#include <QApplication>

#include <memory>

// Before any window: the settings for kestrel's own windows (made before the application object
// reads them), the application object (given the program's name alone: kestrel's command line is
// a file name, never an option), numbers read and written the C way, and the calling thread
// marked as the user-interface thread. Where no display can be opened, the program says so and
// ends with exit code 1. argv is main's (it outlives the application object).
std::unique_ptr<QApplication> StartAsKestrel(char** argv);

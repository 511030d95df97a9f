#pragma once

#include "commanddispatch.h"

// Connects Print (the print layout dialog on the window's printer); Printer
// Setup is among the window's own prompts.
void connectPrintCommands(ViewerDialogs &dialogs);

#pragma once

#include <QtGlobal>

// The most heap memory a piece of code held at once, for tests that a
// reader never allocates what a file merely declares:
//   AllocationMeter::start();
//   read();
//   AllocationMeter::peakSinceStart() ... bytes above what was held at start
// Off (available() false) under AddressSanitizer.
namespace AllocationMeter {
bool available();
void start();
qint64 peakSinceStart();
} // namespace AllocationMeter

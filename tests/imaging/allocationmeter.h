#pragma once

#include <QtGlobal>

// The most heap memory a piece of code held at once, for tests that a
// reader never allocates what a file merely declares:
//   const qint64 before = AllocationMeter::live();
//   AllocationMeter::start();
//   read();
//   AllocationMeter::peakAboveStart(before) ... bytes
// Off (available() false) under AddressSanitizer.
namespace AllocationMeter {
bool available();
void start();
qint64 live();
qint64 peakAboveStart(qint64 startLive);
} // namespace AllocationMeter

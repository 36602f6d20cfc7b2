// What bounds a test, so that a program fault that loops fails its test in seconds instead of
// filling the disk or the machine's memory (docs/testing.md, "What bounds a test").
#pragma once

#include <cstddef>

#include "sim/camera/trace.h"

namespace test {

// The bytes a trace may hold in a test, in a runner the test starts (--trace-limit) and in the
// camera a test runs in its own process alike: twice the longest script's, 2 MB. A program
// that loops while it calls the camera reaches it within a second and ends as a fault.
constexpr std::size_t TraceLimitBytes = 4000000;

// The memory a test program may hold: some three times what the hungriest holds at its peak
// (the sanitized hostile_card_test, about 650 MB; the plain build's hold less than 150 MB), far
// below what a loop that grows without end takes from the machine. Past it the program says so
// and ends (testkit/memory_bound.cpp).
constexpr std::size_t MemoryBoundBytes = std::size_t{2} << 30;

// A trace that keeps its lines for the test and ends the run as a fault past TraceLimitBytes.
class BoundedTrace : public sim::Trace {
public:
    explicit BoundedTrace(std::ostream* sink = nullptr) : sim::Trace(sink, true) { SetLimit(TraceLimitBytes); }
};

}  // namespace test

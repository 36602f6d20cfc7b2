// The record that the firmware hands the event callback (platform/host_interrupt.h) inside
// HostPollInput: a header of five bytes, then the event word, little-endian.
#pragma once

#include <cstdint>

constexpr std::uint16_t EventRecordWordOffset = 5;
constexpr std::uint16_t EventRecordSize = EventRecordWordOffset + 4;

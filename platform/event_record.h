// The record that the firmware hands the event callback (platform/host_interrupt.h) inside
// HostPollInput: a header of five bytes, then the event word, little-endian. The program reads
// only the word; the firmware stand-ins mark the record's kind in its first byte.
#pragma once

#include <cstdint>

constexpr std::uint16_t EventRecordWordOffset = 5;
constexpr std::uint16_t EventRecordSize = EventRecordWordOffset + 4;

// The kind byte at the start of the record: input state.
constexpr std::uint8_t EventRecordInputKind = 0x01;

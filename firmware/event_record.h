// The record a firmware hands the event callback inside HostPollInput (platform/event_record.h),
// filled the same by every firmware stand-in.
#pragma once

#include <cstdint>

#include "platform/event_record.h"

namespace firmware {

// The record of an input event: its kind, `eventWord` little-endian at its place, zeros between.
inline void FillEventRecord(unsigned char (&record)[EventRecordSize], std::uint32_t eventWord)
{
    for (unsigned char& byte : record) {
        byte = 0;
    }
    record[0] = EventRecordInputKind;
    for (unsigned i = 0; i < 4; ++i) {
        record[EventRecordWordOffset + i] = static_cast<unsigned char>(eventWord >> (8 * i));
    }
}

}  // namespace firmware

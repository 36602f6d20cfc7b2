// The firmware's service tables: how many interrupt FFh offers, and for each service the program
// calls its table, its slot and the 16-bit words pushed for it, which the entry point removes.
// The program and every firmware stand-in read this one table.
//
// A table is an array of far entry points, 4 bytes each (offset, then segment): slot n lies at
// byte 4n.
#pragma once

#include <cstdint>

constexpr std::uint8_t HostTableCount = 16;
constexpr std::uint8_t ServiceEntryBytes = 4;
// How many slots the firmware stand-ins' tables hold; the program reaches none beyond the last
// service's.
constexpr std::uint8_t SlotsPerTable = 64;

constexpr std::uint8_t InputTable = 1;
constexpr std::uint8_t ScreenTable = 7;

enum HostOperation : std::uint8_t {
    HostPollInputOperation,
    HostGetLanguageOperation,
    HostGetModelCodeOperation,
    HostInitScreenOperation,
    HostSetPaletteOperation,
    HostClearScreenOperation,
    HostFillRectOperation,
    HostDrawTextOperation,
    HostRefreshOperation,
    HostOperationCount
};

struct HostServiceRow {
    HostOperation operation;
    std::uint8_t table;
    std::uint8_t slot;
    std::uint8_t words;  // pushed by the program, removed by the entry point
    const char* name;    // the service's name, as messages about a call give it
};

// One row per service, in HostOperation order.
constexpr HostServiceRow HostServiceRows[HostOperationCount] = {
    {HostPollInputOperation, InputTable, 2, 4, "HostPollInput"},
    {HostGetLanguageOperation, InputTable, 20, 0, "HostGetLanguage"},
    {HostGetModelCodeOperation, InputTable, 50, 0, "HostGetModelCode"},
    {HostInitScreenOperation, ScreenTable, 13, 2, "HostInitScreen"},
    {HostSetPaletteOperation, ScreenTable, 6, 2, "HostSetPalette"},
    {HostClearScreenOperation, ScreenTable, 14, 2, "HostClearScreen"},
    {HostFillRectOperation, ScreenTable, 16, 6, "HostFillRect"},
    {HostDrawTextOperation, ScreenTable, 30, 2, "HostDrawText"},
    {HostRefreshOperation, ScreenTable, 8, 1, "HostRefresh"},
};

constexpr const HostServiceRow& ServiceOf(HostOperation operation)
{
    return HostServiceRows[operation];
}

// The byte offset of a service's entry point in its table.
constexpr std::uint16_t EntryOffsetOf(HostOperation operation)
{
    return static_cast<std::uint16_t>(ServiceOf(operation).slot * ServiceEntryBytes);
}

// The operation that a table's slot serves, or HostOperationCount when it serves none.
constexpr HostOperation OperationAt(unsigned table, unsigned slot)
{
    for (const HostServiceRow& service : HostServiceRows) {
        if (service.table == table && service.slot == slot) {
            return service.operation;
        }
    }
    return HostOperationCount;
}

namespace service_tables_detail {

constexpr bool RowsInOrder()
{
    for (unsigned i = 0; i < HostOperationCount; ++i) {
        if (HostServiceRows[i].operation != i || HostServiceRows[i].table >= HostTableCount ||
            HostServiceRows[i].slot >= SlotsPerTable) {
            return false;
        }
    }
    return true;
}

}  // namespace service_tables_detail

static_assert(service_tables_detail::RowsInOrder(), "one row per operation, in order, inside the tables");

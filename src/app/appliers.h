#pragma once
// Wires what an approval releases to the areas that own the rows: the held master-data changes
// of ledger accounts, relations, journals and companies, and the posting of released bookings;
// and the booking checks whose findings a booking's answer lists.

namespace korvanta::app {

// Registers every area's applier with approvals and the checks with journal; may run again (a
// later server in the same process), which replaces the earlier registration with the same
// functions.
void register_change_appliers();

// Registers with periods how the year-end stores and removes its closing and opening bookings:
// through the booking storage, which reads the periods and so sits above them. May run again.
void register_generated_bookings();

}  // namespace korvanta::app

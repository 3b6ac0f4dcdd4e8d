#pragma once
// Wires what an approval releases to the areas that own the rows: the held master-data changes
// of ledger accounts, relations, journals and companies, and the posting of released bookings;
// and the booking checks whose findings a booking's answer lists.

namespace korvanta::app {

// Registers every area's applier with approvals and the checks with journal; may run again (a
// later server in the same process), which replaces the earlier registration with the same
// functions.
void register_change_appliers();

}  // namespace korvanta::app

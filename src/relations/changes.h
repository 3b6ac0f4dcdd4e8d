#pragma once
// A company's relations as master data under the approval gate: what the gated create, update
// and delete of a relation do, and how an approved held change is carried out.

#include <string>
#include <string_view>

#include "approvals/master_data.h"
#include "relations/relation.h"

namespace korvanta::relations {

// Create: the relation's checks, then AlreadyExists for a taken id, then the insert. Update:
// the checks and the rewrite of the relation with its bank accounts. Delete: NotFound for a
// relation that does not exist, the id alone goes to the approvers, and a relation that booking
// lines use stays (Validation).
extern const approvals::MasterData<Relation> kRelations;

// Carries out an approved relation change from its stored payload (its "id" and "name" only);
// registered with approvals at start-up for entity type "relation".
core::Status apply_relation_change(db::Executor& tx, std::string_view company_id,
                                   std::string_view operation, std::string_view id,
                                   std::string_view payload_json);

}  // namespace korvanta::relations

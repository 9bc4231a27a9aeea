// The canonical text of a status entity, so that two processes can tell whether their copies are
// equal: the type and key, every streamed attribute in id order, then every member of the event
// log in the log's own order (which both ends share, since it follows from the keys alone).
//
// The rule: the text depends on the entity's contents only, never on where it lives, so a source
// and its copy print the same text exactly when they hold the same state.
#pragma once

#include <Hostwatch/GeneralStatus.h>
#include <Zel/Dir.h>

#include <string>

namespace hwe2e {

std::string dumpStatus(Hostwatch::GeneralStatus const& s);
// Every status entry of `dir`, in name order, each under a line with its name.
std::string dumpDir(Zel::Dir const& dir);

}  // namespace hwe2e

/*
 * Turns each alternative of an ExecutionError into one line of text, picking the wording by which
 * alternative the variant holds and passing node ids and targets through quote_text.
 */
#include "core/execution/run_state.hpp"

#include <string>
#include <variant>

#include "core/json/overloaded.hpp"
#include "core/json/quoting.hpp"

namespace tovik {

std::string execution_error_text(const ExecutionError& error) {
    return std::visit(
        Overloaded{
            [](const execution_error::MappingFailed& e) {
                // Node id and target go through quote_text, while the reason is placed unquoted
                // inside parentheses; the source and expected type are left out of the text.
                return "mapping at node " + quote_text(e.node_id) + " could not produce target " +
                       quote_text(e.target) + " (" + e.reason + ")";
            },
            [](const execution_error::RoutingStopped& e) {
                return "routing stopped at node " + quote_text(e.node_id) + ": " + e.message;
            },
            [](const execution_error::AlreadyStarted&) { return std::string("execution has already started"); },
            [](const execution_error::UnknownTicket&) { return std::string("unknown or completed task ticket"); },
        },
        error);
}

}  // namespace tovik

#pragma once
// The one entry to the assessment: the structural checks, then the graph
// semantics, over JSON text or a value already read.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/assessment/issue.hpp"
#include "core/assessment/node_facts.hpp"
#include "core/json/lifetime_bound.hpp"
#include "core/json/value.hpp"

namespace tovik {

class ParseOutcome;

// What assessing one specification leaves: the specification as read (none when it was not
// read), the normalised issues, and the facts the structural walk recorded, which view the
// specification and from which a specification without issues is compiled. It has one owner:
// it moves but is never copied. The document and its facts are handed out only from a named
// outcome and go together; the issues own their texts and leave a temporary outcome by value.
class AssessOutcome {
public:
    // The issues alone, normalised: a specification that was never read.
    explicit AssessOutcome(IssueList issues);
    AssessOutcome(AssessOutcome&&) noexcept = default;
    AssessOutcome(const AssessOutcome&) = delete;
    AssessOutcome& operator=(const AssessOutcome&) = delete;
    ~AssessOutcome() = default;

    bool has_document() const noexcept { return read_.has_value(); }
    // The specification as read; null when it was not read or was released.
    const JsonDocument* document() const& noexcept TOVIK_LIFETIME_BOUND { return read_ ? &read_->document : nullptr; }
    const JsonDocument* document() const&& = delete;
    // The facts of the document; null exactly when the document is.
    const GraphFacts* facts() const& noexcept TOVIK_LIFETIME_BOUND { return read_ ? &read_->facts : nullptr; }
    const GraphFacts* facts() const&& = delete;

    const IssueList& issues() const& noexcept TOVIK_LIFETIME_BOUND { return issues_; }
    IssueList issues() && noexcept { return std::move(issues_); }
    const IssueList& issues() const&& = delete;

    // Frees the document, and with it the facts that view it; the issues stay.
    void release_document() noexcept { read_.reset(); }

private:
    struct Read {
        // Walks the document where it now lies, adding to `issues`.
        Read(JsonDocument taken, IssueList& issues);
        JsonDocument document;
        GraphFacts facts;
    };

    // The reading problems, then, when a document was read, the checks of it.
    AssessOutcome(std::optional<JsonDocument> document, IssueList issues);
    explicit AssessOutcome(ParseOutcome parsed);
    friend AssessOutcome assess_text(std::string_view text);
    friend AssessOutcome assess_text(std::string&& text);
    friend AssessOutcome assess_document(JsonDocument document);

    std::optional<Read> read_;
    IssueList issues_;
};

// Reads JSON text and assesses it; the issues are normalised. The document views
// `text`, which must outlive the outcome.
AssessOutcome assess_text(std::string_view text);
// The same, the outcome owning the text.
AssessOutcome assess_text(std::string&& text);
inline AssessOutcome assess_text(const char* text) { return assess_text(std::string_view(text)); }
// Assesses a document already read, which the outcome takes over.
AssessOutcome assess_document(JsonDocument document);

// Structural top level, node checks, then check_semantics once; issues in creation order, unsorted.
IssueList assess_value(const JsonValue& specification);
// The structural checks alone, appending to `issues`; returns the facts the walk
// gathered for the graph-semantic checks and the compiler. They view `specification`,
// which must outlive them: a temporary is refused.
GraphFacts check_structure(const JsonValue& specification, IssueList& issues);
GraphFacts check_structure(const JsonValue&& specification, IssueList& issues) = delete;

}  // namespace tovik

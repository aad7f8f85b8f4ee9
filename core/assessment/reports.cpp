/*
 * Turns an issue list into one of three report texts: plain lines, a JUnit XML test suite, or
 * GitHub workflow-command annotations. Each renderer escapes every field it writes with the escape
 * suited to its format. The text and JUnit renderers write a success report for an empty list,
 * while the annotation renderer writes nothing. render_report picks the renderer from the format.
 */
#include "core/assessment/reports.hpp"

namespace tovik {

namespace {

// An empty path means the document root, which is shown as "/".
std::string_view shown_path(const std::string& path) { return path.empty() ? std::string_view("/") : path; }

}  // namespace

std::string flatten_line_breaks(std::string_view text) {
    // Each CR and each LF becomes one space, so "a\r\nb" becomes "a  b" and a message never splits
    // a text report line.
    std::string flat(text);
    for (char& c : flat) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    return flat;
}

std::string escape_xml(std::string_view text) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
    std::string escaped;
    escaped.reserve(text.size());
    // Works byte by byte on UTF-8. Only the three-byte sequences for U+FFFE and U+FFFF are
    // recognised; every other multi-byte sequence is copied unchanged.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // U+FFFE and U+FFFF (EF BF BE, EF BF BF) are outside XML 1.0's characters as well.
        if (c == '\xEF' && i + 2 < text.size() && text[i + 1] == '\xBF' &&
            (text[i + 2] == '\xBE' || text[i + 2] == '\xBF')) {
            escaped += kReplacement;
            // Skips the two following bytes, which the replacement already covers.
            i += 2;
            continue;
        }
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            // Both quote kinds are escaped, so the result can go inside an attribute delimited by
            // either one as well as into element text.
            case '"': escaped += "&quot;"; break;
            case '\'': escaped += "&apos;"; break;
            case '\t':
            case '\n':
            // Tab, LF and CR are the only C0 controls XML 1.0 admits, so they are copied as they
            // are.
            case '\r': escaped += c; break;
            default:
                // XML 1.0 admits no other C0 control, not even as a character reference,
                // so one would make every consumer reject the whole document.
                if (static_cast<unsigned char>(c) < 0x20) {
                    escaped += kReplacement;
                } else {
                    escaped += c;
                }
        }
    }
    return escaped;
}

std::string escape_workflow_command(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
            // Percent is escaped so that a literal "%" in the text is not read as an escape, and
            // CR and LF would otherwise end the command line.
            case '%': escaped += "%25"; break;
            case '\r': escaped += "%0D"; break;
            case '\n': escaped += "%0A"; break;
            // Colon and comma separate a command's properties, so they are escaped in every field
            // written.
            case ':': escaped += "%3A"; break;
            case ',': escaped += "%2C"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

std::string render_text(const IssueList& issues) {
    // An empty list yields one line saying the assessment is valid.
    if (issues.empty()) return "Tovik assessment valid\n";
    std::string report;
    // Writes one line per issue in the form "CODE /path: message".
    for (const Issue& issue : issues) {
        report += issue.code;
        report += ' ';
        report += shown_path(issue.path);
        report += ": ";
        report += flatten_line_breaks(issue.message);
        report += '\n';
    }
    return report;
}

std::string render_junit_xml(const IssueList& issues) {
    static constexpr std::string_view kProlog = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    // With no issues the suite still holds one passing testcase, so it never reports zero tests.
    if (issues.empty()) {
        return std::string(kProlog) +
               "<testsuite name=\"tovik-assessment\" tests=\"1\" failures=\"0\">"
               "<testcase name=\"valid\"/></testsuite>";
    }
    const std::string count = std::to_string(issues.size());
    std::string document(kProlog);
    // Every issue becomes a failed testcase, so tests and failures both equal the issue count.
    document += "<testsuite name=\"tovik-assessment\" tests=\"" + count + "\" failures=\"" + count + "\">";
    for (const Issue& issue : issues) {
        const std::string code = escape_xml(issue.code);
        const std::string message = escape_xml(issue.message);
        // The testcase name joins code and path with a space; the message goes both into the
        // failure's attribute and into its body.
        document += "<testcase name=\"" + code + " " + escape_xml(issue.path) + "\">";
        document += "<failure type=\"" + code + "\" message=\"" + message + "\">" + message + "</failure>";
        document += "</testcase>";
    }
    document += "</testsuite>";
    return document;
}

std::string github_annotation_line(std::optional<std::string_view> source, const Issue& issue) {
    // Produces "::error title=CODE,file=SOURCE::MESSAGE at /path", with the file property only
    // when a source is given.
    std::string line = "::error title=" + escape_workflow_command(issue.code);
    if (source) line += ",file=" + escape_workflow_command(*source);
    line += "::" + escape_workflow_command(issue.message);
    line += " at " + escape_workflow_command(shown_path(issue.path));
    line += '\n';
    return line;
}

std::string render_github_annotations(const IssueList& issues, std::optional<std::string_view> source) {
    std::string lines;
    // An empty list gives an empty string.
    for (const Issue& issue : issues) lines += github_annotation_line(source, issue);
    return lines;
}

std::string render_report(const IssueList& issues, ReportFormat format, std::string_view source) {
    switch (format) {
        case ReportFormat::Junit: return render_junit_xml(issues);
        // The string_view converts to an engaged optional, so this path always writes a file
        // property.
        case ReportFormat::Github: return render_github_annotations(issues, source);
        // Text breaks out of the switch, and so does any value outside the three enumerators; both
        // reach render_text.
        case ReportFormat::Text: break;
    }
    return render_text(issues);
}

}  // namespace tovik

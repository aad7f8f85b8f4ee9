/*
 * Turns a Command description into a parse of an argument list, rendering every help, version and
 * error outcome as a ParseFailure text. parse first copies the definition through
 * with_parser_additions, which adds -h/--help, -V/--version where a version is set, and a `help`
 * subcommand wherever subcommands exist. It then runs one LevelParser per command level, starting
 * with the root. Each level consumes words until it ends, fails, or meets a subcommand name, which
 * makes parse descend to that subcommand with a longer usage prefix. A single Matches object is
 * shared across levels, but its values are cleared on each descent, so only the innermost level's
 * values are returned. Jaro similarity over code points ranks mistyped option and subcommand names
 * for the "similar ... exists" tips.
 */
#include "cli/internal/parser.hpp"

#include <algorithm>
#include <cstdint>
#include <set>
#include <utility>

#include "core/json/utf8.hpp"

namespace tovik::cli {

namespace {

// The similarity a candidate must strictly exceed to be suggested. For example "fromat" against
// "format" scores about 0.944, so it passes.
constexpr double kSimilarEnough = 0.7;

// ---------------------------------------------------------------------------
// What the parser adds to every definition.

// -h/--help and -V/--version: the long name is also the argument's id.
Arg parser_flag(const char* name, char short_name, const char* help, ArgAction action) {
    // The long name doubles as the id, so the level's set of taken arguments and any value map key
    // these flags as "help" and "version".
    Arg arg;
    arg.id = name;
    arg.help = help;
    arg.short_name = short_name;
    arg.long_name = name;
    arg.action = action;
    return arg;
}

// Marked help_command so with_parser_additions gives it no -h of its own. LevelParser::run
// intercepts this subcommand and help_of reads the following names directly, so the "subcommand"
// positional only shapes its usage and help text.
Command help_subcommand() {
    Command command;
    command.name = "help";
    command.about = "Print this message or the help of the given subcommand(s)";
    command.help_command = true;
    Arg names;
    names.id = "subcommand";
    names.help = "Print help for the subcommand(s)";
    names.value_name = "COMMAND";
    names.multiple = true;
    command.args.push_back(std::move(names));
    return command;
}

// The definition is the program's own small tree, so plain recursion is bounded.
Command with_parser_additions(const Command& definition) {
    // Works on a copy and recurses into the subcommands before appending `help`, so the help
    // subcommand is never wrapped. The added flags come after the definition's own args, so they
    // are listed last under Options, and find_long/find_short meet the definition's args first.
    Command command = definition;
    if (!command.help_command) command.args.push_back(parser_flag("help", 'h', "Print help", ArgAction::Help));
    if (!command.version.empty()) {
        command.args.push_back(parser_flag("version", 'V', "Print version", ArgAction::Version));
    }
    for (Command& sub : command.subcommands) sub = with_parser_additions(sub);
    if (!command.subcommands.empty()) command.subcommands.push_back(help_subcommand());
    return command;
}

// ---------------------------------------------------------------------------
// Forms of arguments as shown in help, usage and failures.

bool is_flag(const Arg& arg) { return arg.action != ArgAction::Set; }

// A required positional renders as "<NAME>" and an optional one as "[NAME]", with "..." added when
// it repeats; the help subcommand's argument shows as "[COMMAND]...".
std::string positional_form(const Arg& arg) {
    std::string form = arg.required ? "<" + arg.value_name + ">" : "[" + arg.value_name + "]";
    if (arg.multiple) form += "...";
    return form;
}

// "--format <FORMAT>", "--help", "<SPECIFICATION>".
std::string display_form(const Arg& arg) {
    if (arg.is_positional()) return positional_form(arg);
    // Prefers the long name; an option with only a short name shows as "-x".
    std::string form = arg.long_name.empty() ? std::string("-") + arg.short_name : "--" + arg.long_name;
    if (!is_flag(arg)) form += " <" + arg.value_name + ">";
    return form;
}

// "-f, --format <FORMAT>", "-h, --help", "<SPECIFICATION>".
std::string entry_form(const Arg& arg) {
    // Used in help listings, whereas display_form is used in usage lines and failures.
    if (arg.is_positional()) return positional_form(arg);
    std::string form;
    if (arg.short_name != '\0') {
        form = std::string("-") + arg.short_name;
        if (!arg.long_name.empty()) form += ", --" + arg.long_name;
    } else {
        // Four spaces stand in for the width of "-h, ", so long names line up whether or not an
        // option has a short letter.
        form = "    --" + arg.long_name;
    }
    if (!is_flag(arg)) form += " <" + arg.value_name + ">";
    return form;
}

// Comma-separated; an empty list gives an empty text.
std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) text += ", ";
        text += words[i];
    }
    return text;
}

// The help text, followed by the default and the possible values when the Arg has them.
std::string entry_description(const Arg& arg) {
    std::string text = arg.help;
    if (arg.default_value) text += " [default: " + *arg.default_value + "]";
    if (!arg.possible_values.empty()) text += " [possible values: " + joined(arg.possible_values) + "]";
    return text;
}

std::string possible_values_line(const std::vector<std::string>& values) {
    return "  [possible values: " + joined(values) + "]";
}

// ---------------------------------------------------------------------------
// Help, usage and failure texts.

struct Level {
    // Points into the wrapped tree that parse keeps alive for the whole parse.
    const Command* command;
    std::string usage_prefix;  // "{program}" or "{program} assess"
};

// Only optional value-taking options fold into " [OPTIONS]", while flags never appear in the line.
// Required options, then positionals, then the subcommand slot follow in that order. For example,
// a level with an optional --format and a required SPECIFICATION gives "prog [OPTIONS]
// <SPECIFICATION>".
std::string usage(const Level& level) {
    const Command& command = *level.command;
    std::string text = level.usage_prefix;
    const bool has_optional_option = std::any_of(command.args.begin(), command.args.end(), [](const Arg& arg) {
        return !arg.is_positional() && !is_flag(arg) && !arg.required;
    });
    if (has_optional_option) text += " [OPTIONS]";
    for (const Arg& arg : command.args)
        if (!arg.is_positional() && !is_flag(arg) && arg.required) text += " " + display_form(arg);
    for (const Arg& arg : command.args)
        if (arg.is_positional()) text += " " + display_form(arg);
    if (!command.subcommands.empty()) text += command.subcommand_required ? " <COMMAND>" : " [COMMAND]";
    return text;
}

using Entry = std::pair<std::string, std::string>;  // form, description

// Pads every form to the widest one plus two spaces. With the forms "-h, --help" (10 characters)
// and "-f, --format <FORMAT>" (21 characters), the first is followed by 13 spaces, so all
// descriptions start in the same column.
void append_section(std::string& text, std::string_view title, const std::vector<Entry>& entries) {
    if (entries.empty()) return;
    std::size_t width = 0;
    for (const Entry& entry : entries) width = std::max(width, entry.first.size());
    text += "\n";
    text += title;
    text += "\n";
    for (const Entry& entry : entries) {
        text += "  " + entry.first;
        text.append(width - entry.first.size() + 2, ' ');
        text += entry.second + "\n";
    }
}

// The about text, then usage, then Commands, Arguments and Options in that order; a section with
// no entries is left out entirely.
std::string help_text(const Level& level) {
    const Command& command = *level.command;
    std::string text;
    if (!command.about.empty()) text += command.about + "\n\n";
    text += "Usage: " + usage(level) + "\n";
    std::vector<Entry> commands, positionals, options;
    for (const Command& sub : command.subcommands) commands.emplace_back(sub.name, sub.about);
    for (const Arg& arg : command.args)
        (arg.is_positional() ? positionals : options).emplace_back(entry_form(arg), entry_description(arg));
    append_section(text, "Commands:", commands);
    append_section(text, "Arguments:", positionals);
    append_section(text, "Options:", options);
    return text;
}

struct FailureParts {
    std::string message;
    std::vector<std::string> detail_lines;  // right under the message
    std::vector<std::string> tips;
    bool show_usage = true;
};

// Layout: the "error:" line, the detail lines, a blank line and tips, the usage line if wanted,
// and always the closing "--help" hint.
ParseFailure failure(FailureKind kind, const Level& level, const FailureParts& parts) {
    std::string text = "error: " + parts.message + "\n";
    for (const std::string& line : parts.detail_lines) text += line + "\n";
    if (!parts.tips.empty()) {
        text += "\n";
        for (const std::string& tip : parts.tips) text += tip + "\n";
    }
    if (parts.show_usage) text += "\nUsage: " + usage(level) + "\n";
    text += "\nFor more information, try '--help'.\n";
    return ParseFailure{kind, std::move(text)};
}

std::string quoted_list(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += ", ";
        text += "'" + names[i] + "'";
    }
    return text;
}

// "a value is required ... but none was supplied": a missing value, or an empty one.
ParseFailure missing_value(const Level& level, const std::string& argument, const std::vector<std::string>& possible) {
    FailureParts parts;
    parts.message = "a value is required for '" + argument + "' but none was supplied";
    if (!possible.empty()) parts.detail_lines.push_back(possible_values_line(possible));
    // Value failures leave out the usage line and end with the "--help" hint alone.
    parts.show_usage = false;
    return failure(FailureKind::MissingValue, level, parts);
}

// Names the argument by its display form, e.g. "--format <FORMAT>", and shows its possible values.
ParseFailure missing_value(const Level& level, const Arg& arg) {
    return missing_value(level, display_form(arg), arg.possible_values);
}

ParseFailure invalid_value(const Level& level, const InvalidValue& refused) {
    // An empty text reads as no value at all.
    if (refused.value.empty()) return missing_value(level, refused.argument, refused.possible_values);
    FailureParts parts;
    parts.message = "invalid value '" + refused.value + "' for '" + refused.argument + "'";
    if (!refused.possible_values.empty()) parts.detail_lines.push_back(possible_values_line(refused.possible_values));
    // The suggestion comes from the argument's own check function, not from the similarity ranking
    // in this file.
    if (refused.suggestion) parts.tips.push_back("  tip: a similar value exists: '" + *refused.suggestion + "'");
    parts.show_usage = false;
    return failure(FailureKind::InvalidValue, level, parts);
}

// The first subcommand with exactly this name, or null; the pointer refers into the command's own
// vector.
const Command* subcommand_named(const Command& command, std::string_view name) {
    for (const Command& sub : command.subcommands)
        if (sub.name == name) return &sub;
    return nullptr;
}

std::vector<std::string> subcommand_names(const Command& command) {
    std::vector<std::string> names;
    for (const Command& sub : command.subcommands) names.push_back(sub.name);
    return names;
}

bool has_positionals(const Command& command) {
    return std::any_of(command.args.begin(), command.args.end(), [](const Arg& arg) { return arg.is_positional(); });
}

std::vector<std::string> long_names(const Command& command) {
    std::vector<std::string> longs;
    for (const Arg& arg : command.args)
        if (!arg.long_name.empty()) longs.push_back(arg.long_name);
    return longs;
}

// An option-looking word the level does not know. A long name gets the most
// similar long option of the level itself; failing that, a level with positionals
// shows how to pass the word as a value.
ParseFailure unknown_option(const Level& level, const std::string& word, std::optional<std::string_view> long_name) {
    // A short option passes no long name, so it never gets a similarity tip. The early return
    // keeps the "-- word" tip from being added after a similarity tip.
    FailureParts parts;
    parts.message = "unexpected argument '" + word + "' found";
    if (long_name) {
        if (auto similar = most_similar(*long_name, long_names(*level.command))) {
            parts.tips.push_back("  tip: a similar argument exists: '--" + *similar + "'");
            return failure(FailureKind::UnknownArgument, level, parts);
        }
    }
    if (has_positionals(*level.command)) {
        parts.tips.push_back("  tip: to pass '" + word + "' as a value, use '-- " + word + "'");
    }
    return failure(FailureKind::UnknownArgument, level, parts);
}

// Unlike value failures, this one keeps the usage line.
ParseFailure unexpected_value(const Level& level, const std::string& word) {
    FailureParts parts;
    parts.message = "unexpected argument '" + word + "' found";
    return failure(FailureKind::UnknownArgument, level, parts);
}

// help_of passes with_tips false, so "help <word>" failures carry no tips. similar_candidates
// orders names from least to most similar, so several matches are listed in that order.
ParseFailure unrecognized_subcommand(const Level& level, const std::string& word, bool with_tips) {
    FailureParts parts;
    parts.message = "unrecognized subcommand '" + word + "'";
    if (with_tips) {
        const std::vector<std::string> similar = similar_candidates(word, subcommand_names(*level.command));
        if (similar.size() == 1) {
            parts.tips.push_back("  tip: a similar subcommand exists: '" + similar.front() + "'");
        } else if (similar.size() > 1) {
            parts.tips.push_back("  tip: some similar subcommands exist: " + quoted_list(similar));
        }
    }
    return failure(FailureKind::UnrecognizedSubcommand, level, parts);
}

// The byte length of the UTF-8 character that starts at `at` (1 for a stray byte).
std::size_t character_length(std::string_view text, std::size_t at) {
    // A length of 0 means decode_utf8 found no valid character here. Taking one byte instead keeps
    // the caller's loop moving forward.
    char32_t point;
    const std::size_t length = decode_utf8(text, at, point);
    return length == 0 ? 1 : length;
}

// ---------------------------------------------------------------------------
// The parse of one level.
//
// The value of the latest option or positional stays pending until the next
// argument is taken on or the list ends: only then is it counted, checked for
// repetition and validated. A word that the level cannot place at all (an
// unknown option, a surplus value) is reported in its stead.

class LevelParser {
public:
    // Positionals are kept in declaration order; position_ indexes this list.
    LevelParser(Level level, Matches& matches) : level_(std::move(level)), matches_(matches) {
        for (const Arg& arg : level_.command->args)
            if (arg.is_positional()) positionals_.push_back(&arg);
    }

    // Consumes words from `next`; returns a failure, or none when the level is
    // complete (`descend` then names the chosen subcommand, if any).
    std::optional<ParseFailure> run(const std::vector<std::string>& args, std::size_t& next, const Command*& descend) {
        // Cleared up front so that a failure or the end of the list always reports no descent.
        descend = nullptr;
        while (next < args.size()) {
            const std::string& word = args[next++];
            if (!trailing_) {
                // Subcommand names are checked before anything else, even while an option awaits
                // its value. So "--format assess", where assess is a subcommand, makes resolve
                // report a missing value for --format.
                if (const Command* sub = subcommand_named(*level_.command, word)) {
                    if (sub->help_command) return help_of(args, next);
                    // The pending value is checked at this level before control passes to the
                    // subcommand.
                    if (auto stop = resolve()) return stop;
                    descend = sub;
                    return std::nullopt;
                }
                // From here on, every word, including "-x" and subcommand names, goes down the
                // positional path.
                if (word == "--") {
                    // An option still waiting keeps waiting: the next word is a positional.
                    trailing_ = true;
                    continue;
                }
                // Exactly "--" was handled above; "--" followed by anything is a long option.
                if (word.size() > 2 && word.compare(0, 2, "--") == 0) {
                    if (auto stop = long_option(word)) return stop;
                    continue;
                }
                // A lone "-" has size 1, so it falls through and is taken as a value or
                // positional.
                if (word.size() > 1 && word[0] == '-') {
                    if (auto stop = short_options(word)) return stop;
                    continue;
                }
                // Only a word that does not start with '-' can be a separate value. A value that
                // starts with '-' must be attached, as in "--format=-x" or "-f-x".
                if (awaiting_value_) {
                    pending_->value = word;
                    awaiting_value_ = false;
                    continue;
                }
            }
            // A positional may fill this slot even when an option was left waiting before "--";
            // resolve below then reports that option's missing value.
            if (position_ >= positionals_.size()) return misplaced_word(word);
            if (auto stop = resolve()) return stop;
            const Arg& arg = *positionals_[position_];
            // A repeating positional never advances position_, so every later plain word is taken
            // under the same id, each one replacing the stored value.
            if (!arg.multiple) ++position_;
            pending_ = Pending{&arg, word};
        }
        // The list ran out: the last pending value is settled in finish.
        return finish();
    }

    // True when the level took no argument of its own.
    bool took_nothing() const { return given_.empty(); }

private:
    // A value of none means an option is still waiting for its value.
    struct Pending {
        const Arg* arg;
        std::optional<std::string> value;
    };

    // The letter is one whole UTF-8 character, so a multi-byte letter never equals the one-byte
    // short name.
    const Arg* find_short(std::string_view letter) const {
        for (const Arg& arg : level_.command->args)
            if (arg.short_name != '\0' && letter.size() == 1 && letter[0] == arg.short_name) return &arg;
        return nullptr;
    }

    const Arg* find_long(std::string_view name) const {
        for (const Arg& arg : level_.command->args)
            if (!arg.long_name.empty() && arg.long_name == name) return &arg;
        return nullptr;
    }

    // A word with no place at this level; what was pending is dropped unchecked.
    ParseFailure misplaced_word(const std::string& word) const {
        // With subcommands and no positionals, a stray word is taken as a mistyped subcommand and
        // gets tips. After "--", a real subcommand name is only an unexpected argument.
        if (!level_.command->subcommands.empty()) {
            if (trailing_ && subcommand_named(*level_.command, word) != nullptr) return unexpected_value(level_, word);
            if (positionals_.empty()) return unrecognized_subcommand(level_, word, true);
        }
        return unexpected_value(level_, word);
    }

    std::optional<ParseFailure> long_option(const std::string& word) {
        // The name runs up to the first '=' and the value is everything after it. "--format="
        // attaches an empty value, and "--=x" looks up an empty name that no argument has.
        const std::size_t equals = word.find('=');
        const std::string name = word.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        std::optional<std::string> attached;
        if (equals != std::string::npos) attached = word.substr(equals + 1);
        const Arg* arg = find_long(name);
        if (arg == nullptr) return unknown_option(level_, "--" + name, std::string_view(name));
        // Help and version take no value, so "--help=x" fails with UnexpectedValue.
        if (is_flag(*arg)) {
            if (attached) {
                FailureParts parts;
                parts.message = "unexpected value '" + *attached + "' for '--" + name + "' found; no more were expected";
                return failure(FailureKind::UnexpectedValue, level_, parts);
            }
            return flag(*arg);
        }
        return option(*arg, attached);
    }

    std::optional<ParseFailure> short_options(const std::string& word) {
        // Only the first character after '-' is used. A flag ends the parse with help or version
        // text, and an option takes the rest of the word as its value.
        std::size_t i = 1;
        while (i < word.size()) {
            const std::size_t length = character_length(word, i);
            const std::string letter = word.substr(i, length);
            i += length;
            const Arg* arg = find_short(letter);
            if (arg == nullptr) return unknown_option(level_, "-" + letter, std::nullopt);
            if (is_flag(*arg)) return flag(*arg);
            // The rest of the word, after an optional "=", is the option's value.
            std::optional<std::string> attached;
            // "-fjson" and "-f=json" both attach "json"; "-f=" attaches an empty value.
            if (i < word.size()) attached = word.substr(word[i] == '=' ? i + 1 : i);
            return option(*arg, attached);
        }
        return std::nullopt;
    }

    // The pending value is settled first, so "--format --help" fails with a missing value for
    // --format instead of showing help.
    std::optional<ParseFailure> flag(const Arg& arg) {
        if (auto stop = resolve()) return stop;
        if (arg.action == ArgAction::Help) return ParseFailure{FailureKind::DisplayHelp, help_text(level_)};
        // The version text uses the name and version of the level where -V was given.
        return ParseFailure{FailureKind::DisplayVersion, level_.command->name + " " + level_.command->version + "\n"};
    }

    std::optional<ParseFailure> option(const Arg& arg, const std::optional<std::string>& attached) {
        if (auto stop = resolve()) return stop;
        // An attached value is taken at once; otherwise the option waits for the next word.
        if (attached) return take(arg, *attached);
        pending_ = Pending{&arg, std::nullopt};
        awaiting_value_ = true;
        return std::nullopt;
    }

    // The pending entry is cleared before take runs, so a failure leaves nothing stale behind.
    std::optional<ParseFailure> resolve() {
        if (!pending_) return std::nullopt;
        Pending pending = *std::exchange(pending_, std::nullopt);
        awaiting_value_ = false;
        if (!pending.value) return missing_value(level_, *pending.arg);
        return take(*pending.arg, *pending.value);
    }

    // One occurrence of an argument with its value.
    std::optional<ParseFailure> take(const Arg& arg, const std::string& value) {
        // The id is recorded before the value is checked. For example, "--format a --format b"
        // fails on the second occurrence with ArgumentConflict, unless the argument may repeat.
        if (!given_.insert(arg.id).second && !arg.multiple) {
            FailureParts parts;
            parts.message = "the argument '" + display_form(arg) + "' cannot be used multiple times";
            return failure(FailureKind::ArgumentConflict, level_, parts);
        }
        // With allow_empty false, "--format=" or "" fails as a missing value, not as an invalid
        // one.
        if (value.empty() && !arg.allow_empty) return missing_value(level_, arg);
        if (arg.check != nullptr) {
            if (auto refused = arg.check(value)) return invalid_value(level_, *refused);
        }
        matches_.values[arg.id] = value;
        return std::nullopt;
    }

    // The words after `help` name the subcommand whose help is asked for.
    std::optional<ParseFailure> help_of(const std::vector<std::string>& args, std::size_t& next) {
        // Each name must be a subcommand of the previous target, looked up in the wrapped tree. A
        // bare "help" shows this level's help, and "help help" shows the help subcommand's own
        // help.
        Level target = level_;
        while (next < args.size()) {
            const std::string& name = args[next++];
            const Command* found = subcommand_named(*target.command, name);
            if (found == nullptr) return unrecognized_subcommand(target, name, false);
            target = Level{found, target.usage_prefix + " " + name};
        }
        return ParseFailure{FailureKind::DisplayHelp, help_text(target)};
    }

    // A level that has subcommands skips the required-argument check and the defaults. parse then
    // decides between returning the matches, showing help on empty, and reporting a missing
    // subcommand.
    std::optional<ParseFailure> finish() {
        if (auto stop = resolve()) return stop;
        if (!level_.command->subcommands.empty()) return std::nullopt;  // the caller decides
        std::vector<std::string> missing;
        for (const Arg& arg : level_.command->args)
            if (arg.required && matches_.values.count(arg.id) == 0) missing.push_back("  " + display_form(arg));
        if (!missing.empty()) {
            FailureParts parts;
            parts.message = "the following required arguments were not provided:";
            parts.detail_lines = std::move(missing);
            return failure(FailureKind::MissingRequired, level_, parts);
        }
        for (const Arg& arg : level_.command->args)
            if (arg.default_value && matches_.values.count(arg.id) == 0) matches_.values[arg.id] = *arg.default_value;
        return std::nullopt;
    }

    Level level_;
    Matches& matches_;
    std::vector<const Arg*> positionals_;
    // Index into positionals_ of the next positional to fill.
    std::size_t position_ = 0;
    std::optional<Pending> pending_;
    bool awaiting_value_ = false;  // the pending option has no value yet
    // Set once "--" has been seen at this level.
    bool trailing_ = false;
    std::set<std::string, std::less<>> given_;  // arguments taken at this level
};

// Code points of a text; a byte that is not part of valid UTF-8 stands for itself.
std::vector<std::uint32_t> code_points(std::string_view text) {
    std::vector<std::uint32_t> points;
    points.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t point;
        const std::size_t length = decode_utf8(text, i, point);
        if (length == 0) {
            // Outside the code point range: never equal to a real character.
            points.push_back(0x110000u + static_cast<unsigned char>(text[i]));
            ++i;
            continue;
        }
        points.push_back(point);
        i += length;
    }
    return points;
}

}  // namespace

// ---------------------------------------------------------------------------

ParseResult parse(const Command& definition, const std::vector<std::string>& args) {
    // Levels point into this local copy, which lives until parse returns.
    const Command root = with_parser_additions(definition);
    const std::string program = program_name(args, definition.name);
    Level level{&root, program};

    Matches matches;
    // Index 0 is the program path, which only supplies the program name.
    std::size_t next = 1;
    for (;;) {
        // A fresh parser per level, sharing the one Matches.
        LevelParser parser(level, matches);
        const Command* descend = nullptr;
        if (auto stop = parser.run(args, next, descend)) return *std::move(stop);
        if (descend == nullptr) {
            // Nothing of this level's own given (an empty list, or only "--"): its help instead.
            if (level.command->help_on_empty && parser.took_nothing()) {
                return ParseFailure{FailureKind::HelpOnEmpty, help_text(level)};
            }
            if (!level.command->subcommands.empty() && level.command->subcommand_required) {
                FailureParts parts;
                // The message names the root program even when the missing subcommand belongs to a
                // nested level.
                parts.message = "'" + program + "' requires a subcommand but one was not provided";
                parts.detail_lines.push_back("  [subcommands: " + joined(subcommand_names(*level.command)) + "]");
                return failure(FailureKind::MissingSubcommand, level, parts);
            }
            return matches;
        }
        // The chain of subcommands grows and the earlier level's values are dropped. The usage
        // prefix becomes, e.g., "prog assess".
        matches.subcommands.push_back(descend->name);
        matches.values.clear();
        level = Level{descend, level.usage_prefix + " " + descend->name};
    }
}

// Splits on '/' only, and the "<=" bound lets the final component be read too. For example,
// "./bin/tovik/" yields "tovik", while "/", "" and "a/.." fall back.
std::string program_name(const std::vector<std::string>& args, std::string_view fallback) {
    if (args.empty()) return std::string(fallback);
    // The last component that is neither empty nor ".", as a path reads; ".." names no file.
    std::string_view path = args.front();
    std::string_view last;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        std::string_view component = path.substr(start, slash - start);
        if (!component.empty() && component != ".") last = component;
        start = slash + 1;
    }
    if (last.empty() || last == "..") return std::string(fallback);
    return std::string(last);
}

// Each character of a is greedily matched to the first unmatched equal character of b within the
// window. For "fromat" against "format": 6 matches, 2 out of order, giving 1 transposition and (1
// + 1 + 5/6) / 3 ≈ 0.944.
double jaro_similarity(std::string_view a_text, std::string_view b_text) {
    const std::vector<std::uint32_t> a = code_points(a_text);
    const std::vector<std::uint32_t> b = code_points(b_text);
    if (a.empty() && b.empty()) return 1.0;
    if (a.empty() || b.empty()) return 0.0;
    // The window is half the longer length minus one, at least 0; lengths 6 give a window of 2,
    // and length 1 gives 0.
    std::size_t window = std::max(a.size(), b.size()) / 2;
    window = window > 0 ? window - 1 : 0;
    std::vector<bool> a_matched(a.size(), false);
    std::vector<bool> b_matched(b.size(), false);
    std::size_t matches = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::size_t low = i > window ? i - window : 0;
        const std::size_t high = std::min(b.size(), i + window + 1);
        for (std::size_t j = low; j < high; ++j) {
            if (!b_matched[j] && a[i] == b[j]) {
                a_matched[i] = true;
                b_matched[j] = true;
                ++matches;
                break;
            }
        }
    }
    if (matches == 0) return 0.0;
    // Half the matched characters that stand in a different order, rounded down.
    std::size_t out_of_order = 0;
    // Walks b's matched characters in order alongside a's.
    std::size_t j = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!a_matched[i]) continue;
        while (!b_matched[j]) ++j;
        if (a[i] != b[j]) ++out_of_order;
        ++j;
    }
    const double m = static_cast<double>(matches);
    // Integer division: 3 out-of-order characters count as 1 transposition.
    const double transpositions = static_cast<double>(out_of_order / 2);
    return (m / static_cast<double>(a.size()) + m / static_cast<double>(b.size()) + (m - transpositions) / m) / 3.0;
}

// Keeps only candidates strictly above the threshold. The stable ascending sort keeps equal scores
// in candidate order.
std::vector<std::string> similar_candidates(std::string_view word, const std::vector<std::string>& candidates) {
    std::vector<std::pair<double, std::string>> scored;
    for (const std::string& candidate : candidates) {
        const double similarity = jaro_similarity(word, candidate);
        if (similarity > kSimilarEnough) scored.emplace_back(similarity, candidate);
    }
    std::stable_sort(scored.begin(), scored.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<std::string> names;
    for (auto& entry : scored) names.push_back(std::move(entry.second));
    return names;
}

std::optional<std::string> most_similar(std::string_view word, const std::vector<std::string>& candidates) {
    std::vector<std::string> similar = similar_candidates(word, candidates);
    if (similar.empty()) return std::nullopt;
    // The last entry is the most similar one, and on a tie it is the later candidate.
    return std::move(similar.back());
}

}  // namespace tovik::cli

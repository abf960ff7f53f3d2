/*
 * Turns the text of a script into a result in three passes: each line is cut into tokens, a parser
 * builds a tree of statements from the lines, and the tree is run against the ScriptTrash the
 * caller hands in. A pass starts only when the one before it ended without a failure, so no
 * command reaches the Trash while a syntax error stands. The lines carry their position in the
 * source along, which is how messages of the first two passes can name it. Values stay ScriptValue
 * throughout and become text only in the two functions at the end.
 */
#include "trash/finder_script.h"

#include <cctype>
#include <charconv>
#include <memory>
#include <utility>

namespace kelvary {

namespace {

// ---- Lexing -------------------------------------------------------------------------------------

enum class TokenType { kWord, kInteger, kString, kOpenBrace, kCloseBrace, kComma };

// text is filled for braces, commas and integers too, because the parser's messages quote it; an
// integer keeps its spelling from the source. integer means something only for kInteger.
struct Token {
    TokenType type = TokenType::kWord;
    std::string text;  // words lower-cased; strings without quotes and escapes resolved
    std::int64_t integer = 0;
};

// Holds at least one token: lines left empty by lexing are dropped before parsing. number counts
// from 1 over all lines of the source, the dropped ones included.
struct Line {
    int number = 0;
    std::vector<Token> tokens;
};

Failure SyntaxError(int line, const std::string& what) {
    return Failure{"syntax error on line " + std::to_string(line) + ": " + what};
}

// The cast is needed because isalnum is undefined for a negative char other than EOF, which a byte
// above 0x7f is where char is signed.
bool IsWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// Takes one line without its line feed; a carriage return counts as a blank, so sources with CRLF
// endings work. The comment test wants two dashes, which leaves -5 to the number branch while --5
// is a comment. A string is consumed whole by its own branch, so dashes or braces inside quotes
// are plain text. A line of blanks or a comment gives no tokens, which is not a failure.
Result<std::vector<Token>> LexLine(std::string_view text, int number) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (text.substr(i, 2) == "--") {
            break;
        } else if (c == '{' || c == '}' || c == ',') {
            tokens.push_back({c == '{'   ? TokenType::kOpenBrace
                              : c == '}' ? TokenType::kCloseBrace
                                         : TokenType::kComma,
                              std::string(1, c), 0});
            ++i;
        } else if (c == '"') {
            std::string value;
            ++i;
            bool closed = false;
            while (i < text.size()) {
                char d = text[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                // After a backslash n, t and r become control characters and any other character
                // stands for itself, so an escaped quote does not end the string. A backslash that
                // is last on the line is kept as text, and the string then fails as not closed.
                if (d == '\\' && i < text.size()) {
                    const char e = text[i++];
                    d = e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
                }
                value += d;
            }
            if (!closed) return SyntaxError(number, "a string is not closed");
            tokens.push_back({TokenType::kString, std::move(value), 0});
        } else if (std::isdigit(static_cast<unsigned char>(c)) != 0 ||
                   (c == '-' && i + 1 < text.size() &&
                    std::isdigit(static_cast<unsigned char>(text[i + 1])) != 0)) {
            // The first character, a digit or a minus with a digit behind it, was checked by the
            // branch condition, so the scan starts behind it.
            std::size_t end = i + 1;
            while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])) != 0) {
                ++end;
            }
            std::int64_t value = 0;
            // from_chars reads the minus itself, and only digits follow, so range is all that can
            // fail here: 9223372036854775807 passes, one more is refused.
            const auto [ptr, ec] = std::from_chars(text.data() + i, text.data() + end, value);
            if (ec != std::errc() || ptr != text.data() + end) {
                return SyntaxError(number, "the number " + std::string(text.substr(i, end - i)) +
                                               " is out of range");
            }
            // Without this check 12ab would be read as the integer 12 followed by the word ab.
            if (end < text.size() && IsWordChar(text[end])) {
                return SyntaxError(number, "a number runs into a word");
            }
            tokens.push_back({TokenType::kInteger, std::string(text.substr(i, end - i)), value});
            i = end;
        } else if (IsWordChar(c)) {
            std::size_t end = i;
            std::string word;
            while (end < text.size() && IsWordChar(text[end])) {
                // Lower-casing here lets the parser compare with lower-case words only: Tell and
                // TELL both match "tell".
                word += static_cast<char>(std::tolower(static_cast<unsigned char>(text[end])));
                ++end;
            }
            tokens.push_back({TokenType::kWord, std::move(word), 0});
            i = end;
        } else {
            return SyntaxError(number, std::string("unexpected character '") + c + "'");
        }
    }
    return tokens;
}

// ---- Parsing ------------------------------------------------------------------------------------

// Blocks and lists are parsed, run, compared and freed by recursion; past this depth a script is
// refused, so that no script can exhaust the stack.
constexpr int kMaxNesting = 64;

Failure TooDeep(int line) {
    return SyntaxError(
        line, "blocks and lists are nested more than " + std::to_string(kMaxNesting) + " deep");
}

// Run switches over these kinds without a default, so a new kind needs a case there; otherwise its
// statement would do nothing and leave the previous value standing.
enum class StatementKind { kCount, kOpen, kActivate, kEmpty, kSetWarns, kReturn, kValue, kTell };

struct Statement {
    StatementKind kind = StatementKind::kValue;
    ScriptValue value;            // kSetWarns (a bool), kReturn and kValue
    std::vector<Statement> body;  // kTell
};

// Recursive descent, good for one pass over one script. Nested ParseBlock calls share next_, so
// when an inner block returns, the outer one goes on behind its "end tell". Statements and
// expressions are parsed from the tokens of a single line, so a list cannot run over several
// lines.
class Parser {
public:
    explicit Parser(std::vector<Line> lines) : lines_(std::move(lines)) {}

    Result<std::vector<Statement>> ParseScript() {
        return ParseBlock(/*in_finder=*/false, /*opened_on=*/0, /*depth=*/0);
    }

private:
    // Statements up to "end tell" (inside a block) or the end of the script; depth is the number
    // of blocks around them.
    Result<std::vector<Statement>> ParseBlock(bool in_finder, int opened_on, int depth) {
        std::vector<Statement> statements;
        while (next_ < lines_.size()) {
            // next_ moves on before the line is looked at, so a block opened here starts reading
            // at the following line. The reference stays good through the recursion because lines_
            // does not change while parsing.
            const Line& line = lines_[next_++];
            const std::vector<Token>& t = line.tokens;
            // A bare "end" closes a block as well. in_finder also serves as "inside a block",
            // since Finder is the only application accepted.
            if (IsWords(t, {"end", "tell"}) || IsWords(t, {"end"})) {
                if (!in_finder) return SyntaxError(line.number, "\"end tell\" without \"tell\"");
                return statements;
            }
            if (t.size() >= 3 && IsWord(t[0], "tell") && IsWord(t[1], "application")) {
                if (t[2].type != TokenType::kString) {
                    return SyntaxError(line.number, "an application name must be a string");
                }
                // Strings keep their case, so "finder" is refused here although the keywords
                // around it may be written in any case.
                if (t[2].text != "Finder") {
                    return SyntaxError(line.number,
                                       "the application \"" + t[2].text + "\" is not known here");
                }
                // depth is 0 for an outermost block, so 64 nested blocks pass and the 65th, met at
                // depth 64, is refused.
                if (depth == kMaxNesting) return TooDeep(line.number);
                Statement tell{StatementKind::kTell, {}, {}};
                if (t.size() == 3) {
                    auto body = ParseBlock(/*in_finder=*/true, line.number, depth + 1);
                    if (!body) return body.failure();
                    tell.body = std::move(body.value());
                } else {
                    if (!IsWord(t[3], "to") || t.size() == 4) {
                        return SyntaxError(line.number, "expected \"to\" and a command");
                    }
                    // The one-line form hands over the tokens behind "to" and needs no "end tell".
                    // ParseStatement knows no "tell", so a second one cannot follow on the same
                    // line. The single statement becomes the body, and Run treats both forms
                    // alike.
                    auto one =
                        ParseStatement({t.begin() + 4, t.end()}, true, line.number, depth + 1);
                    if (!one) return one.failure();
                    tell.body.push_back(std::move(one.value()));
                }
                statements.push_back(std::move(tell));
                continue;
            }
            auto statement = ParseStatement(t, in_finder, line.number, depth);
            if (!statement) return statement.failure();
            statements.push_back(std::move(statement.value()));
        }
        // The lines ran out inside a block. The message names the line of the "tell"; with several
        // blocks open it is the innermost one, which fails first.
        if (in_finder) {
            return SyntaxError(opened_on, "\"tell\" is never closed with \"end tell\"");
        }
        return statements;
    }

    // Tries the fixed commands, then "set warns", and takes what is left as an expression with or
    // without "return". The Finder check comes after a match, so that its message can name the
    // command.
    static Result<Statement> ParseStatement(const std::vector<Token>& t, bool in_finder, int number,
                                            int depth) {
        struct Command {
            std::vector<const char*> words;
            StatementKind kind;
        };
        static const Command kCommands[] = {
            {{"count", "of", "items", "in", "trash"}, StatementKind::kCount},
            {{"open", "trash"}, StatementKind::kOpen},
            {{"activate"}, StatementKind::kActivate},
            {{"empty", "trash"}, StatementKind::kEmpty},
        };
        for (const Command& command : kCommands) {
            if (!IsWords(t, command.words)) continue;
            if (!in_finder) return OutsideFinder(number, command.words.front());
            return Statement{command.kind, {}, {}};
        }
        // The size is tested first because the range of seven words would otherwise reach past a
        // shorter line. The eighth token is judged apart, to give a wrong setting its own message.
        if (t.size() == 8 && IsWords({t.begin(), t.begin() + 7},
                                     {"set", "warns", "before", "emptying", "of", "trash", "to"})) {
            if (!in_finder) return OutsideFinder(number, "set");
            if (IsWord(t[7], "true") || IsWord(t[7], "false")) {
                return Statement{StatementKind::kSetWarns, {IsWord(t[7], "true")}, {}};
            }
            return SyntaxError(number, "expected true or false");
        }
        // at is the cursor that ParseExpression moves on. For "return 5 6" it goes from 1 to 2,
        // short of the 3 tokens, and the message quotes 6.
        std::size_t at = 0;
        StatementKind kind = StatementKind::kValue;
        if (!t.empty() && IsWord(t[0], "return")) {
            kind = StatementKind::kReturn;
            at = 1;
        }
        if (at == t.size()) {
            if (kind == StatementKind::kReturn) {
                return SyntaxError(number, "\"return\" without a value");
            }
            return SyntaxError(number, "empty statement");
        }
        auto value = ParseExpression(t, at, number, depth);
        if (!value) return value.failure();
        if (at != t.size()) {
            return SyntaxError(number, "unexpected \"" + t[at].text + "\" after the value");
        }
        return Statement{kind, std::move(value.value()), {}};
    }

    // Reads one value starting at t[at] and leaves at just behind it. Lists add to the depth of
    // the blocks around them: 64 nested lists pass outside any block, 63 inside one "tell".
    static Result<ScriptValue> ParseExpression(const std::vector<Token>& t, std::size_t& at,
                                               int number, int depth) {
        if (at >= t.size()) return SyntaxError(number, "a value is missing");
        const Token& token = t[at++];
        switch (token.type) {
            case TokenType::kInteger:
                return ScriptValue{token.integer};
            case TokenType::kString:
                return ScriptValue{token.text};
            case TokenType::kOpenBrace: {
                if (depth == kMaxNesting) return TooDeep(number);
                ScriptList items;
                // The empty list is handled apart because the loop below wants a value first. For
                // the same reason {1,} is an error: after the comma a value must follow.
                if (at < t.size() && t[at].type == TokenType::kCloseBrace) {
                    ++at;
                    return ScriptValue{std::move(items)};
                }
                for (;;) {
                    auto item = ParseExpression(t, at, number, depth + 1);
                    if (!item.ok()) return item;
                    items.push_back(std::move(item.value()));
                    if (at < t.size() && t[at].type == TokenType::kComma) {
                        ++at;
                        continue;
                    }
                    if (at < t.size() && t[at].type == TokenType::kCloseBrace) {
                        ++at;
                        return ScriptValue{std::move(items)};
                    }
                    return SyntaxError(number, "a list is not closed with \"}\"");
                }
            }
            case TokenType::kWord:
                if (token.text == "true" || token.text == "false") {
                    return ScriptValue{token.text == "true"};
                }
                if (token.text == "missing" && at < t.size() && IsWord(t[at], "value")) {
                    ++at;
                    return ScriptValue{MissingValue{}};
                }
                return SyntaxError(number, "the word \"" + token.text + "\" is not understood");
            default:
                return SyntaxError(number, "unexpected \"" + token.text + "\"");
        }
    }

    static Failure OutsideFinder(int number, const char* word) {
        return SyntaxError(number, std::string("\"") + word +
                                       "\" is understood only inside tell application \"Finder\"");
    }

    static bool IsWord(const Token& token, const char* word) {
        return token.type == TokenType::kWord && token.text == word;
    }

    // The whole line must match, word for word and in length; a quoted "trash" is a string token
    // and does not match the word.
    static bool IsWords(const std::vector<Token>& t, const std::vector<const char*>& words) {
        if (t.size() != words.size()) return false;
        for (std::size_t i = 0; i < t.size(); ++i) {
            if (!IsWord(t[i], words[i])) return false;
        }
        return true;
    }

    std::vector<Line> lines_;
    std::size_t next_ = 0;
};

// ---- Running ------------------------------------------------------------------------------------

struct Outcome {
    std::optional<ScriptValue> value;
    // Set by "return", and passed up so that the enclosing blocks stop too.
    bool returned = false;
};

// Each statement sets or clears the value, so the last one run decides the result: a count
// followed by "open trash" gives none. A failure ends the run at once, and what earlier commands
// did stays done.
Result<Outcome> Run(const std::vector<Statement>& statements, ScriptTrash& trash) {
    Outcome outcome;
    for (const Statement& s : statements) {
        switch (s.kind) {
            case StatementKind::kCount: {
                auto count = trash.CountItems();
                if (!count) return count.failure();
                outcome.value = ScriptValue{count.value()};
                break;
            }
            case StatementKind::kOpen:
                KELVARY_TRY(trash.Open());
                outcome.value.reset();
                break;
            case StatementKind::kActivate:
                // Opening the Trash already brings the file manager forward.
                outcome.value.reset();
                break;
            case StatementKind::kEmpty:
                KELVARY_TRY(trash.Empty());
                outcome.value.reset();
                break;
            case StatementKind::kSetWarns:
                // File managers here have no such setting; the statement's value is the one set.
                outcome.value = s.value;
                break;
            case StatementKind::kReturn:
                outcome.value = s.value;
                outcome.returned = true;
                return outcome;
            case StatementKind::kValue:
                outcome.value = s.value;
                break;
            case StatementKind::kTell: {
                auto inner = Run(s.body, trash);
                if (!inner.ok()) return inner;
                // The block's outcome replaces the one so far even when it has no value, so an
                // empty block clears the value of the statement before it.
                outcome = std::move(inner.value());
                if (outcome.returned) return outcome;
                break;
            }
        }
    }
    return outcome;
}

}  // namespace

Result<std::optional<ScriptValue>> RunFinderScript(std::string_view source, ScriptTrash& trash) {
    std::vector<Line> lines;
    int number = 0;
    std::size_t start = 0;
    // With <= an empty source still makes one pass, over one empty line, and so does the empty
    // rest behind a final line feed. start = end + 1 then passes the size and ends the loop.
    while (start <= source.size()) {
        std::size_t end = source.find('\n', start);
        if (end == std::string_view::npos) end = source.size();
        ++number;
        auto tokens = LexLine(source.substr(start, end - start), number);
        if (!tokens) return tokens.failure();
        if (!tokens->empty()) lines.push_back({number, std::move(tokens.value())});
        start = end + 1;
    }
    Parser parser(std::move(lines));
    auto statements = parser.ParseScript();
    if (!statements) return statements.failure();
    auto outcome = Run(statements.value(), trash);
    if (!outcome) return outcome.failure();
    return std::move(outcome->value);
}

std::optional<std::string> ScriptStringValue(const ScriptValue& value) {
    if (const auto* i = std::get_if<std::int64_t>(&value.v)) return std::to_string(*i);
    if (const auto* s = std::get_if<std::string>(&value.v)) return *s;
    if (const auto* b = std::get_if<bool>(&value.v)) return std::string(*b ? "true" : "false");
    return std::nullopt;
}

std::string FlattenScriptResult(const Result<std::optional<ScriptValue>>& result) {
    if (!result.ok() || !result.value().has_value()) return {};
    const ScriptValue& value = *result.value();
    const auto* list = std::get_if<ScriptList>(&value.v);
    // An empty list takes the single-value path, where a list has no text form and so gives the
    // empty text.
    if (list == nullptr || list->empty()) return ScriptStringValue(value).value_or("");
    std::string text;
    const std::size_t n = list->size();
    for (std::size_t i = 0; i < n; ++i) {
        const std::optional<std::string> item = ScriptStringValue((*list)[i]);
        // A skipped item adds no line feed of its own: {1, missing value, "b"} gives 1, a line
        // feed and b, while {1, missing value} ends in the line feed that followed the 1.
        if (!item) continue;
        text += *item;
        if (i + 1 != n) text += '\n';
    }
    return text;
}

}  // namespace kelvary

/*
 * Turns a settings file's text into a key tree, and a tree back into text. The text is a header
 * line, then for each key a line [\path] followed by value lines "name"=data or @=data, and
 * finally the line "; End". Data is a quoted string, dword: with hex digits, or a comma-separated
 * list of hex bytes that may continue on the following lines after a trailing backslash. Parsing
 * does not stop at a fault: it records the first damage with its line number, skips the bad line
 * and keeps every value it can read. A missing end line marks a file that was cut off.
 */
#include "platform/registry_text.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace orvane::platform {

namespace {

constexpr std::string_view kHeaderLine = "Orvane Registry Version 1.00";
constexpr std::string_view kEndLine = "; End";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// The longest a hex line may grow, measured from its start or from its two-space indent, before it
// is continued.
constexpr std::size_t kHexLineWidth = 78;

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::string_view trimRight(std::string_view s) {
    // '\r' is dropped too, so files with CRLF line ends read the same.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

std::string_view trimLeft(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    return s;
}

bool isControl(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
}

// A quoted text at the start of `s`, with \\ and \" escaped; `s` is left behind its closing
// quote. Nothing if it is not well formed.
std::optional<std::string> takeQuoted(std::string_view& s) {
    if (!s.starts_with('"')) {
        return std::nullopt;
    }
    std::string text;
    for (std::size_t i = 1; i < s.size(); ++i) {
        if (s[i] == '"') {
            s.remove_prefix(i + 1);
            return text;
        }
        if (s[i] == '\\') {
            if (i + 1 == s.size() || (s[i + 1] != '\\' && s[i + 1] != '"')) {
                return std::nullopt;
            }
            ++i;
        }
        text += s[i];
    }
    return std::nullopt;
}

// An unsigned hexadecimal number of 1 to 8 digits that is the whole of `s`.
std::optional<std::uint32_t> parseHexNumber(std::string_view s) {
    // Eight digits at most fit in 32 bits, so the multiply below cannot overflow; dword: with nine
    // digits fails.
    if (s.empty() || s.size() > 8) {
        return std::nullopt;
    }
    std::uint32_t number = 0;
    for (char c : s) {
        const int digit = hexDigit(c);
        if (digit < 0) {
            return std::nullopt;
        }
        number = number * 16 + static_cast<std::uint32_t>(digit);
    }
    return number;
}

// "00,1f,..." (possibly empty) as bytes.
std::optional<std::vector<std::uint8_t>> parseHexBytes(std::string_view s) {
    std::vector<std::uint8_t> bytes;
    if (s.empty()) {
        return bytes;
    }
    while (true) {
        // Each byte is exactly two digits, and commas come only between bytes. "0a,ff" gives {10,
        // 255}, while "a,ff", "0a,,ff" and "0a," fail.
        if (s.size() < 2 || hexDigit(s[0]) < 0 || hexDigit(s[1]) < 0) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<std::uint8_t>(hexDigit(s[0]) * 16 + hexDigit(s[1])));
        s.remove_prefix(2);
        if (s.empty()) {
            return bytes;
        }
        if (s.front() != ',' || s.size() == 1) {
            return std::nullopt;
        }
        s.remove_prefix(1);
    }
}

// The data after '=' on a value line; `reason` says what is wrong when nothing comes back.
std::optional<RegistryValue> parseData(std::string_view data, std::string& reason) {
    RegistryValue value;
    if (data.starts_with('"')) {
        std::optional<std::string> text = takeQuoted(data);
        if (!text || !data.empty()) {
            reason = "string value not closed properly";
            return std::nullopt;
        }
        // A string value "abc" is stored as the four bytes 61 62 63 00.
        value.type = kRegString;
        value.data.assign(text->begin(), text->end());
        value.data.push_back(0);
        return value;
    }
    if (data.starts_with("dword:")) {
        const std::optional<std::uint32_t> number = parseHexNumber(data.substr(6));
        if (!number) {
            reason = "dword value is not 1 to 8 hexadecimal digits";
            return std::nullopt;
        }
        value.type = kRegInteger;
        // The bytes go least significant first: dword:00000102 gives 02 01 00 00.
        for (int shift = 0; shift < 32; shift += 8) {
            value.data.push_back(static_cast<std::uint8_t>(*number >> shift));
        }
        return value;
    }
    std::size_t colon = std::string_view::npos;
    if (data.starts_with("hex:")) {
        value.type = kRegBinary;
        // colon is the index of the ':' after which the bytes begin. For hex(7):00 the "):" is at
        // 5, so colon is 6 and the bytes are read from 7.
        colon = 3;
    } else if (data.starts_with("hex(")) {
        const std::size_t close = data.find("):");
        const std::optional<std::uint32_t> type = close == std::string_view::npos
                                                      ? std::nullopt
                                                      : parseHexNumber(data.substr(4, close - 4));
        if (!type) {
            reason = "hex value type is not hex(n):";
            return std::nullopt;
        }
        // The type number is read in hex, as formatValue writes it, and any 32-bit type is kept as
        // read.
        value.type = *type;
        colon = close + 1;
    } else {
        reason = "value is not a string, dword or hex";
        return std::nullopt;
    }
    std::optional<std::vector<std::uint8_t>> bytes = parseHexBytes(data.substr(colon + 1));
    if (!bytes) {
        reason = "hex value is not a list of two-digit bytes";
        return std::nullopt;
    }
    value.data = std::move(*bytes);
    return value;
}

std::string quote(std::string_view text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + '"';
}

// A string value that can be written as quoted text: one terminating zero and no control
// characters before it.
bool isPlainString(const RegistryValue& value) {
    // The check stops before the final zero. A zero inside the text counts as a control character,
    // so such a string is written as hex(1): and reads back byte for byte.
    return value.type == kRegString && !value.data.empty() && value.data.back() == 0 &&
           std::none_of(value.data.begin(), value.data.end() - 1,
                        [](std::uint8_t b) { return isControl(static_cast<char>(b)); });
}

// Each byte takes three characters, such as "1f,", with no comma after the last. Before a byte
// that would pass kHexLineWidth, the line ends in a backslash and continues indented by two
// spaces; lineStart then marks the indent, so the new line is measured from there. No break comes
// before the first byte, however long the name.
std::string hexList(std::string line, const std::vector<std::uint8_t>& bytes) {
    std::size_t lineStart = 0;
    char piece[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(piece, sizeof piece, i + 1 < bytes.size() ? "%02x," : "%02x", bytes[i]);
        if (i > 0 && line.size() - lineStart + 3 > kHexLineWidth) {
            line += "\\\n  ";
            lineStart = line.size() - 2;
        }
        line += piece;
    }
    return line;
}

std::string formatValue(const std::string& name, const RegistryValue& value) {
    // The default value, which has an empty name, is written as @.
    const std::string start = (name.empty() ? std::string("@") : quote(name)) + "=";
    if (isPlainString(value)) {
        const std::string_view text(reinterpret_cast<const char*>(value.data.data()),
                                    value.data.size() - 1);
        return start + quote(text);
    }
    // Only a 4-byte integer is written as dword. One of any other size keeps its bytes and is
    // written as hex(4):.
    if (value.type == kRegInteger && value.data.size() == 4) {
        const std::uint32_t number = value.data[0] | (value.data[1] << 8) | (value.data[2] << 16) |
                                     (static_cast<std::uint32_t>(value.data[3]) << 24);
        char digits[9];
        std::snprintf(digits, sizeof digits, "%08x", number);
        return start + "dword:" + digits;
    }
    if (value.type == kRegBinary) {
        return hexList(start + "hex:", value.data);
    }
    char type[16];
    // Other types, kRegExpandString among them, are written by number, e.g. hex(2):.
    std::snprintf(type, sizeof type, "hex(%x):", value.type);
    return hexList(start + type, value.data);
}

void formatKey(const RegistryKey& key, const std::string& path, std::string& text) {
    // A key below the root gets its own [\path] line even when it is empty, so empty keys survive
    // a round trip. The root is written as [\] only if it holds values.
    if (!path.empty() || !key.Values().empty()) {
        text += "[" + (path.empty() ? std::string("\\") : path) + "]\n";
        for (const auto& [name, value] : key.Values()) {
            text += formatValue(name, value) + "\n";
        }
        text += "\n";
    }
    for (const RegistryKey& subKey : key.SubKeys()) {
        formatKey(subKey, path + "\\" + subKey.Name(), text);
    }
}

class Parser {
  public:
    // Splits on '\n' without copying. Text ending in '\n' yields no empty last line, and a last
    // piece with no '\n' is marked incomplete, the sign of a write that stopped partway.
    explicit Parser(std::string_view text) {
        while (!text.empty()) {
            const std::size_t end = text.find('\n');
            if (end == std::string_view::npos) {
                lines_.push_back(text);
                lastLineComplete_ = false;
                break;
            }
            lines_.push_back(text.substr(0, end));
            text.remove_prefix(end + 1);
        }
    }

    ParsedRegistryText Parse() {
        // An existing but empty file counts as damaged, since a written file always has at least
        // the header and the end line.
        if (lines_.empty()) {
            Damage(1, "the file is empty");
            return std::move(result_);
        }
        std::string_view header = trimRight(lines_[0]);
        if (header.starts_with(kByteOrderMark)) {
            header.remove_prefix(kByteOrderMark.size());
        }
        // The header must end in a newline too, or the file stops inside it.
        if (header != kHeaderLine || !IsComplete(0)) {
            Damage(1, "not an Orvane settings file");
            return std::move(result_);
        }
        bool ended = false;
        for (std::size_t i = 1; i < lines_.size(); ++i) {
            const std::string_view line = trimRight(lines_[i]);
            const int number = static_cast<int>(i) + 1;
            if (line.empty()) {
                continue;
            }
            // Blank lines may follow the end line. Anything else is damage, because the end line
            // is what shows the file was written whole.
            if (ended) {
                Damage(number, "text after the end line");
                continue;
            }
            // The end line is matched before the completeness check, so a last line "; End"
            // without its newline is accepted.
            if (line == kEndLine) {
                ended = true;
                continue;
            }
            // A last line without its newline is damage even if it is a comment, since the write
            // stopped there.
            if (!IsComplete(i)) {
                Damage(number, "the line is cut off");
                continue;
            }
            if (line.starts_with(';')) {
                continue;
            }
            if (line.starts_with('[')) {
                KeyLine(line, number);
                continue;
            }
            std::string joined(line);
            // Only a hex value continues onto following lines. The backslash is dropped and the
            // next line is joined, trimmed, so "00,\" followed by "  01" gives "00,01". Reaching
            // the end of the file or a cut-off line mid-value clears the text, so that it is
            // reported.
            while (joined.ends_with('\\') && joined.find("=hex") != std::string::npos) {
                joined.pop_back();
                if (i + 1 == lines_.size() || !IsComplete(i + 1)) {
                    joined.clear();
                    break;
                }
                joined += trimLeft(trimRight(lines_[++i]));
            }
            if (joined.empty()) {
                Damage(number, "the value continues past the end of the file");
                continue;
            }
            ValueLine(joined, number);
        }
        if (!ended) {
            // Reported one line past the last, where the end line should be.
            Damage(static_cast<int>(lines_.size()) + 1,
                   "the end line is missing: the file was cut off");
        }
        return std::move(result_);
    }

  private:
    bool IsComplete(std::size_t i) const { return i + 1 < lines_.size() || lastLineComplete_; }

    // Only the first fault is kept, so the report names where the damage begins.
    void Damage(int line, std::string reason) {
        if (!result_.damage) {
            result_.damage = RegistryTextDamage{line, std::move(reason)};
        }
    }

    void KeyLine(std::string_view line, int number) {
        // Cleared first so that values after a bad key line are dropped rather than put into the
        // key before it.
        current_ = nullptr;
        keyLineBroken_ = true;
        // The shortest key line is "[\]", the root. The path between the brackets,
        // "\Software\Veltrand" for [\Software\Veltrand], goes to SplitRegistryPath.
        if (!line.ends_with(']') || line.size() < 3 || line[1] != '\\') {
            Damage(number, "key line is not [\\path]");
            return;
        }
        const std::optional<std::vector<std::string>> names =
            SplitRegistryPath(line.substr(1, line.size() - 2));
        if (!names) {
            Damage(number, "key path holds an empty name or a control character");
            return;
        }
        keyLineBroken_ = false;
        current_ = &result_.root;
        for (const std::string& name : *names) {
            // Missing keys along the path are made as well, so a key's values land there even if
            // its parent's line never appears.
            current_ = &current_->AddSubKey(name);
        }
    }

    void ValueLine(std::string_view line, int number) {
        std::string name;
        // @ names the default value, which keeps an empty name.
        if (line.starts_with('@')) {
            line.remove_prefix(1);
        } else {
            std::optional<std::string> quoted = takeQuoted(line);
            if (!quoted || !IsValidValueName(*quoted)) {
                Damage(number, "value name is not a quoted name or @");
                return;
            }
            name = std::move(*quoted);
        }
        if (!line.starts_with('=')) {
            Damage(number, "value name is not followed by '='");
            return;
        }
        std::string reason;
        // The data is checked before the key, so a malformed value reports its own fault. For
        // example, "Rx Delay"=dword:0000000a stores the bytes 0a 00 00 00.
        std::optional<RegistryValue> value = parseData(line.substr(1), reason);
        if (!value) {
            Damage(number, reason);
            return;
        }
        if (current_ == nullptr) {
            // Below a broken key line the damage is already told.
            if (!keyLineBroken_) {
                Damage(number, "value before the first key line");
            }
            return;
        }
        // A second value with the same name in one key replaces the first.
        current_->SetValue(name, std::move(*value));
    }

    std::vector<std::string_view> lines_;
    bool lastLineComplete_ = true;
    ParsedRegistryText result_;
    // Where values go; found afresh from the root at every key line, since adding a key may
    // move its siblings.
    RegistryKey* current_ = nullptr;
    bool keyLineBroken_ = false;
};

}  // namespace

ParsedRegistryText ParseRegistryText(std::string_view text) {
    return Parser(text).Parse();
}

std::string FormatRegistryText(const RegistryKey& root) {
    // An empty tree formats as the header, a blank line and the end line, which parses back to an
    // empty tree with no damage.
    std::string text = std::string(kHeaderLine) + "\n\n";
    formatKey(root, "", text);
    return text + std::string(kEndLine) + "\n";
}

}  // namespace orvane::platform

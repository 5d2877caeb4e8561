/*
 * Turns the bytes of a CSV file into rows of fields, each row with its starting line, and can
 * guess the separator from the first line. ReadCsv strips the BOM and hands the rest to a Reader,
 * whose position and line number move forward together through the plain and quoted field readers.
 * A broken quoted field stops the reading, sets the table's error and drops the row it stands in.
 */
#include "csv_reader.h"

#include <array>

namespace cartwell {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::string_view withoutBom(std::string_view bytes) {
    return bytes.substr(0, kBom.size()) == kBom ? bytes.substr(kBom.size()) : bytes;
}

// Walks the bytes once, record by record; `line` counts line ends, quoted ones included.
class Reader {
public:
    Reader(std::string_view text, char separator) : text_(text), separator_(separator) {}

    CsvTable read() {
        CsvTable table;
        table.Separator = separator_;
        // Testing for the end here is why a final line end adds no row and empty input gives none.
        // A blank line between rows still gives a row with one empty field.
        while (pos_ < text_.size()) {
            CsvRow row;
            row.Line = line_;
            if (!readRow(row, table)) {
                break;
            }
            table.Rows.push_back(std::move(row));
        }
        return table;
    }

private:
    bool atLineEnd() const { return text_[pos_] == '\n' || text_[pos_] == '\r'; }

    void skipLineEnd() {
        if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') {
            ++pos_;
        }
        ++pos_;
        ++line_;
    }

    // Fields up to the end of the record; false (with the table's error set) when it is broken.
    bool readRow(CsvRow& row, CsvTable& table) {
        for (;;) {
            std::string field;
            if (pos_ < text_.size() && text_[pos_] == '"') {
                if (!readQuoted(field, table)) {
                    return false;
                }
            } else {
                readPlain(field);
            }
            row.Fields.push_back(std::move(field));
            // A separator at the very end of the text still leads to one more pass, so "a," gives
            // two fields, the second empty.
            if (pos_ == text_.size()) {
                return true;
            }
            if (text_[pos_] == separator_) {
                ++pos_;
                continue;
            }
            skipLineEnd();
            return true;
        }
    }

    // A quote that is not the field's first byte is ordinary text here: a"b is kept as it stands.
    void readPlain(std::string& field) {
        const std::size_t start = pos_;
        while (pos_ < text_.size() && text_[pos_] != separator_ && !atLineEnd()) {
            ++pos_;
        }
        field.assign(text_.substr(start, pos_ - start));
    }

    // For "a""b",c the first quote found is followed by another, so one quote is added and the
    // search goes on; the next is followed by the separator, which leaves a"b in the field and the
    // position on the comma.
    bool readQuoted(std::string& field, CsvTable& table) {
        const std::size_t openedOn = line_;
        ++pos_;
        for (;;) {
            const std::size_t quote = text_.find('"', pos_);
            if (quote == std::string_view::npos) {
                table.Error = CsvError{openedOn, "a quoted field is not closed"};
                return false;
            }
            appendCountingLines(field, text_.substr(pos_, quote - pos_));
            pos_ = quote + 1;
            if (pos_ < text_.size() && text_[pos_] == '"') {
                field.push_back('"');
                ++pos_;
                continue;
            }
            if (pos_ < text_.size() && text_[pos_] != separator_ && !atLineEnd()) {
                table.Error = CsvError{line_, "text follows a closing quote"};
                return false;
            }
            return true;
        }
    }

    void appendCountingLines(std::string& field, std::string_view part) {
        for (std::size_t i = 0; i < part.size(); ++i) {
            // CRLF counts once, at its LF. A CR that ends the part counts by itself, because the
            // byte after the part is a quote.
            if (part[i] == '\n' ||
                (part[i] == '\r' && (i + 1 == part.size() || part[i + 1] != '\n'))) {
                ++line_;
            }
        }
        field += part;
    }

    // A view, so the caller's bytes must last through read(); the fields are copies and do not
    // depend on them.
    std::string_view text_;
    char separator_;
    std::size_t pos_ = 0;
    std::size_t line_ = 1;
};

} // namespace

char DetectCsvSeparator(std::string_view bytes) {
    const std::string_view text = withoutBom(bytes);
    constexpr std::array<char, 3> kCandidates{',', ';', '\t'};
    std::array<std::size_t, 3> counts{};
    bool quoted = false;
    for (const char c : text) {
        if (c == '"') {
            // A doubled quote flips this twice and so leaves the state unchanged.
            quoted = !quoted;
        } else if (!quoted && (c == '\n' || c == '\r')) {
            break;
        } else if (!quoted) {
            for (std::size_t i = 0; i < kCandidates.size(); ++i) {
                counts[i] += c == kCandidates[i] ? 1 : 0;
            }
        }
    }
    std::size_t best = 0;
    for (std::size_t i = 1; i < kCandidates.size(); ++i) {
        // Strictly greater, so a tie goes to the earlier candidate: a;b,c counts one each and
        // gives the comma.
        best = counts[i] > counts[best] ? i : best;
    }
    return kCandidates[best];
}

CsvTable ReadCsv(std::string_view bytes, char separator) {
    return Reader(withoutBom(bytes), separator).read();
}

CsvTable ReadCsv(std::string_view bytes) {
    return ReadCsv(bytes, DetectCsvSeparator(bytes));
}

} // namespace cartwell

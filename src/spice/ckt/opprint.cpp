// Device operating-point table printer.
#include "spice/precision.h"

#include "spice/ckt/opprint.h"

#include "foundation/miscutil.h"
#include "foundation/numlocale.h"
#include "spice/shared/log/spicelog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace SPICE_NS {

// Label and Row hold Nquantities pointers each while a table is open, and RowLength is valid for
// every buffer in Row, so the buffers may only be resized together. Column at 0 means the row
// texts are stale or not yet written.
unsigned Nquantities = 0;
char** Label = nullptr;
char** Row = nullptr;
size_t RowLength = 0;
int Column = 0;

namespace {

// With six-character labels and five fields of 12, a row takes 6 + 60 + 1 = 67 bytes, so only long
// names make the buffers grow.
constexpr size_t kInitialRowLength = 128;
constexpr int kMinFieldWidth = 12;
constexpr int kColumnsPerBlock = 5;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Cuts every row after its last non-blank character (the first character always stays),
// logs the rows and an empty line, and starts a new block.
void FlushBlock() {
    for (unsigned i = 0; i < Nquantities; i++) {
        char* r = Row[i];
        size_t n = std::strlen(r);
        while (n > 1 && IsBlank(r[n - 1])) n--;
        r[n] = '\0';
        QuietSpiceLog("%s\n", r);
    }
    QuietSpiceLog("\n");
    // The row texts stay in place; the next device sees Column at 0 and restarts them from the
    // labels.
    Column = 0;
}

// Appends text centred in a field of the given width to a row.
void AppendField(unsigned row, const char* text, int width) {
    const size_t len = std::strlen(text);
    // PadField copies text wider than the field whole, so the buffer follows the longer of the
    // two: 14 characters in a field of 12 need 15 bytes.
    const size_t size = std::max(len, size_t(width)) + 1;
    char* field = static_cast<char*>(tmalloc(size));
    PadField(field, text, width);
    RowCat(row, field);
    std::free(field);
}

}  // namespace

void PadField(char* dst, const char* text, int width) {
    const int len = int(std::strlen(text));
    const int pad = width - len;
    if (pad < 1) {
        std::memcpy(dst, text, size_t(len) + 1);
        return;
    }
    // Five characters in a field of 12 leave a pad of 7: 4 blanks left, 3 right.
    const int left = (pad + 1) / 2;
    const int right = pad / 2;
    std::memset(dst, ' ', size_t(left));
    std::memcpy(dst + left, text, size_t(len));
    std::memset(dst + left + len, ' ', size_t(right));
    dst[width] = '\0';
}

void RowCat(unsigned row, const char* text) {
    if (row >= Nquantities) return;
    const size_t need = std::strlen(Row[row]) + std::strlen(text) + 1;
    if (need > RowLength) {
        RowLength = need;
        for (unsigned i = 0; i < Nquantities; i++)
            Row[i] = static_cast<char*>(trealloc(Row[i], RowLength));
    }
    std::strcat(Row[row], text);
}

void DestroyLabelsAndRows() {
    // With no table open the loop runs zero times and free accepts null, so repeated calls are
    // harmless.
    for (unsigned i = 0; i < Nquantities; i++) {
        if (Label) std::free(Label[i]);
        if (Row) std::free(Row[i]);
    }
    std::free(Label);
    std::free(Row);
    Label = nullptr;
    Row = nullptr;
    Nquantities = 0;
    RowLength = 0;
    Column = 0;
}

void InitOpPoint(const char* title, const char* const* labels, unsigned n) {
    // A table still open is dropped here, and its pending rows are not logged.
    DestroyLabelsAndRows();
    QuietSpiceLog("                        --- %s ---\n", title ? title : "");
    Nquantities = n;
    RowLength = kInitialRowLength;
    Label = static_cast<char**>(tmalloc(sizeof(char*) * std::max(n, 1u)));
    Row = static_cast<char**>(tmalloc(sizeof(char*) * std::max(n, 1u)));
    for (unsigned i = 0; i < n; i++) {
        Label[i] = copy(labels && labels[i] ? labels[i] : "");
        // The buffer has no terminator yet; RowCat needs one, which DumpDeviceOpPoint writes at
        // the start of a block.
        Row[i] = static_cast<char*>(tmalloc(RowLength));
    }
    Column = 0;
}

void DumpDeviceOpPoint(void* const* values) {
    if (values && Nquantities >= 2) {
        if (Column == 0)
            for (unsigned i = 0; i < Nquantities; i++) {
                Row[i][0] = '\0';
                RowCat(i, Label[i]);
            }
        const char* name = values[0] ? static_cast<const char*>(values[0]) : "";
        const char* model = values[1] ? static_cast<const char*>(values[1]) : "";
        // The extra 1 keeps a blank before the longest name: 15 characters give width 16. All rows
        // share this width, so the column stays aligned.
        const int width = std::max({int(std::strlen(name)) + 1, int(std::strlen(model)) + 1,
                                    kMinFieldWidth});
        AppendField(0, name, width);
        AppendField(1, model, width);
        for (unsigned i = 2; i < Nquantities; i++) {
            const Real* p = static_cast<const Real*>(values[i]);
            // A null quantity pointer prints as NaN, as do infinities.
            const double v = p ? double(*p) : std::nan("");
            char text[64];
            // Every finite value is shown, also one of three exponent digits.
            if (std::isfinite(v)) {
                ScopedCNumericLocale cLocale;
                std::snprintf(text, sizeof text, "%10.2e", v);
            } else {
                std::snprintf(text, sizeof text, " NaN");
            }
            AppendField(i, text, width);
        }
        Column++;
    }
    // Seven devices give a block of five at the fifth call and one of two at the closing call;
    // after exactly five, the closing call writes nothing.
    if (Column >= kColumnsPerBlock || (!values && Column != 0)) FlushBlock();
    if (!values) DestroyLabelsAndRows();
}

}  // namespace SPICE_NS

#pragma once

#include <QFont>
#include <QString>
#include <vector>

#include "runner/ComparisonDetails.h"

class QTextCursor;
class QTextDocument;

namespace runner {

// The account of one compared item under the comparison outline: both paths, then what
// differs (or, for an item on one side only, everything that side has), in "Courier" 12 point
// with underlined labels. Label keys and the fixed texts are translated here; the values are
// shown as they came.
class ComparisonDetailsText {
  public:
    ComparisonDetailsText() = delete;

    static QFont font();

    // Replaces the document's text with the hint shown while no row is selected.
    static void userSelectInfo(QTextDocument& document);
    // Replaces the document's text with the account of `details`.
    static void compareItem(const ComparisonDetails& details, QTextDocument& document);

    // One line per attribute, each followed by a blank line.
    static void attributesToHuman(QTextCursor& cursor,
                                  const std::vector<ComparisonDetailLine>& lines);
    // The label as a heading, then the source's value and the destination's value on a line
    // each behind their own underlined labels.
    static void stringWithLabel(QTextCursor& cursor, const QString& label,
                                const QString& sourceText, const QString& destinationText);
};

}  // namespace runner

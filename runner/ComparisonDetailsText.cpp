/*
 * Fills a QTextDocument with the details pane's text. That text is either a hint while no row is
 * selected, or, for one compared item, its two paths, a missing-side notice, the attribute lines
 * it is given, the extended-attribute texts and an access-list notice. Each entry point first
 * clears the document and resets its default font through restart, then writes with one cursor
 * that advances as text is inserted. Labels go in underlined and values plain, both in the
 * fixed-pitch font from font(). Fixed texts are looked up by key through the app delegate.
 */
#include "runner/ComparisonDetailsText.h"

#include <QFile>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

#include "runner/Ostrel_ActionAppDelegate.h"

namespace runner {

namespace {

// Short name for the delegate's lookup of a translated text by key, used for every fixed text and
// label below.
QString L(const char* key) {
    return Ostrel_ActionAppDelegate::localized(key);
}

// A fresh format per call carries only the font, so a plain run never inherits the underline of
// the label run written just before it.
QTextCharFormat plainFormat() {
    QTextCharFormat format;
    format.setFont(ComparisonDetailsText::font());
    return format;
}

QTextCharFormat labelFormat() {
    QTextCharFormat format = plainFormat();
    format.setFontUnderline(true);
    return format;
}

void appendPlain(QTextCursor& cursor, const QString& text) {
    cursor.insertText(text, plainFormat());
}

// The first `labelLength` characters in label style, the rest plain.
void appendLabelled(QTextCursor& cursor, const QString& text, qsizetype labelLength) {
    // Clamping keeps left() and mid() consistent when a caller passes size() - 1 of an empty text
    // (-1 becomes 0, all plain) or a length past the end; with "Size:" and 4, "Size" is underlined
    // and ":" plain.
    labelLength = std::clamp<qsizetype>(labelLength, 0, text.size());
    cursor.insertText(text.left(labelLength), labelFormat());
    cursor.insertText(text.mid(labelLength), plainFormat());
}

// A filled format whose text before its first ":" is the label (all of it without one).
void appendPathLine(QTextCursor& cursor, const char* formatKey, const std::string& path) {
    // The path's bytes are decoded the way file names are, then put into the translated format; if
    // the filled line read "Source: /Volumes/A", "Source" would be underlined and ": /Volumes/A"
    // plain.
    QString line = L(formatKey).arg(QFile::decodeName(QByteArray::fromStdString(path)));
    qsizetype colon = line.indexOf(QLatin1Char(':'));
    appendLabelled(cursor, line, colon < 0 ? line.size() : colon);
}

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

// Clearing and resetting the font before rebuilding the cursor leaves it at the start of an empty
// document; the cursor the caller made beforehand is replaced here.
void restart(QTextDocument& document, QTextCursor& cursor) {
    document.clear();
    document.setDefaultFont(ComparisonDetailsText::font());
    cursor = QTextCursor(&document);
}

}  // namespace

QFont ComparisonDetailsText::font() {
    QFont courier(QStringLiteral("Courier"), 12);
    // Where no Courier is installed, another fixed-pitch face keeps the columns.
    courier.setStyleHint(QFont::TypeWriter);
    courier.setFixedPitch(true);
    return courier;
}

void ComparisonDetailsText::userSelectInfo(QTextDocument& document) {
    QTextCursor cursor(&document);
    restart(document, cursor);
    appendPlain(cursor, L("User select info"));
}

void ComparisonDetailsText::stringWithLabel(QTextCursor& cursor, const QString& label,
                                            const QString& sourceText,
                                            const QString& destinationText) {
    // The heading and both side labels each have their last character left out of the underline;
    // nothing ends the destination value, so callers append the blank lines between entries.
    QString heading = L("DifferentDisplay Label format").arg(label);
    appendLabelled(cursor, heading, heading.size() - 1);
    QString sourceLabel = L("DifferentDisplay source Label");
    appendLabelled(cursor, sourceLabel, sourceLabel.size() - 1);
    appendPlain(cursor, sourceText);
    appendPlain(cursor, QStringLiteral("\n"));
    QString destinationLabel = L("DifferentDisplay destination Label");
    appendLabelled(cursor, destinationLabel, destinationLabel.size() - 1);
    appendPlain(cursor, destinationText);
}

void ComparisonDetailsText::attributesToHuman(QTextCursor& cursor,
                                              const std::vector<ComparisonDetailLine>& lines) {
    for (const ComparisonDetailLine& line : lines) {
        stringWithLabel(cursor, L(line.labelKey.c_str()), text(line.sourceText),
                        text(line.destinationText));
        appendPlain(cursor, QStringLiteral("\n\n"));
    }
}

void ComparisonDetailsText::compareItem(const ComparisonDetails& details, QTextDocument& document) {
    QTextCursor cursor(&document);
    restart(document, cursor);
    appendPathLine(cursor, "Source format", details.sourcePath);
    appendPathLine(cursor, "Destination format", details.destinationPath);
    appendPlain(cursor, QStringLiteral("\n"));

    // A notice is written only when exactly one side has the item; when both have it, or neither
    // does, none appears.
    if (details.sourceExists != details.destinationExists) {
        appendPlain(cursor, L(details.sourceExists ? "Item is missing in destination."
                                                   : "Item is missing in source."));
        appendPlain(cursor, QStringLiteral("\n\n"));
    }
    // One side only: its every attribute, "?" on the other; both: what differs.
    attributesToHuman(cursor, details.lines);
    // Written only when the details carry a pair of extended-attribute texts; the access-list
    // notice, if any, closes the text with no newline after it.
    if (details.extendedAttributes) {
        stringWithLabel(cursor, L("Different Extended Attribute"),
                        text(details.extendedAttributes->first),
                        text(details.extendedAttributes->second));
        appendPlain(cursor, QStringLiteral("\n\n"));
    }
    if (details.aclDifferent) {
        appendPlain(cursor, L("ACL Different"));
    }
}

}  // namespace runner
